// tarvel-server as a child process, driven over loopback by a raw-socket
// client: what the wiring adds to the session rules (which sessions_test
// covers on its own).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "market/day_generator.h"
#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "server/replay.h"
#include "server/sessions.h"
#include "server_process.h"
#include "wire_client.h"

namespace {

using namespace wiretest;
using namespace std::chrono_literals;

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  ASSERT_LT(text.size(), N);
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
}

// Follows one client's stream against the generated days: every record of
// every slot in order and with its value, a day's comments each once and
// never before their slot, ResClearYestoday only after a whole day, then the
// next seed's day from slot 0.
class DayFollower {
 public:
  explicit DayFollower(std::uint32_t firstSeed) : seed_(firstSeed) {}
  // Empty when `m` is in place, else what is wrong.
  std::string Take(const zazadurad::Packet& m) {
    if (m.id == protocol::ResPing::kId) {
      ++pings;
      return {};
    }
    if (m.id == protocol::ResClearYestoday::kId) {
      if (!day_ || slot_ != market::kSlotCount || comments_ != day_->comments.size())
        return "new day after slot " + std::to_string(slot_) + ", comments " + std::to_string(comments_);
      ++newDays;
      day_ = market::GenerateDay(++seed_);
      slot_ = position_ = 0;
      comments_ = 0;
      return {};
    }
    if (m.id == protocol::ResBroadcastMsg::kId) {
      const std::string text = protocol::ToUtf8(static_cast<const protocol::ResBroadcastMsg&>(m).text);
      for (const market::DayComment& c : day_ ? day_->comments : std::vector<market::DayComment>{})
        if (c.text == text && c.slot < slot_ && position_ == 0) {
          ++comments_;
          return {};
        }
      return "comment out of place at slot " + std::to_string(slot_) + ": " + text;
    }
    if (m.id != protocol::ResUpdateRecord::kId) return "unexpected message " + std::to_string(m.id);
    const auto& r = static_cast<const protocol::ResUpdateRecord&>(m);
    // The first day may be any of the first few: find it by its slot 0.
    for (std::uint32_t seed = seed_; !day_ && seed < seed_ + 30; ++seed) {
      market::Day candidate = market::GenerateDay(seed);
      if (r.index == 0 && candidate.slots[0].values[0] == r.value) {
        seed_ = seed;
        day_ = std::move(candidate);
      }
    }
    if (!day_ || slot_ >= market::kSlotCount) return "record past the day";
    const market::DaySlot& expected = day_->slots[static_cast<std::size_t>(slot_)];
    const std::optional<double>& value = expected.values[static_cast<std::size_t>(position_)];
    if (r.index != slot_ || r.hour != expected.hour || r.minute != expected.minute || !value || r.value != *value)
      return "record " + std::to_string(r.index) + " where slot " + std::to_string(slot_) + " position " +
             std::to_string(position_) + " was due";
    if (++position_ == market::kSeriesCount) {
      position_ = 0;
      ++slot_;
    }
    return {};
  }

  int newDays = 0;
  int pings = 0;

 private:
  std::uint32_t seed_;
  std::optional<market::Day> day_;
  int slot_ = 0;
  int position_ = 0;
  std::size_t comments_ = 0;
};

class ServerProcessTest : public ::testing::Test {
 protected:
  // Every server a test leaves running must stop cleanly, and no server run
  // may have reported a sanitizer finding.
  void TearDown() override {
    if (server_.Running()) {
      EXPECT_EQ(server_.Stop(), 0);
    }
    const std::string log = server_.Log();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
  }
  // Connects a new client to the running server.
  std::unique_ptr<WireClient> Client(int receiveBuffer = 0, const char* from = nullptr) {
    auto c = std::make_unique<WireClient>();
    EXPECT_TRUE(c->Connect(server_.Port(), receiveBuffer, from));
    return c;
  }
  std::unique_ptr<WireClient> ClientFrom(const char* from) { return Client(0, from); }
  static void Login(WireClient& c, std::uint32_t account, const std::string& password) {
    protocol::ReqUserLogin req;
    req.account = account;
    Put(req.password, password);
    ASSERT_TRUE(c.Send(req));
  }
  static int LoginResult(WireClient& c, std::uint32_t account, const std::string& password) {
    Login(c, account, password);
    auto res = c.Expect<protocol::ResUserLogin>();
    return res ? res->result : -1;
  }
  static void Register(WireClient& c, std::uint32_t account, std::uint32_t referrer, const std::string& password,
                       const std::string& phone = "13700000000") {
    protocol::ReqUserRegister req;
    req.account = account;
    req.referrer = referrer;
    Put(req.password, password);
    Put(req.phone, phone);
    ASSERT_TRUE(c.Send(req));
  }
  // Signs in and reads the sign-in pushes up to the promotion text.
  static void SignIn(WireClient& c, std::uint32_t account, const std::string& password) {
    ASSERT_EQ(LoginResult(c, account, password), 0);
    ASSERT_TRUE(c.Expect<protocol::ResUserData>());
    ASSERT_TRUE(c.Expect<protocol::ResPromoting>());
  }
  template <class M>
  static void SendEmpty(WireClient& c) {
    M m;
    ASSERT_TRUE(c.Send(m));
  }

