// The comment chime: the resource is the WAV the views were designed around
// (PCM, mono, 8-bit, 11000 samples per second, 7936 samples), its samples
// and format are read from any PCM WAV and nothing else, and playing it
// without an audio device does no harm.
#include "ui/comment_sound.h"

#include <gtest/gtest.h>

#include <QAudioFormat>
#include <QCoreApplication>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Each byte is cast to uint8_t first so a negative char does not sign-extend; the top byte is
// widened to 32 bits before the shift by 24 so it cannot overflow int.
std::uint32_t Le32(const QByteArray& b, int at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t Le16(const QByteArray& b, int at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

TEST(CommentSoundTest, ResourceIsMono8Bit11000HzWith7936Samples) {
  const QByteArray wav = ui::CommentSoundWav();
  // The canonical 44-byte header is followed by one byte per sample; the RIFF size field is the
  // file size minus 8.
  ASSERT_EQ(wav.size(), 44 + 7936);
  EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
  EXPECT_EQ(Le32(wav, 4), static_cast<std::uint32_t>(wav.size() - 8));
  EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
  EXPECT_EQ(Le16(wav, 20), 1);  // PCM
  EXPECT_EQ(Le16(wav, 22), 1);  // mono
  EXPECT_EQ(Le32(wav, 24), 11000u);
  // Byte rate is 11000 samples × 1 channel × 1 byte = 11000.
  EXPECT_EQ(Le32(wav, 28), 11000u);  // bytes per second
  EXPECT_EQ(Le16(wav, 32), 1);       // block align
  EXPECT_EQ(Le16(wav, 34), 8);       // bits per sample
  EXPECT_EQ(wav.mid(36, 4), QByteArray("data"));
  EXPECT_EQ(Le32(wav, 40), 7936u);
  // A sound, not silence, and silent at its end.
  int loudest = 0;
  // Unsigned 8-bit PCM centres on 128, so the distance from 128 is the amplitude; the last sample
  // must lie within 1 of the centre.
  for (int i = 44; i < wav.size(); ++i) loudest = std::max(loudest, std::abs(static_cast<std::uint8_t>(wav[i]) - 128));
  EXPECT_GT(loudest, 40);
  EXPECT_LE(std::abs(static_cast<std::uint8_t>(wav[wav.size() - 1]) - 128), 1);
}

TEST(CommentSoundTest, TheResourceGivesItsFormatAndSamples) {
  const QByteArray wav = ui::CommentSoundWav();
  QAudioFormat format;
  QByteArray samples;
  ASSERT_TRUE(ui::PcmOfWav(wav, &format, &samples));
  EXPECT_EQ(format.sampleRate(), 11000);
  EXPECT_EQ(format.channelCount(), 1);
  EXPECT_EQ(format.sampleFormat(), QAudioFormat::UInt8);
  // The samples are exactly the bytes after the 44-byte header.
  EXPECT_EQ(samples, wav.mid(44));
}

// A WAV from parts: RIFF header, then the given chunks (name, bytes).
QByteArray Wav(const std::vector<std::pair<QByteArray, QByteArray>>& chunks, int riffSizeDelta = 0) {
  QByteArray body("WAVE");
  for (const auto& [name, bytes] : chunks) {
    body += name;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) body += static_cast<char>(size >> (8 * i));
    body += bytes;
    // An odd-sized chunk is padded with one zero byte that its size field does not count, so the
    // "abc" list chunk takes 4 bytes after its header.
    if (bytes.size() % 2 != 0) body += '\0';
  }
  QByteArray wav("RIFF");
  const auto size = static_cast<std::uint32_t>(body.size() + riffSizeDelta);
  for (int i = 0; i < 4; ++i) wav += static_cast<char>(size >> (8 * i));
  return wav + body;
}

// Builds the 16-byte PCM format body: tag, channels, rate, byte rate, block align and bits. For
// example, Fmt(1, 2, 44100, 16) gives a byte rate of 176400 and a block align of 4.
QByteArray Fmt(int tag, int channels, std::uint32_t rate, int bits) {
  QByteArray f;
  const auto put16 = [&](int v) { f += static_cast<char>(v & 0xff); f += static_cast<char>((v >> 8) & 0xff); };
  const auto put32 = [&](std::uint32_t v) { put16(static_cast<int>(v & 0xffff)); put16(static_cast<int>(v >> 16)); };
  put16(tag);
  put16(channels);
  put32(rate);
  put32(rate * static_cast<std::uint32_t>(channels * bits / 8));
  put16(channels * bits / 8);
  put16(bits);
  return f;
}

TEST(CommentSoundTest, PcmOfWavTakesPcmAndRejectsTheRest) {
  const QByteArray data("\x80\x90\xa0", 3);
  struct Case {
    const char* what;
    QByteArray wav;
    bool ok;
    QAudioFormat::SampleFormat sampleFormat;
    int channels;
  };
  // Only tag 1 with 8 or 16 bits and at least one channel is accepted, and fmt must come before
  // data; an unknown chunk before fmt is skipped.
  const Case cases[] = {
      {"8-bit mono", Wav({{"fmt ", Fmt(1, 1, 11000, 8)}, {"data", data}}), true, QAudioFormat::UInt8, 1},
      {"16-bit stereo after a list chunk", Wav({{"LIST", "abc"}, {"fmt ", Fmt(1, 2, 44100, 16)}, {"data", data}}),
       true, QAudioFormat::Int16, 2},
      {"not PCM", Wav({{"fmt ", Fmt(3, 1, 11000, 32)}, {"data", data}}), false, {}, 0},
      {"24-bit", Wav({{"fmt ", Fmt(1, 1, 11000, 24)}, {"data", data}}), false, {}, 0},
      {"no channels", Wav({{"fmt ", Fmt(1, 0, 11000, 8)}, {"data", data}}), false, {}, 0},
      {"data before fmt", Wav({{"data", data}, {"fmt ", Fmt(1, 1, 11000, 8)}}), false, {}, 0},
      {"no data", Wav({{"fmt ", Fmt(1, 1, 11000, 8)}}), false, {}, 0},
      {"short fmt", Wav({{"fmt ", Fmt(1, 1, 11000, 8).left(10)}, {"data", data}}), false, {}, 0},
      {"not RIFF", QByteArray("RIFX") + Wav({{"fmt ", Fmt(1, 1, 11000, 8)}, {"data", data}}).mid(4), false, {}, 0},
      {"empty", QByteArray(), false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QAudioFormat format;
    QByteArray samples;
    ASSERT_EQ(ui::PcmOfWav(c.wav, &format, &samples), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(format.sampleFormat(), c.sampleFormat);
    EXPECT_EQ(format.channelCount(), c.channels);
    EXPECT_EQ(samples, data);
  }
  // A data chunk claiming more bytes than the file has.
  QByteArray cut = Wav({{"fmt ", Fmt(1, 1, 11000, 8)}, {"data", data}});
  // The 3 data bytes are padded to 4, so chopping 2 leaves 2 bytes where the chunk claims 3.
  cut.chop(2);
  QAudioFormat format;
  QByteArray samples;
  EXPECT_FALSE(ui::PcmOfWav(cut, &format, &samples));
}

TEST(CommentSoundTest, PlayingWithoutAnAudioDeviceIsHarmless) {
  ui::CommentSound sound;
  sound.Play();
  sound.Play();  // starts over
  // The test passes by not crashing; the queued state changes are delivered while the sound still
  // exists.
  QCoreApplication::processEvents();  // the sink's queued state changes
}

}  // namespace
