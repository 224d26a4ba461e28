/*
 * Checks the console logger's line format, colouring and cutting of over-long lines, the UTF-8
 * boundary helper, and how the log manager passes messages to its loggers. WrittenBy captures
 * console output by giving a ConsoleLogger a temporary file and reading the file back afterwards.
 * The manager tests read lines through testsupport::LogCapture or register their own ILogger on
 * the shared LogMgr singleton.
 */
#include "zazadurad/log_mgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/log_capture.h"

using zazadurad::ConsoleLogger;
using zazadurad::LogMgr;

namespace {

// Runs `body` with a ConsoleLogger writing to a temporary file and returns the
// bytes it wrote.
template <typename Body>
std::string WrittenBy(bool colour, Body body) {
  std::FILE* file = std::tmpfile();
  ConsoleLogger logger(file, colour);
  body(logger);
  // The logger writes through this stdio stream, so the stream is flushed and rewound to byte 0
  // before it is read back.
  std::fflush(file);
  std::rewind(file);
  std::string out;
  char chunk[512];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, n);
  std::fclose(file);
  return out;
}

// Checks only lead and continuation structure, which is enough to catch a character cut in the
// middle.
bool IsValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4. A continuation byte or 0xF8 and above gives 0; for example, 0xE7 & 0xF0 is 0xE0, so its
    // sequence is 3 bytes.
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // A sequence that runs past the end of the string is a cut character.
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

TEST(ConsoleLogger, LineIsLetterSpaceMessage) {
  struct Case {
    // A pointer to member lets one loop call every level with the same arguments.
    void (ConsoleLogger::*level)(const char*, int, const char*, const char*);
    const char* expected;
  };
  for (Case c : {Case{&ConsoleLogger::Info, "[I] 正在初始化服务器\n"}, Case{&ConsoleLogger::Debug, "[D] 正在初始化服务器\n"},
                 Case{&ConsoleLogger::Warning, "[W] 正在初始化服务器\n"}, Case{&ConsoleLogger::Error, "[E] 正在初始化服务器\n"},
                 Case{&ConsoleLogger::Fatal, "[F] 正在初始化服务器\n"}}) {
    const std::string out = WrittenBy(false, [&](ConsoleLogger& logger) {
      (logger.*c.level)("file.cpp", 12, "SomeClass::AVeryLongFunctionName", "正在初始化服务器");
    });
    EXPECT_EQ(out, c.expected);  // neither file, line nor function is printed
  }
}

// Even an empty message yields the prefix and line feed, so each call writes exactly one line.
TEST(ConsoleLogger, EmptyMessageStillPrintsPrefixAndLineFeed) {
  EXPECT_EQ(WrittenBy(false, [](ConsoleLogger& l) { l.Error("f", 1, "g", ""); }), "[E] \n");
}

TEST(ConsoleLogger, ColoursOnlyWhenAskedAndResetsAfterTheLine) {
  // The escape code comes before the prefix and the reset comes after the line feed, so the
  // following output is uncoloured.
  EXPECT_EQ(WrittenBy(true, [](ConsoleLogger& l) { l.Warning("f", 1, "g", "x"); }), "\x1b[93m[W] x\n\x1b[0m");
}

TEST(ConsoleLogger, NoEscapeCodesWhenStdoutIsNotATerminal) {
  // Under the test runner standard output is captured, so the default logger
  // must decide against colours.
  ::testing::internal::CaptureStdout();
  {
    ConsoleLogger logger;
    logger.Info("f", 1, "g", "plain");
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[I] plain\n");
}

TEST(ConsoleLogger, OverLongLineIsCutOnACharacterBoundaryAndEndsWithLineFeed) {
  std::string message;
  while (message.size() < 6000) message += "服";  // 3 bytes each
  for (std::size_t shift : {0u, 1u, 2u}) {  // move the cut through every byte of a character
    // With 0, 1 or 2 leading 'a' bytes, the cut falls once on each byte position of a three-byte
    // character.
    const std::string text = std::string(shift, 'a') + message;
    const std::string out = WrittenBy(false, [&](ConsoleLogger& l) { l.Info("f", 1, "g", text.c_str()); });
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    EXPECT_LE(out.size(), ConsoleLogger::kBufferSize);
    // Up to 3 bytes of slack allow for the dropped bytes of a partial character.
    EXPECT_GE(out.size(), ConsoleLogger::kBufferSize - 3);
    // rfind from position 0 can only match at the start, so this checks the line begins with the
    // prefix.
    EXPECT_EQ(out.rfind("[I] ", 0), 0u);
    EXPECT_TRUE(IsValidUtf8(out)) << shift;
  }
}

TEST(LogMgr, OverLongMessageIsCutOnACharacterBoundary) {
  testsupport::LogCapture* capture = testsupport::LogCapture::Install();
  std::string message(4094, 'a');
  // 4094 + 6 = 4100 bytes; the expected text shows that neither character survives, so a character
  // that does not fit is dropped whole.
  message += "界界";
  LogMgr::LogInfo("f", 1, "g", "%s", message.c_str());
  const std::vector<std::string> lines = capture->Texts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[I] " + std::string(4094, 'a'));
}

// The result is the longest prefix within length bytes that ends on a character boundary: "a" plus
// a three-byte character with length 3 keeps 1, a four-byte character given 3 keeps 0, and 0xC3
// alone keeps 0.
TEST(Utf8SafeLength, KeepsWholeCharactersOnly) {
  struct Case {
    const char* text;
    std::size_t length;
    std::size_t expected;
  };
  for (Case c : {Case{"abc", 3, 3}, Case{"a\xE7\x95\x8C", 4, 4}, Case{"a\xE7\x95\x8C", 3, 1}, Case{"a\xE7\x95\x8C", 2, 1},
                 Case{"\xF0\x9F\x98\x80", 3, 0}, Case{"\xC3\xA9", 1, 0}, Case{"", 0, 0}}) {
    EXPECT_EQ(zazadurad::Utf8SafeLength(c.text, c.length), c.expected) << c.text << " " << c.length;
  }
}

TEST(LogMgr, EveryMessageReachesEveryLoggerInOrderOfAdding) {
  struct Ordered : zazadurad::ILogger {
    Ordered(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    void Info(const char*, int, const char*, const char* m) override { log->push_back(name + ":I:" + m); }
    void Error(const char*, int, const char*, const char* m) override { log->push_back(name + ":E:" + m); }
    std::vector<std::string>* log;
    std::string name;
  };
  std::vector<std::string> log;
  // LogMgr is a singleton, so its list is cleared first and again at the end, leaving no logger
  // pointing at the local vector.
  LogMgr::Instance().ClearLoggers();
  LogMgr::Instance().AddLogger(new Ordered(&log, "first"));
  LogMgr::Instance().AddLogger(new Ordered(&log, "second"));
  LogMgr::LogInfo("f", 1, "g", "n=%d", 7);
  LogMgr::LogWarning("f", 1, "g", "ignored by both");  // ILogger's default does nothing
  // An empty formatted message still reaches both loggers, giving "first:E:" with nothing after
  // it.
  LogMgr::LogError("f", 1, "g", "%s", "");
  EXPECT_EQ(log, (std::vector<std::string>{"first:I:n=7", "second:I:n=7", "first:E:", "second:E:"}));
  LogMgr::Instance().ClearLoggers();
}
