#pragma once
// StdinReader: a thread that reads command lines from a descriptor (standard
// input) and queues each one with the console manager, which runs it on the
// logic thread.
//
// End of input (a server started with </dev/null, or a closed terminal) only
// ends the reader: the server keeps serving, it just takes no more commands.
// A line longer than kMaxLine bytes is dropped whole (logged) rather than run
// cut short.
//
// Threads: Start and Stop on the owning thread (main); the reader thread
// touches only ConsoleMgr::QueueLine (its queue lock), the logger (its lock)
// and the atomic stop flag. It waits in poll() with a short timeout so that
// Stop can join it without closing the caller's descriptor. The descriptor
// stays the caller's.
#include <atomic>
#include <cstddef>
#include <thread>

namespace server {

class StdinReader {
 public:
  static constexpr std::size_t kMaxLine = 4096;
  static constexpr int kPollMs = 100;

  StdinReader() = default;
  ~StdinReader() { Stop(); }
  StdinReader(const StdinReader&) = delete;
  StdinReader& operator=(const StdinReader&) = delete;

  // Starts reading `fd`; false when already running.
  bool Start(int fd = 0);
  // Asks the thread to end and joins it (at most about kPollMs later).
  void Stop();
  // True once the input has ended (or failed); the thread then has finished
  // or is finishing.
  bool AtEnd() const { return atEnd_.load(std::memory_order_acquire); }

 private:
  void Run(int fd);

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> atEnd_{false};
};

}  // namespace server
