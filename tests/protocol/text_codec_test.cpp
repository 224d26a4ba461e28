#include "protocol/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace protocol;

namespace {
const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";  // 中文 in GBK
}  // namespace

TEST(TextCodec, ChineseRoundTripsThroughUtf8AndUtf16) {
  EXPECT_EQ(ToUtf8(kGbkChinese), "中文");
  EXPECT_EQ(FromUtf8("中文"), kGbkChinese);
  EXPECT_EQ(ToUtf16(kGbkChinese), u"中文");
  EXPECT_EQ(FromUtf16(u"中文"), kGbkChinese);
  EXPECT_EQ(ToUtf8("abc 123"), "abc 123");
  EXPECT_EQ(ToUtf8(""), "");
  EXPECT_EQ(FromUtf16(u""), "");
}

TEST(TextCodec, InvalidCodePageBytesBecomeReplacementCharacters) {
  struct Case {
    std::string gbk;
    std::string utf8;
  };
  const Case cases[] = {
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                 // 0xFF starts nothing
      {"\xD6", "\xEF\xBF\xBD"},                            // lead byte cut off at the end
      {"\x81\x20x", "\xEF\xBF\xBD x"},                     // lead byte without a trail byte
      {std::string("\xD6\xD0\0\xCE\xC4", 5), std::string("中\0文", 7)},  // zero bytes pass through
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(c.gbk), c.utf8);
    const std::u16string wide = ToUtf16(c.gbk);
    EXPECT_EQ(wide.find(u'\uFFFD') != std::u16string::npos, c.utf8.find("\xEF\xBF\xBD") != std::string::npos);
  }
}

TEST(TextCodec, WhatTheCodePageCannotHoldBecomesQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string gbk;
  };
  const Case cases[] = {
      {"\xF0\x9F\x98\x80!", "?!"},   // a character outside the code page: one mark for the whole of it
      {"\xC3(", "?("},               // a broken sequence: one mark per byte refused
      {"\xE4\xB8", "?"},             // truncated at the end
      {"\xED\xA0\x80", "???"},       // an encoded surrogate is not a character
  };
  for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.utf8), c.gbk) << c.utf8;
  EXPECT_EQ(FromUtf16(std::u16string(u"\xD800x")), "?x");
  EXPECT_EQ(FromUtf16(u"\U0001F600"), "?");
}

TEST(TextCodec, UnknownCodePageStillPassesPlainText) {
  EXPECT_EQ(ToUtf8("ok\xD6", "NO-SUCH-CODE-PAGE"), "ok\xEF\xBF\xBD");
  EXPECT_EQ(FromUtf8("ok中", "NO-SUCH-CODE-PAGE"), "ok?");
}

TEST(TextCodec, ThreadsConvertIndependently) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        if (ToUtf8(kGbkChinese) != "中文" || FromUtf16(u"中文") != kGbkChinese) ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(TextCodec, CopyToFieldCutsBeforeADoubleByteCharacterThatDoesNotFit) {
  struct Case {
    std::size_t capacity;
    std::string gbk;
    std::string field;
  };
  const Case cases[] = {
      {8, "abc", "abc"},                                  // fits
      {4, "abcdef", "abc"},                               // plain text cut at capacity - 1
      {5, kGbkChinese, kGbkChinese},                      // two characters in four bytes
      {4, kGbkChinese, "\xD6\xD0"},                       // the second would be split: left out
      {4, "a" + kGbkChinese, "a\xD6\xD0"},                // odd start, pairs still whole
      {3, "a" + kGbkChinese, "a"},
      {1, kGbkChinese, ""},                               // room for the terminator only
      {4, "\xFF\xD6\xD0", "\xFF\xD6\xD0"},                // 0xFF leads nothing: one byte
      {3, "\x81\x20" "bc", "\x81\x20"},                   // a lead byte without a trail byte stands alone
      {4, "ab\xD6", "ab\xD6"},                            // a lead byte cut off at the end is copied as is
      {6, std::string("a\0b", 3), std::string("a\0b", 3)},  // zero bytes are copied, the field still ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::vector<char> field(c.capacity + 1, 'Z');  // one guard byte past the capacity
    const std::size_t n = CopyToField(field.data(), c.capacity, c.gbk);
    EXPECT_EQ(n, c.field.size());
    EXPECT_EQ(std::string(field.data(), n), c.field);
    EXPECT_EQ(field[n], '\0');
    EXPECT_EQ(field[c.capacity], 'Z');
  }
  char untouched = 'Z';
  EXPECT_EQ(CopyToField(&untouched, 0, "abc"), 0u);
  EXPECT_EQ(untouched, 'Z');
  char fixed[5];
  EXPECT_EQ(CopyToField(fixed, "a" + kGbkChinese), 3u);  // the array form takes its own size
  EXPECT_STREQ(fixed, "a\xD6\xD0");
}
