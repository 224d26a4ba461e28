/*
 * Checks ParseServerOptions, the command-line parser, across several areas: defaults, serving
 * flags in both "--name value" and "--name=value" spellings, the offline "user add" and "user
 * list" commands, refused argument lists, database URLs with balancer addresses, and the clock
 * mode. Accepted lists go through MustParse, which shows the parser's own error text when a parse
 * fails. Refused lists must yield no options and a non-empty, single-line error.
 */
#include "server/server_options.h"

#include <gtest/gtest.h>

namespace server {
namespace {

using Mode = ServerOptions::Mode;

// On a failed parse the expectation fails with the error text, and a default ServerOptions comes
// back instead of dereferencing an empty optional, so the test's field checks still run.
ServerOptions MustParse(const std::vector<std::string>& args) {
  ParsedOptions p = ParseServerOptions(args);
  EXPECT_TRUE(p.options) << p.error;
  return p.options.value_or(ServerOptions{});
}

TEST(ServerOptionsTest, Defaults) {
  ServerOptions o = MustParse({});
  EXPECT_EQ(o.mode, Mode::kServe);
  EXPECT_EQ(o.listenAddress, "127.0.0.1");
  EXPECT_EQ(o.listenPort, 2000);
  EXPECT_EQ(o.dbPath, "tarvel.db");
  EXPECT_TRUE(o.dayFile.empty());
  EXPECT_EQ(o.speed, 1u);
  EXPECT_FALSE(o.speedMax);
  EXPECT_EQ(o.startSlot, 0);
  EXPECT_EQ(o.maxClients, 4096u);
  EXPECT_EQ(o.signInTimeoutMs, 60000u);
}

TEST(ServerOptionsTest, ServingOptions) {
  ServerOptions o = MustParse({"--listen", "0.0.0.0:9000", "--db=/tmp/x.db", "--day", "data/day.csv",
                               "--speed", "60", "--start-slot", "240"});
  EXPECT_EQ(o.listenAddress, "0.0.0.0");
  EXPECT_EQ(o.listenPort, 9000);
  EXPECT_EQ(o.dbPath, "/tmp/x.db");
  EXPECT_EQ(o.dayFile, "data/day.csv");
  EXPECT_EQ(o.speed, 60u);
  EXPECT_EQ(o.startSlot, 240);

  // 4294967295 is the largest value an unsigned 32-bit seed holds; one more, 4294967296, is among
  // the refused cases below. Port 0 is accepted here.
  o = MustParse({"--seed", "4294967295", "--speed=max", "--listen=127.0.0.1:0"});
  EXPECT_EQ(o.seed, 4294967295u);
  EXPECT_TRUE(o.speedMax);
  EXPECT_EQ(o.listenPort, 0);
  EXPECT_EQ(MustParse({"--max-clients", "10000"}).maxClients, 10000u);
  EXPECT_EQ(MustParse({"--max-clients=1"}).maxClients, 1u);
  EXPECT_EQ(MustParse({}).idleTimeoutMs, 30000u);
  // The idle timeout is given in seconds and stored in milliseconds: 5 becomes 5000. Zero is
  // accepted and stays 0.
  EXPECT_EQ(MustParse({"--idle-timeout", "5"}).idleTimeoutMs, 5000u);
  EXPECT_EQ(MustParse({"--idle-timeout=0"}).idleTimeoutMs, 0u);
  // --help decides the mode even next to an unknown option that would be refused on its own.
  EXPECT_EQ(MustParse({"--listen", "1.2.3.4:5", "--help", "--bogus"}).mode, Mode::kHelp);
}

TEST(ServerOptionsTest, UserCommands) {
  // Options may follow the account and password. --referrer takes the "=value" form and --member
  // takes no value.
  ServerOptions o = MustParse({"--db", "a.db", "user", "add", "10001", "pw", "--phone", "13800000000",
                               "--referrer=42", "--member"});
  EXPECT_EQ(o.mode, Mode::kUserAdd);
  EXPECT_EQ(o.dbPath, "a.db");
  EXPECT_EQ(o.account, 10001u);
  EXPECT_EQ(o.password, "pw");
  EXPECT_EQ(o.phone, "13800000000");
  EXPECT_EQ(o.referrer, 42u);
  EXPECT_TRUE(o.member);

  // "--phone" consumes the "1" after it, so "7" and "p" are left as the account and password.
  o = MustParse({"user", "add", "--phone", "1", "7", "p"});  // options may come first
  EXPECT_EQ(o.account, 7u);
  EXPECT_EQ(o.password, "p");
  EXPECT_EQ(o.phone, "1");
  EXPECT_EQ(MustParse({"user", "list"}).mode, Mode::kUserList);
}

// Several refusals are combinations rather than bad values. Examples are serving options such as
// --max-clients, --listen or --clock given with "user list", --day given with --seed, and a wall
// clock given with --speed 60, --speed max or --start-slot.
TEST(ServerOptionsTest, RefusesBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"serve"},
      {"--listen"},
      {"--listen", "127.0.0.1"},
      {"--listen", "localhost:2000"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "127.0.0.1:-1"},
      {"--listen", "1.2.3:80"},
      {"--db", ""},
      {"--seed", "-1"},
      {"--seed", "4294967296"},
      {"--seed", "12x"},
      {"--day", "d.csv", "--seed", "3"},
      {"--speed", "0"},
      {"--speed", "60001"},
      {"--speed", "fast"},
      {"--start-slot", "241"},
      {"--start-slot", " 1"},
      {"--max-clients", "0"},
      {"--max-clients", "1000001"},
      {"--max-clients", "many"},
      {"--max-clients", "5", "user", "list"},
      {"user"},
      {"user", "remove", "1"},
      {"user", "list", "extra"},
      {"user", "add", "1"},
      {"user", "add", "0", "pw"},
      {"user", "add", "abc", "pw"},
      {"user", "add", "1", "pw", "more"},
      {"user", "add", "1", "pw", "--phone"},
      {"user", "add", "1", "pw", "--phone", "12345678901234567890"},
      {"user", "add", "1", std::string(50, 'p')},
      {"user", "add", "1", "pw", "--referrer", "x"},
      {"user", "add", "1", "pw", "--colour"},
      {"user", "add", "1", ""},
      {"user", "add", "1", "p\tw"},
      {"user", "add", "1", "pw\x7f"},
      {"user", "add", "1", "pw", "--phone", "138-0000"},
      {"user", "add", "1", "pw", "--phone", "138\n"},
      {"--idle-timeout", "-1"},
      {"--idle-timeout", "86401"},
      {"--idle-timeout", "soon"},
      {"--listen", "127.0.0.1:1", "user", "list"},
      {"--clock", "sun"},
      {"--clock", "wall", "--speed", "60"},
      {"--speed", "max", "--clock", "wall"},
      {"--clock", "wall", "--start-slot", "0"},
      {"--clock", "wall", "user", "list"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += "[" + a + "]";
    // Each argument is bracketed in the trace so empty or whitespace arguments stay visible. For
    // example, {"--db", ""} traces as "[--db][]".
    SCOPED_TRACE(joined);
    ParsedOptions p = ParseServerOptions(args);
    EXPECT_FALSE(p.options);
    EXPECT_FALSE(p.error.empty());
    EXPECT_EQ(p.error.find('\n'), std::string::npos);
  }
}

// --db passes a URL through unchanged, while --db-url accepts URLs only. --balancer may repeat and
// keeps its addresses in order, and a host name in place of an address is refused.
TEST(ServerOptionsTest, DatabaseUrlAndBalancers) {
  const std::string url = "postgresql://tarvel@/accounts?host=/run/pg";
  EXPECT_EQ(MustParse({"--db", url}).dbPath, url);
  EXPECT_EQ(MustParse({"--db-url", url, "--speed", "1"}).dbPath, url);
  ServerOptions o = MustParse({"--db-url=postgres://h/db", "user", "list"});
  EXPECT_EQ(o.mode, Mode::kUserList);
  EXPECT_EQ(o.dbPath, "postgres://h/db");
  o = MustParse({"--balancer", "10.0.0.5", "--balancer=127.0.0.1"});
  EXPECT_EQ(o.balancers, (std::vector<std::string>{"10.0.0.5", "127.0.0.1"}));
  EXPECT_FALSE(ParseServerOptions({"--balancer", "proxy.local"}).options);
  // --db-url takes URLs only.
  EXPECT_FALSE(ParseServerOptions({"--db-url", "accounts.db"}).options);
  EXPECT_FALSE(ParseServerOptions({"--db-url"}).options);
}

// The replay clock is the default. The wall clock still accepts --speed 1 and a --day file, which
// the refused cases show is not true of other speeds.
TEST(ServerOptionsTest, ClockReplaysFromTheStartUnlessWallIsAsked) {
  EXPECT_FALSE(MustParse({}).wallClock);
  EXPECT_FALSE(MustParse({"--clock", "replay", "--speed", "60", "--start-slot", "5"}).wallClock);
  ServerOptions o = MustParse({"--clock=wall", "--speed", "1", "--day", "d.csv"});
  EXPECT_TRUE(o.wallClock);
  EXPECT_EQ(o.speed, 1u);
  EXPECT_FALSE(o.speedMax);
}

}  // namespace
}  // namespace server
