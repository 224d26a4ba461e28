/*
 * Takes console lines from any thread as pool-allocated copies, queues them under a lock and wakes
 * the main loop. Update swaps the whole queue out and passes each line to Execute. Execute matches
 * the line's first word against the registered command list and calls that command's handler. The
 * destructor frees the command records and any lines still queued.
 */
#include "zazadurad/console_mgr.h"

#include <cstring>

#include "zazadurad/memory_mgr.h"
#include "zazadurad/wake_signal.h"

namespace zazadurad {

namespace {
constexpr char kUnknownCommand[] = "Console: Unknown console command (use \"help or ?\" for help).\n";
}

ConsoleMgr& ConsoleMgr::Instance() {
  static ConsoleMgr instance;
  return instance;
}

// MemoryMgr's static instance is created first, so it is destroyed after this one and is still
// there when the destructor frees blocks.
ConsoleMgr::ConsoleMgr() { MemoryMgr::Instance(); }

ConsoleMgr::~ConsoleMgr() {
  while (commands_) {
    ConsoleCommand* next = commands_->next;
    MemoryMgr::Instance().Free(commands_);
    commands_ = next;
  }
  std::lock_guard<std::mutex> guard(lock_);
  for (char* line : lines_) MemoryMgr::Instance().Free(line);
  lines_.clear();
}

void ConsoleMgr::RegisterCommand(const char* name, ConsoleHandler handler, const char* help, void* user) {
  // A null name or handler registers nothing and reports nothing.
  if (!name || !handler) return;
  auto* command = static_cast<ConsoleCommand*>(MemoryMgr::Instance().Allocate(sizeof(ConsoleCommand)));
  *command = ConsoleCommand{name, handler, help ? help : "", user, commands_};
  commands_ = command;
}

void ConsoleMgr::QueueLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  auto* copy = static_cast<char*>(MemoryMgr::Instance().Allocate(line.size() + 1));
  std::memcpy(copy, line.data(), line.size());
  copy[line.size()] = '\0';
  {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(copy);
  }
  // The wake comes after the push, once the lock is released.
  WakeSignal::Instance().Wake();
}

std::size_t ConsoleMgr::QueuedLines() {
  std::lock_guard<std::mutex> guard(lock_);
  return lines_.size();
}

void ConsoleMgr::Update() {
  std::vector<char*> batch;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (lines_.empty()) return;
    // Handlers run without the lock held. Lines queued meanwhile, even by a handler, wait for the
    // next Update.
    batch.swap(lines_);
  }
  for (char* line : batch) {
    Execute(line);
    MemoryMgr::Instance().Free(line);
  }
}

void ConsoleMgr::Execute(const char* line) {
  if (!line) return;
  const char* space = std::strchr(line, ' ');
  const std::size_t length = space ? static_cast<std::size_t>(space - line) : std::strlen(line);
  // With no space, args points at the terminating NUL, so it is empty. "kick 12 now" gives word
  // "kick" and args "12 now".
  const char* args = space ? space + 1 : line + length;
  // A word that does not fit the buffer is no command's name (names are
  // shorter), so it is reported as unknown rather than cut into one.
  if (length < kWordBuffer) {
    char word[kWordBuffer];
    std::memcpy(word, line, length);
    word[length] = '\0';
    // The first match wins, and the list runs latest first.
    for (ConsoleCommand* command = commands_; command; command = command->next) {
      if (std::strcmp(command->name, word) == 0) {
        command->handler(args, command->user);
        return;
      }
    }
  }
  std::fputs(kUnknownCommand, stdout);
  std::fflush(stdout);
}

void ConsoleMgr::PrintHelp() {
  std::fputs("\n", stdout);
  for (ConsoleCommand* command = commands_; command; command = command->next) {
    std::fprintf(stdout, "\t%s\n", command->help);
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

void ConsoleMgr::HelpHandler(const char*, void*) { Instance().PrintHelp(); }

}  // namespace zazadurad
