#pragma once
// ViewEnvironment: everything the chart views take from outside the window:
// the server connection (through the client's logic object and the socket
// manager), the clocks, the comment sound and today's date. The defaults are
// the real ones; tests derive from it and override what they need (a fake
// clock for the heartbeat, a counter for the sound, a recorded send list).
//
// Threads: called on the UI thread only. The connection test and the close go
// through the socket manager's thread-safe operations; SendIfConnected hands
// the request to the logic object's queue.
#include <cstdint>
#include <memory>

#include "charts/signal_files.h"

namespace zazadurad {
class Packet;
}
namespace ui {
class CommentSound;
}

namespace views {

class ViewEnvironment {
 public:
  ViewEnvironment();
  virtual ~ViewEnvironment();
  ViewEnvironment(const ViewEnvironment&) = delete;
  ViewEnvironment& operator=(const ViewEnvironment&) = delete;

  // The server connection (the socket manager's key 1) exists and is connected.
  virtual bool IsConnected();
  // Takes the request: queued for the logic thread while connected, released
  // otherwise.
  virtual void SendIfConnected(zazadurad::Packet* request);
  // Closes the server connection by its key (thread-safe close; the logic
  // thread then reports the disconnection as usual).
  virtual void CloseServerConnection();
  // Monotonic milliseconds (never 0 in practice; the heartbeat does not rely
  // on it).
  virtual std::uint64_t MonotonicMs();
  // Calendar time in whole seconds since 1970.
  virtual std::int64_t CalendarSeconds();
  // Starts the comment chime (asynchronous; silent without an audio device).
  virtual void PlayCommentSound();
  // The local date the signal files carry.
  virtual charts::SignalDate Today();

 private:
  std::unique_ptr<ui::CommentSound> sound_;  // created at the first chime
};

}  // namespace views
