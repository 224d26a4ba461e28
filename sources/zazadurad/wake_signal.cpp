#include "zazadurad/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace zazadurad {

WakeSignal& WakeSignal::Instance() {
  static WakeSignal instance;
  return instance;
}

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeSignal::Wake() {
  if (fd_ < 0 || pending_.exchange(true, std::memory_order_acq_rel)) return;
  const std::uint64_t one = 1;
  // Can fail only when the counter is near 2^64, i.e. already readable.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

void WakeSignal::Drain() {
  if (fd_ < 0) return;
  pending_.store(false, std::memory_order_release);
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
}

}  // namespace zazadurad
