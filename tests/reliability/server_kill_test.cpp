// The server killed with SIGKILL while it registers accounts and changes
// passwords, then started again on the same database: every change it
// acknowledged is there. The client registers an account on a fresh
// connection and changes its password twice; each round the kill lands a
// random number of operations in, up to 4 ms after a request went out, so it
// falls before, during or after that operation's commit. An operation whose answer never came may or may not have happened;
// the account then holds exactly one of the two passwords.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "protocol/messages.h"
#include "server_process.h"
#include "wire_client.h"

namespace {

using namespace wiretest;

constexpr int kRounds = 8;
constexpr int kOperationsPerAccount = 3;  // register, then two password changes

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  ASSERT_LT(text.size(), N);
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
}

// What the test knows of one account.
struct Account {
  std::uint32_t number = 0;
  bool registered = false;  // acknowledged
  std::string password;     // the acknowledged one (or the one registered with)
  std::string pending;      // a registration or change sent but not answered
};

class ServerKill : public ::testing::Test {
 protected:
  // A login on a connection of its own; the result, or -1 without an answer.
  int LoginResult(std::uint32_t number, const std::string& password) {
    WireClient c;
    if (!c.Connect(server_.Port())) return -1;
    protocol::ReqUserLogin req;
    req.account = number;
    Put(req.password, password);
    if (!c.Send(req)) return -1;
    auto res = c.Expect<protocol::ResUserLogin>();
    return res ? res->result : -1;
  }

  // Every acknowledged change is there; an unanswered one either happened or
  // did not, and the model takes on what the database says.
  void Verify() {
    for (Account& a : accounts_) {
      SCOPED_TRACE("account " + std::to_string(a.number));
      if (!a.registered) {
        // Only sent: the account exists with that password, or not at all.
        const int result = LoginResult(a.number, a.pending);
        ASSERT_TRUE(result == 0 || result == 1) << result;
        a.registered = result == 0;
        ++(a.registered ? unansweredDone_ : unansweredLost_);
        a.password = a.pending;
      } else if (!a.pending.empty()) {
        const int withNew = LoginResult(a.number, a.pending);
        const int withOld = LoginResult(a.number, a.password);
        ASSERT_TRUE((withNew == 0) != (withOld == 0)) << "new " << withNew << ", old " << withOld;
        if (withNew == 0) a.password = a.pending;
        ++(withNew == 0 ? unansweredDone_ : unansweredLost_);
      } else {
        ASSERT_EQ(LoginResult(a.number, a.password), 0);
      }
      a.pending.clear();
    }
  }

  ServerProcess server_;
  std::vector<Account> accounts_;
  int unansweredDone_ = 0;  // killed after the commit, before the answer went out
  int unansweredLost_ = 0;  // killed before the commit
};

TEST_F(ServerKill, AcknowledgedRegistrationsAndPasswordChangesSurviveAKill) {
  std::mt19937 random(151213);  // fixed: a failure can be replayed
  std::uniform_int_distribution<int> operationsBeforeKill(0, 2 * kOperationsPerAccount);
  std::uniform_int_distribution<int> killDelayMicros(0, 4000);
  std::uint32_t nextNumber = 700001;
  int acknowledged = 0;
  int unanswered = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(server_.Start()) << server_.Log();
    ASSERT_NO_FATAL_FAILURE(Verify());

    const int killAt = operationsBeforeKill(random);
    std::unique_ptr<WireClient> c;
    for (int op = 0;; ++op) {
      const bool last = op == killAt;
      if (op % kOperationsPerAccount == 0) {
        c = std::make_unique<WireClient>();
        ASSERT_TRUE(c->Connect(server_.Port()));
        Account a;
        a.number = nextNumber++;
        a.pending = "pw" + std::to_string(a.number) + "-0";
        protocol::ReqUserRegister req;
        req.account = a.number;
        Put(req.password, a.pending);
        Put(req.phone, "13700000000");
        accounts_.push_back(a);
        ASSERT_TRUE(c->Send(req));
      } else {
        Account& a = accounts_.back();
        a.pending = "pw" + std::to_string(a.number) + "-" + std::to_string(op % kOperationsPerAccount);
        protocol::ReqChangePWD req;
        Put(req.oldPassword, a.password);
        Put(req.newPassword, a.pending);
        ASSERT_TRUE(c->Send(req));
      }
      if (last) {
        ::usleep(static_cast<useconds_t>(killDelayMicros(random)));
        server_.Stop(SIGKILL);
      }

      Account& a = accounts_.back();
      const bool registering = !a.registered;
      std::uint8_t result = 255;
      if (registering) {
        if (auto res = c->WaitFor<protocol::ResUserRegister>()) result = res->result;
      } else {
        if (auto res = c->WaitFor<protocol::ResChangePWD>()) result = res->result;
      }
      if (result == 255) {
        ASSERT_TRUE(last) << "no answer while the server ran";
        ++unanswered;
        break;
      }
      ASSERT_EQ(result, 0);
      ++acknowledged;
      a.registered = true;
      a.password = a.pending;
      a.pending.clear();
      if (last) break;
    }
  }
  ASSERT_TRUE(server_.Start()) << server_.Log();
  ASSERT_NO_FATAL_FAILURE(Verify());
  EXPECT_EQ(server_.Stop(SIGTERM), 0);
  std::cout << kRounds << " kills: " << acknowledged << " acknowledged operations kept; " << unanswered
            << " killed before their answer, of which " << unansweredDone_ << " had been stored and "
            << unansweredLost_ << " not\n";
}

}  // namespace
