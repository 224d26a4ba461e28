#pragma once
// PrivatePostgres: a PostgreSQL cluster of the test's own, made with initdb in
// a fresh temporary directory and started with pg_ctl, listening only on a
// unix socket in that directory (no TCP at all), on a free port number.
// Stopped (immediate) and removed with the object.
//
// Postgres refuses to run as root; a root test process (CI) runs initdb,
// pg_ctl and so the server as the unprivileged `postgres` account (or
// `nobody` where that does not exist) through runuser, and owns nothing in
// the directory itself. Where no PostgreSQL binaries are installed,
// Available() is false and Why() says so, for GTEST_SKIP.
//
// Shared() starts one cluster per test process on first use; ctest runs each
// test case in a process of its own, so test cases never share one. Fresh()
// creates an empty database in it and answers its URL.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace server_test {

class PrivatePostgres {
 public:
  PrivatePostgres() {
    bin_ = FindBinDir();
    if (bin_.empty()) {
      why_ = "PostgreSQL server binaries (initdb, pg_ctl) not found; install the postgresql package";
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvel_pg_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_ = "mkdtemp failed";
      return;
    }
    dir_ = pattern;
    port_ = FreePort();
    std::string as;
    if (::geteuid() == 0) {
      const char* user = ::getpwnam("postgres") ? "postgres" : "nobody";
      struct passwd* pw = ::getpwnam(user);
      if (!pw || ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        why_ = std::string("cannot hand the cluster directory to ") + user;
        return;
      }
      as = std::string("runuser -u ") + user + " -- ";
    }
    ::chmod(dir_.c_str(), 0700);
    const std::string data = dir_ + "/data";
    const std::string cd = "cd '" + dir_ + "' && ";
    std::string init = cd + as + "'" + bin_ + "/initdb' -D '" + data +
                       "' -A trust -U tarvel -E UTF8 --no-sync --no-locale >'" + dir_ + "/initdb.log' 2>&1";
    if (std::system(init.c_str()) != 0) {
      why_ = "initdb failed, see " + dir_ + "/initdb.log";
      return;
    }
    ctl_ = cd + as + "'" + bin_ + "/pg_ctl' -D '" + data + "'";
    start_ = ctl_ + " -w -t 60 -l '" + dir_ + "/server.log' -o \"-k '" + dir_ + "' -p " +
                        std::to_string(port_) +
                        " -c listen_addresses='' -c fsync=off -c full_page_writes=off -c max_connections=200\" "
                        "start >/dev/null 2>&1";
    if (std::system(start_.c_str()) != 0) {
      why_ = "pg_ctl start failed, see " + dir_ + "/server.log";
      return;
    }
    running_ = true;
  }
  ~PrivatePostgres() {
    if (running_) std::system((ctl_ + " -m immediate stop >/dev/null 2>&1").c_str());
    if (!dir_.empty() && std::getenv("TARVEL_KEEP_PG") == nullptr) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  PrivatePostgres(const PrivatePostgres&) = delete;
  PrivatePostgres& operator=(const PrivatePostgres&) = delete;

  static PrivatePostgres& Shared() {
    static PrivatePostgres instance;
    return instance;
  }

  bool Available() const { return running_; }

  // Stops the server as an operator's restart does (fast: every session is
  // ended, the server's end of each connection closed), for tests of what
  // the clients do meanwhile; Start brings it back on the same socket.
  bool Stop() {
    running_ = std::system((ctl_ + " -m fast -w -t 60 stop >/dev/null 2>&1").c_str()) == 0 ? false : running_;
    return !running_;
  }
  bool Start() {
    running_ = std::system(start_.c_str()) == 0;
    return running_;
  }
  const std::string& Why() const { return why_; }
  const std::string& SocketDir() const { return dir_; }
  int Port() const { return port_; }

  std::string Url(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + dir_ + "&port=" + std::to_string(port_) + "&user=tarvel";
  }

  // A new empty database; empty on failure (reported).
  std::string Fresh() {
    const std::string name = "t" + std::to_string(++count_);
    PGconn* admin = PQconnectdb(Url("postgres").c_str());
    bool ok = PQstatus(admin) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(admin, ("CREATE DATABASE " + name).c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      if (!ok) ADD_FAILURE() << PQerrorMessage(admin);
      PQclear(r);
    } else {
      ADD_FAILURE() << PQerrorMessage(admin);
    }
    PQfinish(admin);
    return ok ? Url(name) : std::string();
  }

  // Runs fixed SQL on a database (tests only); false on failure.
  static bool Exec(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, sql.c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
      PQclear(r);
    }
    PQfinish(c);
    return ok;
  }

  static std::string FindBinDir() {
    if (const char* env = std::getenv("TARVEL_PG_BIN")) return env;
    std::string best;
    long bestVersion = -1;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      const std::string bin = (entry.path() / "bin").string();
      const long version = std::strtol(entry.path().filename().c_str(), nullptr, 10);
      if (version > bestVersion && ::access((bin + "/initdb").c_str(), X_OK) == 0 &&
          ::access((bin + "/pg_ctl").c_str(), X_OK) == 0) {
        best = bin;
        bestVersion = version;
      }
    }
    return best;
  }
  // A port number nobody uses on loopback now.
  static std::uint16_t FreeLoopbackPort() { return static_cast<std::uint16_t>(FreePort()); }

 private:
  // Postgres only names its socket file after it.
  static int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 54320;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
  }

  std::string bin_;
  std::string dir_;
  std::string ctl_;
  std::string start_;
  std::string why_;
  int port_ = 0;
  int count_ = 0;
  bool running_ = false;
};

}  // namespace server_test
