#pragma once
// CommentSound: the short chime the futures chart view plays when an expert
// comment arrives. The sound is our own (scripts/make-comment-chime writes it):
// PCM WAV, mono, 8-bit, 11000 samples per second, 7936 samples, kept in the ui
// library's Qt resources and played asynchronously with QSoundEffect.
//
// Without an audio device (or without an audio back end) playing does nothing
// audible and reports nothing; the caller goes on either way.
//
// Threads: UI thread only (QSoundEffect lives there).
#include <QByteArray>
#include <QString>
#include <memory>

class QSoundEffect;

namespace ui {

// Resource path and URL of the chime.
extern const char kCommentSoundPath[];  // ":/ui/sounds/comment_chime.wav"

// The WAV file's bytes from the resources (empty if the resource is missing).
QByteArray CommentSoundWav();

class CommentSound {
 public:
  CommentSound();
  ~CommentSound();
  CommentSound(const CommentSound&) = delete;
  CommentSound& operator=(const CommentSound&) = delete;

  // Starts the chime (from the beginning when it is still playing). The sound
  // effect is created at the first call.
  void Play();

  // True while the chime is still being loaded after the first Play (Qt loads
  // it on a thread of its own; a test lets it finish before the process ends).
  bool IsLoading() const;

 private:
  std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace ui
