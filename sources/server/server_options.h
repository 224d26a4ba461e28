#pragma once
// ServerOptions: the command line of tarvel-server, parsed without side
// effects so that every accepted and refused form can be tested.
//
//   tarvel-server [--listen ADDRESS:PORT] [--db FILE] [--day FILE.csv | --seed N]
//                 [--speed N|max] [--start-slot N] [--clock replay|wall] [--max-clients N]
//                 [--idle-timeout SECONDS]
//                 [--balancer ADDRESS]...
//   tarvel-server [--db FILE] user add ACCOUNT PASSWORD [--phone P] [--referrer R] [--member]
//   tarvel-server [--db FILE] user list
//   tarvel-server --help
//
// Options take their value as the next argument or after "=". Any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/series_code.h"

namespace server {

struct ServerOptions {
  enum class Mode { kServe, kUserAdd, kUserList, kHelp };
  static constexpr int kSlotCount = protocol::kSlotCount;
  static constexpr std::size_t kDefaultMaxClients = 4096;
  static constexpr std::size_t kMaxClientsLimit = 1000000;
  static constexpr std::uint64_t kDefaultSignInTimeoutMs = 60000;
  static constexpr std::uint64_t kDefaultIdleTimeoutMs = 30000;
  static constexpr std::uint64_t kMaxIdleTimeoutSeconds = 86400;

  Mode mode = Mode::kServe;

  // Serving.
  std::string listenAddress = "127.0.0.1";  // dotted IPv4
  std::uint16_t listenPort = 2000;          // 0: any free port
  std::string dbPath = "tarvel.db";
  std::string dayFile;      // empty: the day is generated from `seed`
  std::uint32_t seed = 1;
  std::uint32_t speed = 1;  // slots per minute of wall time; ignored when speedMax
  bool speedMax = false;    // as fast as the clients take it
  int startSlot = 0;        // 0 to kSlotCount - 1
  // The day on the local wall clock: each slot at its own minute of today
  // (speed 1, no start slot). Off: the replay starts at startSlot when the
  // server starts, whatever the time.
  bool wallClock = false;
  std::size_t maxClients = kDefaultMaxClients;  // accepted connections at once
  // A connection not signed in by then is closed. Not a command-line option:
  // main takes it from the environment, for tests only.
  std::uint64_t signInTimeoutMs = kDefaultSignInTimeoutMs;
  // A signed-in connection from which no complete message came for this long
  // is closed (the client pings every second); 0: never.
  std::uint64_t idleTimeoutMs = kDefaultIdleTimeoutMs;
  // Dotted IPv4 addresses of TCP load balancers in front of this node: their
  // connections carry many clients, so no per-address limit applies to them.
  std::vector<std::string> balancers;

  // user add
  std::uint32_t account = 0;
  std::string password;  // UTF-8
  std::string phone;     // UTF-8
  std::uint32_t referrer = 0;
  bool member = false;
};

struct ParsedOptions {
  std::optional<ServerOptions> options;  // set on success
  std::string error;                     // one line, set on failure
};

// args excludes the program name.
ParsedOptions ParseServerOptions(const std::vector<std::string>& args);

// The text printed for --help.
const char* ServerUsage();

}  // namespace server