  ServerProcess server_;
};

TEST_F(ServerProcessTest, SignInSendsUserDataPromotionThenTheDaySoFarInSlotOrder) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1", "--phone", "13800000000", "--member"}), 0);
  ASSERT_TRUE(server_.Start({"--seed", "4", "--start-slot", "130"}));
  auto c = Client();

  EXPECT_EQ(LoginResult(*c, 999, "pw1"), 1);
  EXPECT_EQ(LoginResult(*c, 1001, "wrong"), 2);
  EXPECT_EQ(LoginResult(*c, 1001, "pw1"), 0);
  auto data = c->Expect<protocol::ResUserData>();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->account, 1001u);
  EXPECT_STREQ(data->phone, "13800000000");
  EXPECT_EQ(data->extra, 1);
  ASSERT_TRUE(c->Expect<protocol::ResPromoting>());

  const market::Day day = market::GenerateDay(4);
  for (int slot = 0; slot <= 130; ++slot) {
    for (int series = 0; series < 8; ++series) {
      auto r = c->Expect<protocol::ResUpdateRecord>();
      ASSERT_TRUE(r) << slot << " got 0x" << std::hex << c->LastUnexpected();
      ASSERT_EQ(r->index, slot);
      EXPECT_EQ(r->hour, day.slots[slot].hour);
      EXPECT_EQ(r->minute, day.slots[slot].minute);
    }
  }
  for (const market::DayComment& comment : day.comments) {
    if (comment.slot > 130) continue;
    auto m = c->Expect<protocol::ResBroadcastMsg>();
    ASSERT_TRUE(m);
    EXPECT_EQ(protocol::ToUtf8(m->text), comment.text);
  }
  EXPECT_EQ(server_.Stop(), 0);
}

TEST_F(ServerProcessTest, RegistrationResultsNoticeToTheReferrerAndReferralRows) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start({"--start-slot", "0"}));
  auto referrer = Client();
  SignIn(*referrer, 1001, "pw1");

  auto fresh = Client();
  Register(*fresh, 2002, 1001, "pw2");
  auto registered = fresh->Expect<protocol::ResUserRegister>();
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->result, 0);
  auto notice = referrer->WaitFor<protocol::ResNewUser>();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->account, 2002u);

  struct Case {
    std::uint32_t account, referrer;
    int result;
  };
  for (const Case& k : {Case{2002, 0, 2}, Case{3003, 999, 4}}) {
    auto other = Client();
    Register(*other, k.account, k.referrer, "px");
    auto res = other->Expect<protocol::ResUserRegister>();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->result, k.result) << k.account;
  }

  // A member referred offline while the server runs earns the commission.
  ASSERT_EQ(server_.UserAdd({"4004", "pw4", "--referrer", "1001", "--member"}), 0);
  SendEmpty<protocol::ReqIntroData>(*referrer);
  auto first = referrer->WaitFor<protocol::ResIntroData>();
  auto second = referrer->Expect<protocol::ResIntroData>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->referredAccount, 2002u);
  EXPECT_EQ(first->member, 0);
  EXPECT_EQ(first->commission, 0);
  EXPECT_EQ(second->referredAccount, 4004u);
  EXPECT_EQ(second->member, 1);
  EXPECT_EQ(second->commission, 100);
  EXPECT_EQ(second->settled, 0);
  EXPECT_EQ(second->unsettled, 100);
}

