#include "ui/comment_sound.h"

#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <cstdint>

// The library is static: its resources must be registered by name.
// Once per process; Qt keeps the registration until exit.
static void InitUiResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(ui_resources);
    return true;
  }();
  (void)registered;
}

namespace ui {

namespace {

std::uint32_t Le32(const QByteArray& bytes, qsizetype at) {
  const auto byte = [&](qsizetype i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

std::uint16_t Le16(const QByteArray& bytes, qsizetype at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace

const char kCommentSoundPath[] = ":/ui/sounds/comment_chime.wav";

QByteArray CommentSoundWav() {
  InitUiResources();
  QFile file(QString::fromLatin1(kCommentSoundPath));
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

bool PcmOfWav(const QByteArray& wav, QAudioFormat* format, QByteArray* samples) {
  if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return false;
  bool haveFormat = false;
  qsizetype at = 12;
  // Chunks: a 4-byte name, a 32-bit size, the data, padded to an even size.
  while (wav.size() - at >= 8) {
    const QByteArray name = wav.mid(at, 4);
    const std::uint32_t size = Le32(wav, at + 4);
    at += 8;
    if (size > static_cast<std::uint64_t>(wav.size() - at)) return false;
    if (name == "fmt ") {
      if (size < 16 || Le16(wav, at) != 1) return false;  // PCM only
      const int channels = Le16(wav, at + 2);
      const std::uint32_t rate = Le32(wav, at + 4);
      const int bits = Le16(wav, at + 14);
      if (channels < 1 || channels > 8 || rate < 1000 || rate > 192000 || (bits != 8 && bits != 16)) return false;
      format->setChannelCount(channels);
      format->setSampleRate(static_cast<int>(rate));
      format->setSampleFormat(bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
      haveFormat = true;
    } else if (name == "data") {
      if (!haveFormat) return false;
      *samples = wav.mid(at, static_cast<qsizetype>(size));
      return true;
    }
    at += static_cast<qsizetype>(size) + (size & 1);
  }
  return false;
}

CommentSound::CommentSound() = default;

CommentSound::~CommentSound() {
  if (sink_) sink_->stop();
}

void CommentSound::Play() {
  if (failed_) return;
  if (!sink_) {
    QAudioFormat format;
    QByteArray samples;
    if (!PcmOfWav(CommentSoundWav(), &format, &samples)) {
      failed_ = true;
      return;
    }
    samples_.setData(samples);
    samples_.open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    // All samples played: the sink goes idle and would keep its audio stream
    // (and its feeding timer) until the next chime; stopping releases both.
    QAudioSink* sink = sink_.get();
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
      if (state == QAudio::IdleState) sink->stop();
    });
  }
  // A chime still playing starts over rather than overlapping itself.
  sink_->stop();
  samples_.seek(0);
  sink_->start(&samples_);
}

}  // namespace ui
