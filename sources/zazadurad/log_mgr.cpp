#include "zazadurad/log_mgr.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zazadurad {

void ILogger::Info(const char*, int, const char*, const char*) {}
void ILogger::Debug(const char*, int, const char*, const char*) {}
void ILogger::Warning(const char*, int, const char*, const char*) {}
void ILogger::Error(const char*, int, const char*, const char*) {}
void ILogger::Fatal(const char*, int, const char*, const char*) {}

namespace {

// Console text attributes of the levels, as ANSI sequences (bright colours).
const char* AnsiFor(int attribute) {
  switch (attribute) {
    case 10: return "\x1b[92m";  // green
    case 15: return "\x1b[97m";  // white
    case 14: return "\x1b[93m";  // yellow
    case 12: return "\x1b[91m";  // red
    case 13: return "\x1b[95m";  // magenta
    default: return "\x1b[0m";   // 7: normal
  }
}

}  // namespace

std::size_t Utf8SafeLength(const char* text, std::size_t length) {
  if (length == 0) return 0;
  // Find the lead byte of the last character and keep it only when all of its
  // continuation bytes made it into the buffer. Bytes that are not UTF-8 at all
  // (GBK text, for one) are kept as they are: the cut only has to avoid leaving
  // a broken UTF-8 sequence, it cannot repair other encodings.
  std::size_t lead = length - 1;
  std::size_t steps = 0;
  while (lead > 0 && steps < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
    --lead;
    ++steps;
  }
  const unsigned char b = static_cast<unsigned char>(text[lead]);
  std::size_t need = 1;
  if ((b & 0xE0) == 0xC0) need = 2;
  else if ((b & 0xF0) == 0xE0) need = 3;
  else if ((b & 0xF8) == 0xF0) need = 4;
  else if ((b & 0xC0) == 0x80) return length;  // a run of stray continuation bytes
  return lead + need > length ? lead : length;
}

ConsoleLogger::ConsoleLogger() : out_(stdout), colour_(isatty(STDOUT_FILENO) == 1) { line_[0] = '\0'; }

ConsoleLogger::ConsoleLogger(std::FILE* out, bool colour) : out_(out), colour_(colour) { line_[0] = '\0'; }

void ConsoleLogger::Info(const char*, int, const char* f, const char* m) { Write('I', 10, f, m); }
void ConsoleLogger::Debug(const char*, int, const char* f, const char* m) { Write('D', 15, f, m); }
void ConsoleLogger::Warning(const char*, int, const char* f, const char* m) { Write('W', 14, f, m); }
void ConsoleLogger::Error(const char*, int, const char* f, const char* m) { Write('E', 12, f, m); }
void ConsoleLogger::Fatal(const char*, int, const char* f, const char* m) { Write('F', 13, f, m); }

void ConsoleLogger::Write(char letter, int attribute, const char* function, const char* message) {
  // "[%s]%.0s %s": the function name is consumed and never printed. A line
  // longer than the buffer is cut at the buffer's end, never inside a UTF-8
  // character, and the line feed is always written after it.
  char letter_text[2] = {letter, '\0'};
  const int wanted = std::snprintf(line_, sizeof line_, "[%s]%.0s %s", letter_text, function ? function : "",
                                   message ? message : "");
  std::size_t length = wanted < 0 ? 0 : static_cast<std::size_t>(wanted);
  if (length >= sizeof line_) length = Utf8SafeLength(line_, sizeof line_ - 1);
  line_[length] = '\0';
  if (colour_) std::fputs(AnsiFor(attribute), out_);
  std::fprintf(out_, "%s\n", line_);
  if (colour_) std::fputs(AnsiFor(7), out_);
  std::fflush(out_);
}

LogMgr& LogMgr::Instance() {
  static LogMgr instance;
  return instance;
}

LogMgr::LogMgr() {
  buffer_[0] = '\0';
  loggers_.reserve(10);
  AddLogger(new ConsoleLogger());
}

LogMgr::~LogMgr() {
  // Loggers are deleted from the last added to the first.
  for (int i = count_ - 1; i >= 0; --i) delete loggers_[static_cast<std::size_t>(i)];
  loggers_.clear();
}

void LogMgr::AddLogger(ILogger* logger) {
  std::lock_guard<std::mutex> guard(lock_);
  ++count_;
  loggers_.push_back(logger);
}

void LogMgr::ClearLoggers() {
  std::lock_guard<std::mutex> guard(lock_);
  for (int i = count_ - 1; i >= 0; --i) delete loggers_[static_cast<std::size_t>(i)];
  loggers_.clear();
  count_ = 0;
}

void LogMgr::Dispatch(Level level, const char* file, int line, const char* function, const char* format,
                      std::va_list args) {
  std::lock_guard<std::mutex> guard(lock_);
  // vsnprintf cuts an over-long message at the buffer's end; the cut is moved
  // back to the last whole UTF-8 character.
  const int wanted = std::vsnprintf(buffer_, sizeof buffer_, format, args);
  if (wanted < 0) {
    buffer_[0] = '\0';
  } else if (static_cast<std::size_t>(wanted) >= sizeof buffer_) {
    buffer_[Utf8SafeLength(buffer_, sizeof buffer_ - 1)] = '\0';
  }
  for (int i = 0; i < count_; ++i) {
    ILogger* logger = loggers_[static_cast<std::size_t>(i)];
    switch (level) {
      case Level::kInfo: logger->Info(file, line, function, buffer_); break;
      case Level::kWarning: logger->Warning(file, line, function, buffer_); break;
      case Level::kError: logger->Error(file, line, function, buffer_); break;
    }
  }
}

void LogMgr::LogInfo(const char* file, int line, const char* function, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Instance().Dispatch(Level::kInfo, file, line, function, format, args);
  va_end(args);
}

void LogMgr::LogWarning(const char* file, int line, const char* function, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Instance().Dispatch(Level::kWarning, file, line, function, format, args);
  va_end(args);
}

void LogMgr::LogError(const char* file, int line, const char* function, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Instance().Dispatch(Level::kError, file, line, function, format, args);
  va_end(args);
}

}  // namespace zazadurad