TEST_F(ServerProcessTest, PasswordAndPhoneChangesHoldForTheNextLogin) {
  ASSERT_EQ(server_.UserAdd({"1001", "old", "--phone", "13800000000"}), 0);
  ASSERT_TRUE(server_.Start());
  auto c = Client();
  SignIn(*c, 1001, "old");

  protocol::ReqChangePWD wrong;
  Put(wrong.oldPassword, "nope");
  Put(wrong.newPassword, "new");
  ASSERT_TRUE(c->Send(wrong));
  auto r1 = c->WaitFor<protocol::ResChangePWD>();
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->result, 1);
  protocol::ReqChangePWD right;
  Put(right.oldPassword, "old");
  Put(right.newPassword, "new");
  ASSERT_TRUE(c->Send(right));
  auto r2 = c->Expect<protocol::ResChangePWD>();
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->result, 0);
  protocol::ReqChangePhone phone;
  Put(phone.phone, "13911112222");
  ASSERT_TRUE(c->Send(phone));
  auto r3 = c->Expect<protocol::ResChangePhone>();
  ASSERT_TRUE(r3);
  EXPECT_EQ(r3->result, 0);

  auto again = Client();
  EXPECT_EQ(LoginResult(*again, 1001, "old"), 2);
  EXPECT_EQ(LoginResult(*again, 1001, "new"), 0);
  auto data = again->Expect<protocol::ResUserData>();
  ASSERT_TRUE(data);
  EXPECT_STREQ(data->phone, "13911112222");
}

TEST_F(ServerProcessTest, SignedOutRequestsAreIgnoredAndPingsAnswered) {
  ASSERT_TRUE(server_.Start());
  auto c = Client();
  SendEmpty<protocol::ReqIntroData>(*c);
  protocol::ReqChangePhone phone;
  Put(phone.phone, "1");
  ASSERT_TRUE(c->Send(phone));
  SendEmpty<protocol::ReqPing>(*c);
  // Answers come in request order, so the ping's answer coming first shows
  // the two requests before it went unanswered.
  EXPECT_TRUE(c->Expect<protocol::ResPing>());
  EXPECT_TRUE(c->Silent(200ms));
}

TEST_F(ServerProcessTest, FifthFailedLoginIsAnsweredThenClosed) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start());
  auto c = Client();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(LoginResult(*c, 1001, "bad"), 2) << i;
  EXPECT_TRUE(c->WaitClosed());
  // The server itself goes on; the account is held for guessing addresses
  // now, so the right password comes from another one.
  auto other = ClientFrom("127.0.0.2");
  EXPECT_EQ(LoginResult(*other, 1001, "pw1"), 0);
}

TEST_F(ServerProcessTest, LiveRecordsFollowInSlotOrderThenANewDayClears) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start({"--speed", "max", "--start-slot", "200"}));
  auto c = Client();
  SignIn(*c, 1001, "pw1");
  // Day so far and live records together: every slot complete, in order, up
  // to 240, whatever the moment of the sign-in.
  int slot = 0, seen = 0;
  while (slot < 240 || seen < 8) {
    std::unique_ptr<zazadurad::Packet> m = c->Next();
    ASSERT_TRUE(m) << "stopped at slot " << slot;
    if (m->id == protocol::ResBroadcastMsg::kId) continue;
    ASSERT_EQ(m->id, protocol::ResUpdateRecord::kId) << std::hex << m->id;
    auto& r = static_cast<protocol::ResUpdateRecord&>(*m);
    if (seen == 8) {
      ++slot;
      seen = 0;
    }
    ASSERT_EQ(r.index, slot);
    ++seen;
  }
  // A sign-in after the last slot gets the day's comments behind its records,
  // so comments may still come before the new day.
  std::unique_ptr<zazadurad::Packet> m = c->Next();
  while (m && m->id == protocol::ResBroadcastMsg::kId) m = c->Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, protocol::ResClearYestoday::kId);
  auto first = c->WaitFor<protocol::ResUpdateRecord>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->index, 0);
}

