/*
 * Operator console commands: Register hands five static handlers to the console manager, each with
 * this object as its context. A handler casts that context back, trims its argument where it takes
 * one, calls the borrowed control and prints the outcome to out_. Register must run before any
 * command line is handled.
 */
#include "server/server_console.h"

#include <cstdarg>
#include <string_view>

#include "server/server_texts.h"
#include "zazadurad/console_mgr.h"

namespace server {

namespace {
// The argument text without surrounding blanks; console input may carry them.
std::string Trimmed(const char* args) {
  // Null args count as empty. Leading spaces and tabs go, and trailing spaces, tabs and '\r' go
  // too, so " hi\r" becomes "hi".
  std::string_view s(args ? args : "");
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}
// The pointer is the `this` given at registration, so it is valid only while this console lives.
ServerConsole& Self(void* self) { return *static_cast<ServerConsole*>(self); }
}  // namespace

void ServerConsole::Register() {
  zazadurad::ConsoleMgr& console = zazadurad::ConsoleMgr::Instance();
  // Registered in reverse, so that the help lists them in this order after the
  // framework's own.
  console.RegisterCommand(texts::kCmdStop, &OnStop, texts::kHelpStop, this);
  console.RegisterCommand(texts::kCmdUsers, &OnUsers, texts::kHelpUsers, this);
  console.RegisterCommand(texts::kCmdNewDay, &OnNewDay, texts::kHelpNewDay, this);
  console.RegisterCommand(texts::kCmdPromote, &OnPromote, texts::kHelpPromote, this);
  console.RegisterCommand(texts::kCmdSay, &OnSay, texts::kHelpSay, this);
}

// Flushing after each write makes the output appear at once, even when out_ is a pipe or file.
void ServerConsole::Print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(out_, format, args);
  va_end(args);
  std::fflush(out_);
}

void ServerConsole::OnSay(const char* args, void* self) {
  ServerConsole& c = Self(self);
  std::string text = Trimmed(args);
  // Blank text prints the usage line and returns without reaching the control.
  if (text.empty()) return c.Print("%s", texts::kOutSayUsage);
  // The printed count is the number of signed-in connections that Broadcast reports reaching.
  c.Print(texts::kOutSaid, c.control_.Broadcast(text));
}

void ServerConsole::OnPromote(const char* args, void* self) {
  ServerConsole& c = Self(self);
  std::string text = Trimmed(args);
  if (text.empty()) return c.Print("%s", texts::kOutPromoteUsage);
  c.control_.SetPromotion(text);
  c.Print("%s", texts::kOutPromoted);
}

void ServerConsole::OnNewDay(const char*, void* self) {
  ServerConsole& c = Self(self);
  c.Print(texts::kOutNewDay, c.control_.StartNewDay());
}

void ServerConsole::OnUsers(const char*, void* self) {
  ServerConsole& c = Self(self);
  std::vector<IServerControl::User> users = c.control_.Users();
  c.Print(texts::kOutUsersHeader, users.size());
  for (const IServerControl::User& u : users)
    c.Print(texts::kOutUserLine, static_cast<unsigned long long>(u.connection), u.account, u.address.c_str());
}

void ServerConsole::OnStop(const char*, void* self) {
  ServerConsole& c = Self(self);
  c.Print("%s", texts::kOutStopping);
  // The message is printed before the stop is requested, so the operator sees it first.
  c.control_.StopServer();
}

}  // namespace server
