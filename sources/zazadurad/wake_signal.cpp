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
  // Counter first, flag second. Cleared the other way round, a Wake between
  // the two would write a count that the read then swallows, leaving the flag
  // set over an empty counter: every later Wake would skip its write and the
  // logic thread would sleep through all of them. This way a Wake that finds
  // the flag still set has queued its work before the exchange below, which
  // reads its store (acquire), so the caller's look at the queues sees it.
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
  pending_.exchange(false, std::memory_order_acq_rel);
}

}  // namespace zazadurad
