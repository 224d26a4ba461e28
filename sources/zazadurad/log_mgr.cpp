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

ConsoleLogger::ConsoleLogger() : out_(stdout), colour_(isatty(STDOUT_FILENO) == 1) { line_[0] = '\0'; }

ConsoleLogger::ConsoleLogger(std::FILE* out, bool colour) : out_(out), colour_(colour) { line_[0] = '\0'; }

void ConsoleLogger::Info(const char*, int, const char* f, const char* m) { Write('I', 10, f, m); }
void ConsoleLogger::Debug(const char*, int, const char* f, const char* m) { Write('D', 15, f, m); }
void ConsoleLogger::Warning(const char*, int, const char* f, const char* m) { Write('W', 14, f, m); }
void ConsoleLogger::Error(const char*, int, const char* f, const char* m) { Write('E', 12, f, m); }
void ConsoleLogger::Fatal(const char*, int, const char* f, const char* m) { Write('F', 13, f, m); }

void ConsoleLogger::Write(char letter, int attribute, const char* function, const char* message) {
  // "[%s]%.0s %s": the function name is consumed and never printed. A line
  // longer than the buffer is cut at the buffer's end; the line feed is always
  // written after it.
  char letter_text[2] = {letter, '\0'};
  std::snprintf(line_, sizeof line_, "[%s]%.0s %s", letter_text, function ? function : "",
                message ? message : "");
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
  // vsnprintf cuts an over-long message at the buffer's end and terminates it.
  std::vsnprintf(buffer_, sizeof buffer_, format, args);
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
