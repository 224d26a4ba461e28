#pragma once
// ServerConsole: the operator's commands, registered with the framework's
// console manager (say, promote, newday, users, stop; "help" and "?" are the
// framework's own). Lines come from standard input through StdinReader and run
// on the logic thread at the console step of a main-loop pass.
//
// Borrows the control (the server's logic object in practice) and the output
// stream; both must outlive the registration, i.e. the console manager's use.
// Threads: logic thread only, like every console handler.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace server {

// What the console commands may do to a running server.
class IServerControl {
 public:
  struct User {
    std::uint64_t connection = 0;
    std::uint32_t account = 0;
    std::string address;  // "a.b.c.d:port", or empty when unknown
  };
  virtual ~IServerControl() = default;
  // Each returns how many signed-in connections it reached.
  virtual std::size_t Broadcast(const std::string& utf8) = 0;
  virtual void SetPromotion(const std::string& utf8) = 0;
  // Returns the number of the day that starts.
  virtual std::uint32_t StartNewDay() = 0;
  virtual std::vector<User> Users() const = 0;
  virtual void StopServer() = 0;
};

class ServerConsole {
 public:
  ServerConsole(IServerControl& control, std::FILE* out = stdout) : control_(control), out_(out) {}
  ServerConsole(const ServerConsole&) = delete;
  ServerConsole& operator=(const ServerConsole&) = delete;

  // Registers the commands with ConsoleMgr (logic thread, at start-up).
  void Register();

 private:
  static void OnSay(const char* args, void* self);
  static void OnPromote(const char* args, void* self);
  static void OnNewDay(const char* args, void* self);
  static void OnUsers(const char* args, void* self);
  static void OnStop(const char* args, void* self);
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  IServerControl& control_;
  std::FILE* out_;
};

}  // namespace server
