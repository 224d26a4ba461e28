#pragma once
// A logger that keeps every line, for tests that assert on the error and
// warning lines of the networking code. Install() replaces the console logger.
#include <mutex>
#include <string>
#include <vector>

#include "zazadurad/log_mgr.h"

namespace nettest {

class LogCapture : public zazadurad::ILogger {
 public:
  struct Line {
    char level;
    std::string text;
  };

  // Replaces every logger with a fresh capture; LogMgr owns it afterwards.
  static LogCapture* Install() {
    auto* capture = new LogCapture();
    zazadurad::LogMgr::Instance().ClearLoggers();
    zazadurad::LogMgr::Instance().AddLogger(capture);
    return capture;
  }

  void Info(const char*, int, const char*, const char* m) override { Add('I', m); }
  void Warning(const char*, int, const char*, const char* m) override { Add('W', m); }
  void Error(const char*, int, const char*, const char* m) override { Add('E', m); }

  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  int Count(char level, const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const Line& l : lines_) n += (l.level == level && l.text == text) ? 1 : 0;
    return n;
  }
  int CountLevel(char level) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const Line& l : lines_) n += l.level == level ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
  }

 private:
  void Add(char level, const char* m) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back({level, m});
  }
  std::mutex lock_;  // guards lines_: the logic thread and the test thread both log
  std::vector<Line> lines_;
};

}  // namespace nettest
