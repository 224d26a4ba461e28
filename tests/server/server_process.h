#pragma once
// tarvel-server as a child process for the process tests: its own temporary
// directory (database, log), standard input on a pipe for console commands
// (or /dev/null), standard output and error into a log file, password hashing
// at the cheapest limits (TARVEL_SERVER_FAST_HASH=1) and port 0, the bound
// port read back from its log line.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef TARVEL_SERVER_PATH
#error "TARVEL_SERVER_PATH must name the tarvel-server binary"
#endif

namespace wiretest {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs tarvel-server with `args` to its end; returns its exit status (or -1).
inline int RunServerCommand(const std::vector<std::string>& args, const std::filesystem::path& log) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // A test that aborts (a sanitizer report, a fatal assertion) must not
    // leave a server behind: the child dies with its parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::setenv("TARVEL_SERVER_FAST_HASH", "1", 1);
    std::vector<char*> argv{const_cast<char*>(TARVEL_SERVER_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TARVEL_SERVER_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ServerProcess {
 public:
  ServerProcess() {
    dir_ = std::filesystem::temp_directory_path() /
           ("tarvel_server_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
  }
  ~ServerProcess() {
    Kill();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::filesystem::path Db() const { return dir_ / "tarvel.db"; }
  // An environment variable for the next Start.
  void SetEnv(const std::string& name, const std::string& value) { env_.emplace_back(name, value); }
  std::filesystem::path LogPath() const { return dir_ / "server.log"; }
  std::string Log() const { return ReadFile(LogPath()); }

  // Offline account command on this server's database.
  int UserAdd(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--db", Db().string(), "user", "add"};
    all.insert(all.end(), args.begin(), args.end());
    return RunServerCommand(all, dir_ / "user.log");
  }

  // Starts serving; true once the bound port is known.
  bool Start(const std::vector<std::string>& extra = {}, bool stdinAtEnd = false) {
    // A server still running from an earlier Start (a test that expected a
    // refusal and got a server) is not left behind.
    Kill();
    exitStatus_ = -1;
    int in[2] = {-1, -1};
    if (!stdinAtEnd && ::pipe(in) != 0) return false;
    const std::size_t logStart = Log().size();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // see RunServerCommand
      if (stdinAtEnd) {
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
      } else {
        ::dup2(in[0], 0);
        ::close(in[0]);
        ::close(in[1]);
      }
      int out = ::open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::setenv("TARVEL_SERVER_FAST_HASH", "1", 1);
      for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<std::string> args{"--listen", "127.0.0.1:0", "--db", Db().string()};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv{const_cast<char*>(TARVEL_SERVER_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(TARVEL_SERVER_PATH, argv.data());
      ::_exit(127);
    }
    if (!stdinAtEnd) {
      ::close(in[0]);
      stdin_ = in[1];
    }
    if (pid_ < 0) return false;
    const std::string marker = "正在监听 127.0.0.1:";
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < guard) {
      std::string log = Log().substr(std::min(logStart, Log().size()));
      std::size_t at = log.find(marker);
      if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
        port_ = static_cast<std::uint16_t>(std::stoi(log.substr(at + marker.size())));
        return true;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::uint16_t Port() const { return port_; }
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit status of a server that ended during Start (-1: none, or killed).
  int StartExitStatus() const { return exitStatus_; }

  // One console line on the server's standard input.
  void Command(const std::string& line) {
    std::string l = line + "\n";
    if (stdin_ >= 0) (void)!::write(stdin_, l.data(), l.size());
  }
  bool WaitForLog(const std::string& text) const {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < guard) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Sends `signal` (0: none, just wait) and waits for the exit; the exit
  // status, or -1 when it was killed by a signal or had to be killed.
  int Stop(int signal = SIGTERM) {
    if (pid_ <= 0) return -1;
    if (signal != 0) ::kill(pid_, signal);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (std::chrono::steady_clock::now() < guard) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        CloseStdin();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    return -1;
  }

 private:
  void CloseStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    CloseStdin();
  }

  static inline int counter_ = 0;
  std::filesystem::path dir_;
  std::vector<std::pair<std::string, std::string>> env_;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
  int stdin_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace wiretest
