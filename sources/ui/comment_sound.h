#pragma once
// CommentSound: the short chime the futures chart view plays when an expert
// comment arrives. The sound is our own (scripts/make-comment-chime writes it):
// PCM WAV, mono, 8-bit, 11000 samples per second, 7936 samples, kept in the ui
// library's Qt resources and played asynchronously through a QAudioSink,
// straight from the resource's samples. (QSoundEffect would load the same
// 8 KiB through Qt's sample cache, with a network access manager and a loader
// thread: about 1 MiB more memory for one short sound.)
//
// Without an audio device (or without an audio back end) playing does nothing
// audible and reports nothing; the caller goes on either way.
//
// Threads: UI thread only (the sink lives there and reads the buffer there).
#include <QAudioFormat>
#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <memory>

class QAudioSink;

namespace ui {

// Resource path and URL of the chime.
extern const char kCommentSoundPath[];  // ":/ui/sounds/comment_chime.wav"

// The WAV file's bytes from the resources (empty if the resource is missing).
QByteArray CommentSoundWav();

// The sample format and the samples of a PCM WAV file (8-bit unsigned or
// 16-bit signed, any rate and channel count): false for anything else, for a
// file without a "data" chunk or one whose chunks run past its end.
bool PcmOfWav(const QByteArray& wav, QAudioFormat* format, QByteArray* samples);

class CommentSound {
 public:
  CommentSound();
  ~CommentSound();
  CommentSound(const CommentSound&) = delete;
  CommentSound& operator=(const CommentSound&) = delete;

  // Starts the chime (from the beginning when it is still playing). The sink
  // is created at the first call; a resource that is not a PCM WAV plays
  // nothing.
  void Play();

 private:
  QBuffer samples_;                   // the chime's samples, read by sink_
  std::unique_ptr<QAudioSink> sink_;  // declared after samples_: stops reading first
  bool failed_ = false;               // the resource is not a playable WAV
};

}  // namespace ui
