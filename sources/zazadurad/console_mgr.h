#pragma once
// ConsoleMgr: text commands typed at a server console. A line is queued from
// any thread; on the next main-loop pass the logic thread splits off its first
// word (up to the first space), finds the command registered under that word
// and calls its handler with the rest of the line.
//
// Ownership: command records and queued lines are memory-pool blocks owned by
// the manager. A command's name and help text are not copied: they must outlive
// the manager (string literals in practice).
//
// Threads: QueueLine from any thread; lock_ guards the line queue only. The
// command list is changed at start-up on the logic thread and read there
// without a lock; Update, Execute and every handler run on the logic thread.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

namespace zazadurad {

// `args` is the text after the first space (empty when there is none); `user`
// is the pointer given at registration.
using ConsoleHandler = void (*)(const char* args, void* user);

// A command record (memory-pool block), in a list with the latest first.
struct ConsoleCommand {
  const char* name;
  ConsoleHandler handler;
  const char* help;
  void* user;
  ConsoleCommand* next;
};

class ConsoleMgr {
 public:
  static constexpr std::size_t kWordBuffer = 256;
  static ConsoleMgr& Instance();

  // Puts a command at the head of the list; a later registration of the same
  // name wins. Logic thread, at start-up.
  void RegisterCommand(const char* name, ConsoleHandler handler, const char* help, void* user = nullptr);
  // Queues a copy of one line (any thread). A trailing CR/LF is dropped, so
  // lines read from standard input can be passed as they are.
  void QueueLine(std::string_view line);
  // Runs every queued line, in order.
  void Update();
  // Runs one line: the matching handler, or the unknown-command text. A first
  // word longer than 255 bytes matches no command.
  void Execute(const char* line);
  // Prints every command's help text, latest registered first.
  void PrintHelp();
  // The help printer as a handler, for RegisterCommand.
  static void HelpHandler(const char* args, void* user);

  std::size_t QueuedLines();

 private:
  ConsoleMgr();
  ~ConsoleMgr();

  ConsoleCommand* commands_ = nullptr;  // logic thread only
  std::mutex lock_;
  std::vector<char*> lines_;  // guarded by lock_; each a NUL-terminated pool block
};

}  // namespace zazadurad
