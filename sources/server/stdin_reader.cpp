/*
 * Reads a descriptor on its own thread and splits the bytes into newline-ended lines, each queued
 * with the console manager; an over-long line is dropped and logged instead. Start resets the
 * flags and launches Run, and Stop sets the stop flag and joins, which Run notices within one poll
 * timeout.
 */
#include "server/stdin_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "server/server_texts.h"
#include "zazadurad/console_mgr.h"
#include "zazadurad/log_mgr.h"

namespace server {

bool StdinReader::Start(int fd) {
  // A thread not yet joined by Stop means it is still running, so a second Start is refused.
  if (thread_.joinable()) return false;
  stop_.store(false, std::memory_order_release);
  atEnd_.store(false, std::memory_order_release);
  thread_ = std::thread([this, fd] { Run(fd); });
  return true;
}

void StdinReader::Stop() {
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

void StdinReader::Run(int fd) {
  std::string line;
  bool dropping = false;  // inside a line that went over kMaxLine
  char chunk[1024];
  auto finishLine = [&] {
    if (dropping) {
      ZLOG_WARNING(texts::kLogStdinLong, kMaxLine);
    } else {
      zazadurad::ConsoleMgr::Instance().QueueLine(line);
    }
    line.clear();
    dropping = false;
  };
  while (!stop_.load(std::memory_order_acquire)) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, kPollMs);
    if (ready < 0 && errno == EINTR) continue;
    // A timeout only re-checks the stop flag.
    if (ready == 0) continue;
    if (ready < 0 || (p.revents & POLLNVAL)) break;
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero bytes read is end of input.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        finishLine();
      } else if (!dropping) {
        // At kMaxLine bytes the line is discarded, and the rest up to its newline is skipped.
        if (line.size() >= kMaxLine) {
          dropping = true;
          line.clear();
        } else {
          line.push_back(chunk[i]);
        }
      }
    }
  }
  // A last line without a newline is queued only when the input ended by itself, not on Stop.
  if (!stop_.load(std::memory_order_acquire)) {
    if (!line.empty() || dropping) finishLine();
    ZLOG_INFO("%s", texts::kLogStdinClosed);
  }
  atEnd_.store(true, std::memory_order_release);
}

}  // namespace server
