#pragma once
// A logger that keeps every line, for tests that assert on log lines.
// Install() replaces every other logger (the console's too) with a fresh
// capture, which LogMgr owns from then on.
//
// Threads: lock_ guards the lines; the logic thread (or a pool worker) logs
// while the test thread reads.
#include <mutex>
#include <string>
#include <vector>

#include "zazadurad/log_mgr.h"

namespace testsupport {

class LogCapture : public zazadurad::ILogger {
 public:
  struct Line {
    char level;            // 'I', 'W' or 'E'
    std::string text;
    std::string function;  // the call site's function
  };

  static LogCapture* Install() {
    auto* capture = new LogCapture();
    zazadurad::LogMgr::Instance().ClearLoggers();
    zazadurad::LogMgr::Instance().AddLogger(capture);
    return capture;
  }

  void Info(const char*, int, const char* f, const char* m) override { Add('I', f, m); }
  void Warning(const char*, int, const char* f, const char* m) override { Add('W', f, m); }
  void Error(const char*, int, const char* f, const char* m) override { Add('E', f, m); }

  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  // The lines as the console writes them: "[L] message".
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> texts;
    for (const Line& l : lines_) texts.push_back(std::string("[") + l.level + "] " + l.text);
    return texts;
  }
  std::vector<std::string> Functions() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> functions;
    for (const Line& l : lines_) functions.push_back(l.function);
    return functions;
  }
  // Lines of `level` that are exactly `text`.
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
  // Lines that contain `text`, of `level` or (0) of any level.
  int CountContaining(const std::string& text, char level = 0) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const Line& l : lines_)
      n += (level == 0 || l.level == level) && l.text.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
  }

 private:
  void Add(char level, const char* function, const char* message) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back({level, message, function});
  }
  std::mutex lock_;
  std::vector<Line> lines_;
};

}  // namespace testsupport
