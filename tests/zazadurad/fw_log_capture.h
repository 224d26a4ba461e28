#pragma once
// A logger that keeps every line as "[L] message" (the console format), for
// tests of the framework runtime. Install() replaces every other logger.
#include <mutex>
#include <string>
#include <vector>

#include "zazadurad/log_mgr.h"

namespace fwtest {

class LogCapture : public zazadurad::ILogger {
 public:
  static LogCapture* Install() {
    auto* capture = new LogCapture();
    zazadurad::LogMgr::Instance().ClearLoggers();
    zazadurad::LogMgr::Instance().AddLogger(capture);  // LogMgr owns it
    return capture;
  }

  void Info(const char*, int, const char* f, const char* m) override { Add('I', f, m); }
  void Warning(const char*, int, const char* f, const char* m) override { Add('W', f, m); }
  void Error(const char*, int, const char* f, const char* m) override { Add('E', f, m); }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  std::vector<std::string> Functions() {
    std::lock_guard<std::mutex> hold(lock_);
    return functions_;
  }

 private:
  void Add(char level, const char* function, const char* message) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(std::string("[") + level + "] " + message);
    functions_.push_back(function);
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
  std::vector<std::string> functions_;
};

}  // namespace fwtest