TEST_F(ServerProcessTest, OnTheWallClockASignInHasTheSlotsOfTodayUpToTheCurrentMinute) {
  // Whatever the time the test runs at: the slots due by the local time
  // before the start and after the sign-in bound what the day so far holds.
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  const market::Day day = market::GenerateDay(1);
  const auto dueNow = [&] {
    return server::Replay::DueThrough(day, server::Replay::LocalWallMinute(std::time(nullptr)).minuteOfDay);
  };
  const int before = dueNow();
  ASSERT_TRUE(server_.Start({"--clock", "wall"}));
  auto c = Client();
  SignIn(*c, 1001, "pw1");
  SendEmpty<protocol::ReqPing>(*c);
  int last = -1, records = 0;
  for (;;) {
    std::unique_ptr<zazadurad::Packet> m = c->Next();
    ASSERT_TRUE(m);
    if (m->id == protocol::ResPing::kId) break;
    if (m->id != protocol::ResUpdateRecord::kId) continue;
    auto& r = static_cast<protocol::ResUpdateRecord&>(*m);
    ASSERT_EQ(r.index, records / 8);
    last = r.index;
    ++records;
  }
  const int after = dueNow();
  // A day of another date (the test ran over midnight) is not checked.
  if (after < before) GTEST_SKIP() << "the date changed during the test";
  EXPECT_GE(last, before);
  EXPECT_LE(last, after);
  EXPECT_EQ(records % 8, 0);
  EXPECT_NE(server_.Log().find("按本地时间推送"), std::string::npos) << server_.Log();
}

TEST_F(ServerProcessTest, EachClientGetsEveryDayWholeAndInOrderWhateverItsSignInMoment) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_EQ(server_.UserAdd({"1002", "pw2"}), 0);
  ASSERT_TRUE(server_.Start({"--speed", "max", "--seed", "7", "--start-slot", "120"}));
  // Two clients that sign in at different moments of the day (the replay runs
  // as fast as they read), and whose send ciphers have moved on differently
  // (a failed login, a ping) when the same pushes reach them.
  auto early = Client();
  SignIn(*early, 1001, "pw1");
  auto late = Client();
  EXPECT_EQ(LoginResult(*late, 1002, "wrong"), 2);
  ASSERT_TRUE(early->WaitFor<protocol::ResUpdateRecord>());
  SendEmpty<protocol::ReqPing>(*late);
  ASSERT_TRUE(late->Expect<protocol::ResPing>());
  SignIn(*late, 1002, "pw2");
  SendEmpty<protocol::ReqPing>(*late);

  // The day so far, then live slots, then whole days: every record in order
  // with its value, for both. The early client's first record was taken
  // above, so it is followed from its first new day on.
  DayFollower earlyDays(7);
  DayFollower lateDays(7);
  bool earlyFollowing = false;
  while (earlyDays.newDays < 2 || lateDays.newDays < 2) {
    std::unique_ptr<zazadurad::Packet> m = early->Next();
    ASSERT_TRUE(m);
    if (earlyFollowing) {
      ASSERT_EQ(earlyDays.Take(*m), "") << "early client";
    } else {
      earlyFollowing = m->id == protocol::ResClearYestoday::kId;
    }
    m = late->Next();
    ASSERT_TRUE(m);
    ASSERT_EQ(lateDays.Take(*m), "") << "late client";
  }
  EXPECT_EQ(lateDays.pings, 1);
}

TEST_F(ServerProcessTest, ConsoleCommandsReachSignedInClientsAndStopTheServer) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start());
  auto c = Client();
  SignIn(*c, 1001, "pw1");

  server_.Command("say 10:31 大盘走强");
  auto said = c->WaitFor<protocol::ResBroadcastMsg>();
  ASSERT_TRUE(said);
  EXPECT_EQ(std::string(said->text), protocol::FromUtf8("10:31 大盘走强"));
  server_.Command("promote 新的推广语");
  auto promoted = c->WaitFor<protocol::ResPromoting>();
  ASSERT_TRUE(promoted);
  EXPECT_EQ(std::string(promoted->text), protocol::FromUtf8("新的推广语"));
  server_.Command("newday");
  EXPECT_TRUE(c->WaitFor<protocol::ResClearYestoday>());
  server_.Command("users");
  // The command's own lines: the sign-in log line names the account too.
  EXPECT_TRUE(server_.WaitForLog("已登录用户 1 个"));
  EXPECT_TRUE(server_.WaitForLog("帐号 1001\t127.0.0.1:"));
  server_.Command("stop");
  EXPECT_EQ(server_.Stop(0), 0);
  EXPECT_TRUE(c->WaitClosed());
}

