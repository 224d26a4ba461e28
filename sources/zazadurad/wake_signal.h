#pragma once
// WakeSignal: ends the logic thread's wait for work early. The main loop's
// event-base step may block until a socket is ready or the next timer is due;
// whatever another thread hands over through a queue (a posted event, a
// console line, a socket command, a client request) or a stop request must
// not wait for that, so each of them calls Wake after queuing.
//
// One eventfd for the process, created on first use and open until exit. The
// socket manager watches it on the event base (as a persistent read event)
// and calls Drain from that callback, before it runs the socket commands.
// Because the descriptor stays readable until drained, a Wake that comes
// between the logic thread's last look at a queue and its wait still ends the
// wait: no wake-up is lost.
//
// Threads: Wake from any thread; Drain on the logic thread. pending_ only
// saves a system call per Wake while one is already on its way; Drain reads
// the counter before it clears the flag, so the flag is never left set over
// an empty counter (see Drain).
#include <atomic>

namespace zazadurad {

class WakeSignal {
 public:
  static WakeSignal& Instance();

  // The descriptor to watch for reading; -1 when it could not be created
  // (the loop then waits a millisecond at most, as without a signal).
  int Fd() const { return fd_; }
  void Wake();
  void Drain();

 private:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  int fd_ = -1;  // constant after construction
  std::atomic<bool> pending_{false};
};

}  // namespace zazadurad
