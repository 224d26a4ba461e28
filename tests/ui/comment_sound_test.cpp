// The comment chime: the resource is the WAV the views were designed around
// (PCM, mono, 8-bit, 11000 samples per second, 7936 samples), and playing it
// without an audio device does no harm.
#include "ui/comment_sound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cstdint>

namespace {

std::uint32_t Le32(const QByteArray& b, int at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t Le16(const QByteArray& b, int at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

TEST(CommentSoundTest, ResourceIsMono8Bit11000HzWith7936Samples) {
  const QByteArray wav = ui::CommentSoundWav();
  ASSERT_EQ(wav.size(), 44 + 7936);
  EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
  EXPECT_EQ(Le32(wav, 4), static_cast<std::uint32_t>(wav.size() - 8));
  EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
  EXPECT_EQ(Le16(wav, 20), 1);  // PCM
  EXPECT_EQ(Le16(wav, 22), 1);  // mono
  EXPECT_EQ(Le32(wav, 24), 11000u);
  EXPECT_EQ(Le32(wav, 28), 11000u);  // bytes per second
  EXPECT_EQ(Le16(wav, 32), 1);       // block align
  EXPECT_EQ(Le16(wav, 34), 8);       // bits per sample
  EXPECT_EQ(wav.mid(36, 4), QByteArray("data"));
  EXPECT_EQ(Le32(wav, 40), 7936u);
  // A sound, not silence, and silent at its end.
  int loudest = 0;
  for (int i = 44; i < wav.size(); ++i) loudest = std::max(loudest, std::abs(static_cast<std::uint8_t>(wav[i]) - 128));
  EXPECT_GT(loudest, 40);
  EXPECT_LE(std::abs(static_cast<std::uint8_t>(wav[wav.size() - 1]) - 128), 1);
}

TEST(CommentSoundTest, PlayingWithoutAnAudioDeviceIsHarmless) {
  ui::CommentSound sound;
  sound.Play();
  sound.Play();  // starts over
  // Let Qt's loader finish (its thread otherwise outlives the test); the
  // deadline only guards against a hang.
  QDeadlineTimer guard(30000);
  while (sound.IsLoading() && !guard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  EXPECT_FALSE(sound.IsLoading());
}

}  // namespace