TEST_F(ServerProcessTest, AccountsSurviveARestartAndNoPlainPasswordIsStored) {
  const std::string password = "Plain-Text-Pw-7x";
  ASSERT_TRUE(server_.Start());
  {
    auto c = Client();
    Register(*c, 5005, 0, password);
    auto res = c->Expect<protocol::ResUserRegister>();
    ASSERT_TRUE(res);
    ASSERT_EQ(res->result, 0);
  }
  ASSERT_EQ(server_.Stop(), 0);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string bytes = ReadFile(server_.Db().string() + suffix);
    EXPECT_EQ(bytes.find(password), std::string::npos) << suffix;
  }
  ASSERT_TRUE(server_.Start());
  auto c = Client();
  EXPECT_EQ(LoginResult(*c, 5005, password), 0);
}

TEST_F(ServerProcessTest, ClientThatDoesNotReadIsCutOffAtTheOutputBound) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start());
  // 100 referred accounts make each 8-byte ReqIntroData cost 2.9 KB of answers.
  for (std::uint32_t a = 0; a < 100; ++a) {
    auto registrar = Client();  // a connection registers a few accounts at most
    Register(*registrar, 20000 + a, 1001, "p");
    ASSERT_TRUE(registrar->WaitFor<protocol::ResUserRegister>());
  }
  auto watcher = Client();
  SignIn(*watcher, 1001, "pw1");
  auto slow = Client(4096);
  SignIn(*slow, 1001, "pw1");

  // Ten megabytes of answers: past the bound even after the kernel's own
  // socket buffers have taken their share.
  for (int i = 0; i < 4000; ++i) SendEmpty<protocol::ReqIntroData>(*slow);
  EXPECT_TRUE(server_.WaitForLog("待发数据超过"));
  EXPECT_TRUE(slow->WaitClosed());

  SendEmpty<protocol::ReqPing>(*watcher);
  EXPECT_TRUE(watcher->WaitFor<protocol::ResPing>());
}

TEST_F(ServerProcessTest, BrokenFrameClosesOnlyThatConnection) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start({"--speed", "6000"}));
  auto good = Client();
  SignIn(*good, 1001, "pw1");
  auto bad = Client();
  SignIn(*bad, 1001, "pw1");

  const std::uint8_t garbage[] = {0x12, 0x34, 0x00, 0x08, 0x20, 0x19, 0x00, 0x00};
  ASSERT_TRUE(bad->SendRaw(garbage, sizeof garbage));
  EXPECT_TRUE(bad->WaitClosed());

  // The other stream stays decodable and in order, and answers.
  int last = -1;
  for (int i = 0; i < 80; ++i) {
    auto r = good->WaitFor<protocol::ResUpdateRecord>();
    ASSERT_TRUE(r);
    if (r->index == 0 && last > 0) last = -1;  // a day turned meanwhile
    EXPECT_GE(static_cast<int>(r->index), last);
    last = r->index;
  }
  SendEmpty<protocol::ReqPing>(*good);
  EXPECT_TRUE(good->WaitFor<protocol::ResPing>());
}

TEST_F(ServerProcessTest, KeepsServingWithStandardInputAtEndAndStopsOnSigint) {
  ASSERT_TRUE(server_.Start({}, /*stdinAtEnd=*/true));
  EXPECT_TRUE(server_.WaitForLog("标准输入已关闭"));
  auto c = Client();
  SendEmpty<protocol::ReqPing>(*c);
  EXPECT_TRUE(c->Expect<protocol::ResPing>());
  EXPECT_EQ(server_.Stop(SIGINT), 0);
  const std::string log = server_.Log();
  EXPECT_NE(log.find("收到停止信号"), std::string::npos);
  EXPECT_NE(log.find("正在关闭服务器"), std::string::npos);
}

