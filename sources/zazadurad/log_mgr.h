#pragma once
// LogMgr: the process-wide logger registry, and the console logger.
//
// A call site passes file, line and function with a printf-style format; the
// message is formatted once and handed to every registered logger in the order
// they were added. Our programs log through ConsoleLogger alone, which prints
// "[I] message" lines to standard output.
//
// Threads: the client logs from the UI thread and the logic thread, the thread
// pool's workers log their exit lines. One mutex (lock_) guards the shared
// message buffer, the logger list and every logger's own buffer: it is held for
// the whole of one entry point, so lines never interleave. The registry itself is
// created on first use by a thread-safe function-local static.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace zazadurad {

// The length of the longest prefix of text[0, length) that does not end inside
// a UTF-8 multi-byte character (used when a message is cut to fit a buffer).
std::size_t Utf8SafeLength(const char* text, std::size_t length);

// Interface of one log sink. The five level operations do nothing by default,
// so a logger overrides only the levels it wants. LogMgr calls them under its
// lock, one message at a time.
class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual void Info(const char* file, int line, const char* function, const char* message);
  virtual void Debug(const char* file, int line, const char* function, const char* message);
  virtual void Warning(const char* file, int line, const char* function, const char* message);
  virtual void Error(const char* file, int line, const char* function, const char* message);
  virtual void Fatal(const char* file, int line, const char* function, const char* message);
};

// Owns one line buffer (guarded by LogMgr's lock, since LogMgr calls it under
// that lock). Writes "[L] message\n" to standard output. When standard output is a terminal
// the line is coloured with the level's ANSI colour (the console attributes
// 10, 15, 14, 12, 13 and back to 7); redirected output is plain text.
class ConsoleLogger : public ILogger {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  ConsoleLogger();
  // For tests: write to `out` instead of stdout, with colours forced on or off.
  ConsoleLogger(std::FILE* out, bool colour);

  void Info(const char* file, int line, const char* function, const char* message) override;
  void Debug(const char* file, int line, const char* function, const char* message) override;
  void Warning(const char* file, int line, const char* function, const char* message) override;
  void Error(const char* file, int line, const char* function, const char* message) override;
  void Fatal(const char* file, int line, const char* function, const char* message) override;

 private:
  void Write(char letter, int attribute, const char* function, const char* message);
  std::FILE* out_;
  bool colour_;
  char line_[kBufferSize];  // guarded by LogMgr's lock
};

// Owns the loggers (deleted last added first at process exit); lock_ guards
// the list, the count and the shared message buffer. Any thread may log.
class LogMgr {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  static LogMgr& Instance();

  // Takes ownership; the logger receives every later message.
  void AddLogger(ILogger* logger);
  // Removes and deletes every logger, including the console logger (tests use
  // this to capture output with a logger of their own).
  void ClearLoggers();

  static void LogInfo(const char* file, int line, const char* function, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  static void LogWarning(const char* file, int line, const char* function, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  static void LogError(const char* file, int line, const char* function, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

 private:
  LogMgr();
  ~LogMgr();
  enum class Level { kInfo, kWarning, kError };
  void Dispatch(Level level, const char* file, int line, const char* function, const char* format,
                std::va_list args);

  std::mutex lock_;
  int count_ = 0;                 // guarded by lock_
  std::vector<ILogger*> loggers_;  // owned; guarded by lock_
  char buffer_[kBufferSize];      // guarded by lock_
};

}  // namespace zazadurad

// Call-site helpers: pass the compiler's own file, line and function name.
#define ZLOG_INFO(...) ::zazadurad::LogMgr::LogInfo(__FILE__, __LINE__, __func__, __VA_ARGS__)
#define ZLOG_WARNING(...) ::zazadurad::LogMgr::LogWarning(__FILE__, __LINE__, __func__, __VA_ARGS__)
#define ZLOG_ERROR(...) ::zazadurad::LogMgr::LogError(__FILE__, __LINE__, __func__, __VA_ARGS__)