TEST_F(ServerProcessTest, PipelinedLoginsDoNotHoldUpAnotherClientsPing) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  // The real hashing limits: every check takes a noticeable while, so the
  // order below does not hang on scheduling luck.
  server_.SetEnv("TARVEL_SERVER_FAST_HASH", "0");
  ASSERT_TRUE(server_.Start());
  auto other = Client();
  SendEmpty<protocol::ReqPing>(*other);
  ASSERT_TRUE(other->Expect<protocol::ResPing>());

  // Every login is checked in turn, one at a time per connection, off the
  // thread that answers the other client.
  constexpr int kLogins = 30;
  auto busy = Client();
  for (int i = 0; i < kLogins; ++i) Login(*busy, 1001, "pw1");
  SendEmpty<protocol::ReqPing>(*other);
  ASSERT_TRUE(other->Expect<protocol::ResPing>());

  int answered = 0;
  while (std::unique_ptr<zazadurad::Packet> m = busy->Next(std::chrono::milliseconds(1)))
    answered += m->id == protocol::ResUserLogin::kId;
  EXPECT_LT(answered, kLogins);
  while (answered < kLogins) {
    auto res = busy->WaitFor<protocol::ResUserLogin>();
    ASSERT_TRUE(res) << answered;
    EXPECT_EQ(res->result, 0);
    ++answered;
  }
}

TEST_F(ServerProcessTest, ConnectionsOverTheCapAreClosedAtOnce) {
  ASSERT_TRUE(server_.Start({"--max-clients", "2"}));
  auto first = Client();
  auto second = Client();
  for (WireClient* c : {first.get(), second.get()}) {
    SendEmpty<protocol::ReqPing>(*c);
    ASSERT_TRUE(c->Expect<protocol::ResPing>());
  }
  auto third = Client();  // never sends a byte
  EXPECT_TRUE(third->WaitClosed());
  EXPECT_TRUE(server_.WaitForLog("连接数已达上限 2"));

  first->Disconnect();
  // The freed place is taken again (the close may still be on its way).
  bool admitted = false;
  for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
    auto again = Client();
    SendEmpty<protocol::ReqPing>(*again);
    admitted = again->Expect<protocol::ResPing>(std::chrono::seconds(2)) != nullptr;
  }
  EXPECT_TRUE(admitted);
}

TEST_F(ServerProcessTest, ConnectionThatDoesNotSignInIsClosed) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  // Long enough for the member to sign in on a loaded machine, short enough
  // to keep the test quick.
  server_.SetEnv("TARVEL_SERVER_SIGNIN_TIMEOUT_MS", "2000");
  ASSERT_TRUE(server_.Start());
  auto member = Client();
  SignIn(*member, 1001, "pw1");
  auto idle = Client();
  auto pinging = Client();
  SendEmpty<protocol::ReqPing>(*pinging);  // pings alone do not keep it
  EXPECT_TRUE(idle->WaitClosed());
  EXPECT_TRUE(pinging->WaitClosed());
  EXPECT_TRUE(server_.WaitForLog("毫秒内未登录，断开"));
  SendEmpty<protocol::ReqPing>(*member);
  EXPECT_TRUE(member->WaitFor<protocol::ResPing>());
}

TEST_F(ServerProcessTest, LastAnswerArrivesWhileTheClientKeepsSending) {
  ASSERT_EQ(server_.UserAdd({"1001", "pw1"}), 0);
  ASSERT_TRUE(server_.Start({"--start-slot", "240"}));
  // A small receive window keeps most of the day so far in the server's
  // socket when it decides to close; the pings keep arriving meanwhile. A
  // close with unread input would reset the connection and drop that output.
  auto c = Client(4096);
  SignIn(*c, 1001, "pw1");
  protocol::ReqChangePWD wrong;
  Put(wrong.oldPassword, "guess");
  Put(wrong.newPassword, "new");
  for (int i = 0; i < server::Sessions::kMaxFailedPasswords; ++i) ASSERT_TRUE(c->Send(wrong));

  int records = 0, answers = 0;
  const auto guard = Clock::now() + kGuard;
  while (!c->Closed() && Clock::now() < guard) {
    protocol::ReqPing ping;
    c->Send(ping);  // fails once the server is gone; that is fine
    std::unique_ptr<zazadurad::Packet> m = c->Next(std::chrono::milliseconds(2));
    if (!m) continue;
    records += m->id == protocol::ResUpdateRecord::kId;
    if (m->id == protocol::ResChangePWD::kId) {
      EXPECT_EQ(static_cast<protocol::ResChangePWD&>(*m).result, 1);
      ++answers;
    }
  }
  EXPECT_EQ(records, 241 * 8);
  EXPECT_EQ(answers, server::Sessions::kMaxFailedPasswords) << server_.Log();
  EXPECT_TRUE(c->Closed());
}

}  // namespace
