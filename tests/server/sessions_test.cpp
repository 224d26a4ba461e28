#include "server/sessions.h"

#include <gtest/gtest.h>

#include <cstring>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "zazadurad/log_mgr.h"
#include "zazadurad/packet_stream.h"
#include "support/log_capture.h"

namespace server {
namespace {

using zazadurad::Packet;
using zazadurad::PacketStream;

// Records what Sessions sends, as the client would receive it: every message
// is encoded into a frame and decoded into a fresh object of its id.
class RecordingOutput : public ISessionOutput {
 public:
  struct Sent {
    ConnectionId to;
    std::unique_ptr<Packet> message;
  };

  void Send(ConnectionId to, Packet& message) override {
    std::uint8_t frame[Packet::kMaxFrame];
    PacketStream out(frame, sizeof frame);
    message.Serialize(out, false);
    message.Finalize(out);
    std::unique_ptr<Packet> copy(zazadurad::PacketCreator::Instance().CreatePacket(message.id));
    ASSERT_TRUE(copy) << message.id;
    PacketStream in = PacketStream::Borrowing(frame, out.end);
    copy->Serialize(in, true);
    sent.push_back({to, std::move(copy)});
  }
  void Close(ConnectionId connection) override { closed.push_back(connection); }
  // Counts the pieces, then takes them apart as the default does.
  void SendFrames(ConnectionId to, const zazadurad::EncodedFrames& frames) override {
    ++pieces[to];
    ISessionOutput::SendFrames(to, frames);
  }
  void HoldInput(ConnectionId connection, bool hold) override { holds.emplace_back(connection, hold); }

  // Messages to one connection, taken off the record.
  std::vector<std::unique_ptr<Packet>> TakeFor(ConnectionId to) {
    std::vector<std::unique_ptr<Packet>> mine;
    std::vector<Sent> rest;
    for (Sent& s : sent) {
      if (s.to == to) {
        mine.push_back(std::move(s.message));
      } else {
        rest.push_back(std::move(s));
      }
    }
    sent = std::move(rest);
    return mine;
  }

  std::vector<Sent> sent;
  std::vector<ConnectionId> closed;
  std::map<ConnectionId, int> pieces;  // SendFrames calls per connection
  std::vector<std::pair<ConnectionId, bool>> holds;
};

// Holds password work until the test lets it run, as a busy pool would; asks
// `wanted` when a job's turn comes, and refuses every job while `refuse` is set.
class DeferredWork : public IWorkRunner {
 public:
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
    std::function<bool()> wanted;
  };
  using IWorkRunner::Run;
  bool Run(std::function<void()> work, std::function<void()> done, std::function<bool()> wanted) override {
    if (refuse) return false;
    jobs.push_back({std::move(work), std::move(done), std::move(wanted)});
    return true;
  }
  // Runs every held job and its completion, oldest first, including jobs the
  // completions start.
  void RunAll() {
    while (!jobs.empty()) RunOne();
  }
  // Runs the oldest held job and its completion.
  void RunOne() {
    Job job = std::move(jobs.front());
    jobs.pop_front();
    if (!job.wanted || job.wanted()) {
      job.work();
    } else {
      ++skipped;
    }
    job.done();
  }
  std::deque<Job> jobs;
  int skipped = 0;
  bool refuse = false;
};

class FakeDay : public IDayFeed {
 public:
  std::vector<DayRecord> RecordsSoFar() const override { return records; }
  std::vector<std::string> CommentsSoFar() const override { return comments; }
  std::vector<DayRecord> records;
  std::vector<std::string> comments;
};

template <class M>
M& As(const std::unique_ptr<Packet>& p) {
  M* m = dynamic_cast<M*>(p.get());
  EXPECT_NE(m, nullptr) << "got message 0x" << std::hex << (p ? p->id : 0);
  static M empty;
  return m ? *m : empty;
}

std::vector<std::uint16_t> Ids(const std::vector<std::unique_ptr<Packet>>& messages) {
  std::vector<std::uint16_t> ids;
  for (const auto& m : messages) ids.push_back(m->id);
  return ids;
}

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  ASSERT_LT(text.size(), N);
  std::copy(text.begin(), text.end(), field);
  field[text.size()] = '\0';
}

// Accounts: 100 (password "pw", phone 13800000000) referred 200 ("pw2").
class SessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.Open(":memory:"));
    ASSERT_EQ(store_.Register(100, "pw", "13800000000", 0), RegisterResult::kOk);
    ASSERT_EQ(store_.Register(200, "pw2", "13900000000", 100, /*member=*/true), RegisterResult::kOk);
  }

  void Login(ConnectionId c, std::uint32_t account, const std::string& password) {
    protocol::ReqUserLogin req;
    req.account = account;
    Put(req.password, password);
    Request(c, req);
  }
  // Logs in and discards the answers.
  void SignedIn(ConnectionId c, std::uint32_t account, const std::string& password) {
    Login(c, account, password);
    ASSERT_TRUE(sessions_.IsSignedIn(c));
    out_.TakeFor(c);
  }
  void Register(ConnectionId c, std::uint32_t account, std::uint32_t referrer, const std::string& password = "np",
                const std::string& phone = "13700000000") {
    protocol::ReqUserRegister req;
    req.account = account;
    req.referrer = referrer;
    Put(req.password, password);
    Put(req.phone, phone);
    Request(c, req);
  }
  void ChangePassword(ConnectionId c, const std::string& oldPassword, const std::string& newPassword) {
    protocol::ReqChangePWD req;
    Put(req.oldPassword, oldPassword);
    Put(req.newPassword, newPassword);
    Request(c, req);
  }
  void ChangePhone(ConnectionId c, const std::string& phone) {
    protocol::ReqChangePhone req;
    Put(req.phone, phone);
    Request(c, req);
  }
  template <class M>
  void Send(ConnectionId c) {
    M req;
    Request(c, req);
  }
  // Hands a request over and lets its password work, if any, finish.
  void Request(ConnectionId c, Packet& request) {
    sessions_.OnRequest(c, request);
    work_.RunAll();
  }
  // The single answer to a request that has one.
  template <class M>
  M& Only(ConnectionId c) {
    taken_ = out_.TakeFor(c);
    EXPECT_EQ(taken_.size(), 1u);
    if (taken_.empty()) taken_.emplace_back(M::CreatePacket());
    return As<M>(taken_.front());
  }

  AccountStore store_{AccountStore::HashLimits::Minimal(), [] { return 1700000000u; }};
  FakeDay day_;
  RecordingOutput out_;
  DeferredWork work_;
  Sessions sessions_{store_, day_, out_, work_};
  std::vector<std::unique_ptr<Packet>> taken_;
};

TEST_F(SessionsTest, LoginResults) {
  struct Case {
    std::uint32_t account;
    const char* password;
    std::uint8_t result;
  } cases[] = {{100, "pw", 0}, {100, "PW", 2}, {100, "", 2}, {999, "pw", 1}};
  ConnectionId c = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.account) + "/" + k.password);
    sessions_.OnConnected(++c);
    Login(c, k.account, k.password);
    std::vector<std::unique_ptr<Packet>> got = out_.TakeFor(c);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(As<protocol::ResUserLogin>(got[0]).result, k.result);
    EXPECT_EQ(sessions_.IsSignedIn(c), k.result == 0);
    EXPECT_EQ(sessions_.AccountOf(c), k.result == 0 ? k.account : 0u);
    if (k.result != 0) {
      EXPECT_EQ(got.size(), 1u);
    }
  }
  EXPECT_TRUE(out_.closed.empty());
}

TEST_F(SessionsTest, SignInSendsUserDataPromotionAndTheDaySoFar) {
  for (std::uint16_t slot = 0; slot < 2; ++slot)
    for (int s = 0; s < protocol::kSeriesCodeCount; ++s)
      day_.records.push_back({protocol::kSeriesCodes[s], slot, 9, static_cast<std::uint8_t>(30 + slot), s + slot / 2.0});
  day_.comments = {"开盘偏强", "plain"};
  sessions_.SetPromotion("推荐我：100");

  Login(1, 200, "pw2");
  std::vector<std::unique_ptr<Packet>> got = out_.TakeFor(1);
  ASSERT_EQ(got.size(), 1u + 1 + 1 + 16 + 2);
  EXPECT_EQ(As<protocol::ResUserLogin>(got[0]).result, 0);

  auto& user = As<protocol::ResUserData>(got[1]);
  EXPECT_EQ(user.account, 200u);
  EXPECT_EQ(user.referrer, 100u);
  EXPECT_STREQ(user.phone, "13900000000");
  EXPECT_EQ(user.registeredAt, 1700000000u);
  EXPECT_EQ(user.extra, 1);  // member

  EXPECT_EQ(protocol::ToUtf8(As<protocol::ResPromoting>(got[2]).text), "推荐我：100");
  for (std::size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    auto& r = As<protocol::ResUpdateRecord>(got[3 + i]);
    EXPECT_EQ(r.series, i % 8);
    EXPECT_EQ(r.index, i / 8);
    EXPECT_EQ(r.hour, 9);
    EXPECT_EQ(r.minute, 30 + i / 8);
    EXPECT_EQ(r.value, static_cast<double>(i % 8) + static_cast<double>(i / 8) / 2.0);
  }
  EXPECT_EQ(protocol::ToUtf8(As<protocol::ResBroadcastMsg>(got[19]).text), "开盘偏强");
  EXPECT_STREQ(As<protocol::ResBroadcastMsg>(got[20]).text, "plain");

  // Signing in again on the same connection does not repeat the day.
  Login(1, 100, "pw");
  EXPECT_EQ(Ids(out_.TakeFor(1)), (std::vector<std::uint16_t>{protocol::ResUserLogin::kId, protocol::ResUserData::kId,
                                                              protocol::ResPromoting::kId}));
  EXPECT_EQ(sessions_.AccountOf(1), 100u);
}

TEST_F(SessionsTest, RegisterResultsAndNoticeToSignedInReferrer) {
  SignedIn(1, 100, "pw");  // the referrer
  SignedIn(2, 100, "pw");  // the referrer again, elsewhere
  SignedIn(3, 200, "pw2");
  sessions_.OnConnected(4);  // signed out

  Register(5, 300, 100);
  std::vector<std::unique_ptr<Packet>> got = out_.TakeFor(5);
  ASSERT_EQ(got.size(), 3u);  // result, user data, promotion (the day is empty)
  EXPECT_EQ(As<protocol::ResUserRegister>(got[0]).result, 0);
  EXPECT_EQ(As<protocol::ResUserData>(got[1]).account, 300u);
  EXPECT_EQ(sessions_.AccountOf(5), 300u);
  for (ConnectionId referrer : {1, 2}) EXPECT_EQ(Only<protocol::ResNewUser>(referrer).account, 300u);
  EXPECT_TRUE(out_.sent.empty());  // nothing for 3 and 4

  struct Case {
    std::uint32_t account, referrer;
    std::uint8_t result;
  } refusals[] = {{300, 0, 2}, {100, 0, 2}, {400, 999, 4}};
  for (const Case& k : refusals) {
    SCOPED_TRACE(k.account);
    Register(6, k.account, k.referrer);
    EXPECT_EQ(Only<protocol::ResUserRegister>(6).result, k.result);
    EXPECT_FALSE(sessions_.IsSignedIn(6));
  }
  Register(7, 400, 0);  // no referrer: nobody is told
  EXPECT_EQ(out_.TakeFor(7).size(), 3u);
  EXPECT_TRUE(out_.sent.empty());
}

TEST_F(SessionsTest, ChangePassword) {
  SignedIn(1, 100, "pw");
  ChangePassword(1, "nope", "new");
  EXPECT_EQ(Only<protocol::ResChangePWD>(1).result, 1);
  ChangePassword(1, "pw", "new");
  EXPECT_EQ(Only<protocol::ResChangePWD>(1).result, 0);
  Login(2, 100, "pw");
  EXPECT_EQ(Only<protocol::ResUserLogin>(2).result, 2);
  Login(3, 100, "new");
  EXPECT_EQ(As<protocol::ResUserLogin>(out_.TakeFor(3).at(0)).result, 0);
}

// Phone numbers are digits only; passwords are not empty and hold no control
// character or NUL. Refusals use the result codes the client knows.
TEST_F(SessionsTest, InputRules) {
  enum Kind { kLogin, kRegister, kCurrentPassword, kNewPassword, kPhone };
  struct Case {
    Kind kind;
    std::string text;
    std::uint8_t result;
  };
  const std::string nul("pw\0xyz", 6);  // "pw" and more after a NUL
  const Case cases[] = {
      {kLogin, "pw", 0},          {kLogin, "", 2},          {kLogin, nul, 2},
      {kLogin, "p\tw", 2},        {kRegister, "np", 0},     {kRegister, "", 1},
      {kRegister, "n\np", 1},      {kRegister, nul, 1},      {kCurrentPassword, "", 1},
      {kCurrentPassword, nul, 1}, {kNewPassword, "", 2},    {kNewPassword, "a\x7f", 2},
      {kNewPassword, nul, 2},     {kNewPassword, "ok", 0},  {kPhone, "13612345678", 0},
      {kPhone, "", 0},            {kPhone, "136-1234", 1},  {kPhone, "1361234\t", 1},
      {kPhone, std::string("136\0" "99", 6), 1},
  };
  std::uint32_t nextAccount = 600;
  ConnectionId c = 10;
  std::string current = "pw";
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.kind) + "/" + k.text);
    // A fresh address per case: failures of one case must not hold the next.
    ++c;
    sessions_.OnConnected(c, "10.0.0." + std::to_string(c));
    switch (k.kind) {
      case kLogin:
        Login(c, 100, k.text);
        EXPECT_EQ(As<protocol::ResUserLogin>(out_.TakeFor(c).at(0)).result, k.result);
        break;
      case kRegister: {
        protocol::ReqUserRegister req;
        req.account = ++nextAccount;
        std::memcpy(req.password, k.text.data(), k.text.size());
        Put(req.phone, "13700000000");
        Request(c, req);
        EXPECT_EQ(As<protocol::ResUserRegister>(out_.TakeFor(c).at(0)).result, k.result);
        break;
      }
      case kCurrentPassword:
      case kNewPassword: {
        SignedIn(c, 100, current);
        protocol::ReqChangePWD req;
        const std::string& old = k.kind == kCurrentPassword ? k.text : current;
        const std::string& fresh = k.kind == kNewPassword ? k.text : std::string("other");
        std::memcpy(req.oldPassword, old.data(), old.size());
        std::memcpy(req.newPassword, fresh.data(), fresh.size());
        Request(c, req);
        EXPECT_EQ(Only<protocol::ResChangePWD>(c).result, k.result);
        if (k.result == 0) current = fresh;
        break;
      }
      case kPhone: {
        SignedIn(c, 100, current);
        protocol::ReqChangePhone req;
        std::memcpy(req.phone, k.text.data(), k.text.size());
        Request(c, req);
        EXPECT_EQ(Only<protocol::ResChangePhone>(c).result, k.result);
        break;
      }
    }
  }
  // Nothing refused reached the store.
  std::vector<AccountRecord> users = store_.ListUsers();
  EXPECT_EQ(users.size(), 3u);  // 100, 200 and the one valid registration
  EXPECT_EQ(store_.UserData(100)->phone, "");
  EXPECT_EQ(store_.CheckLogin(100, "ok"), LoginResult::kOk);
}

TEST_F(SessionsTest, PasswordsAreCodePageTextOnTheWire) {
  // The offline tool stores UTF-8; the client sends GBK.
  ASSERT_EQ(store_.Register(500, "密码", "", 0), RegisterResult::kOk);
  Login(1, 500, protocol::FromUtf8("密码"));
  EXPECT_EQ(As<protocol::ResUserLogin>(out_.TakeFor(1).at(0)).result, 0);
  Login(2, 500, "密码");  // the same text in UTF-8 is another password
  EXPECT_EQ(Only<protocol::ResUserLogin>(2).result, 2);
}

TEST_F(SessionsTest, ChangedPhoneShowsInNextUserData) {
  SignedIn(1, 100, "pw");
  ChangePhone(1, "13612345678");
  EXPECT_EQ(Only<protocol::ResChangePhone>(1).result, 0);
  Login(2, 100, "pw");
  std::vector<std::unique_ptr<Packet>> got = out_.TakeFor(2);
  ASSERT_GE(got.size(), 2u);
  EXPECT_STREQ(As<protocol::ResUserData>(got[1]).phone, "13612345678");
}

TEST_F(SessionsTest, IntroDataOneMessagePerReferredUser) {
  ASSERT_EQ(store_.Register(150, "x", "", 100), RegisterResult::kOk);
  SignedIn(1, 100, "pw");
  Send<protocol::ReqIntroData>(1);
  std::vector<std::unique_ptr<Packet>> got = out_.TakeFor(1);
  ASSERT_EQ(got.size(), 2u);
  auto& first = As<protocol::ResIntroData>(got[0]);
  EXPECT_EQ(first.referredAccount, 150u);
  EXPECT_EQ(first.member, 0);
  EXPECT_EQ(first.commission, 0);
  auto& second = As<protocol::ResIntroData>(got[1]);
  EXPECT_EQ(second.referredAccount, 200u);
  EXPECT_EQ(second.timeStamp, 1700000000u);
  EXPECT_EQ(second.member, 1);
  EXPECT_EQ(second.commission, AccountStore::kMemberCommission);
  EXPECT_EQ(second.settled, 0);
  EXPECT_EQ(second.unsettled, AccountStore::kMemberCommission);

  SignedIn(2, 200, "pw2");  // referred nobody: no answer at all
  Send<protocol::ReqIntroData>(2);
  EXPECT_TRUE(out_.TakeFor(2).empty());
}

TEST_F(SessionsTest, PingIsAnsweredSignedOutAndIn) {
  Send<protocol::ReqPing>(1);
  Only<protocol::ResPing>(1);
  SignedIn(1, 100, "pw");
  Send<protocol::ReqPing>(1);
  Only<protocol::ResPing>(1);
}

TEST_F(SessionsTest, PushesReachSignedInConnectionsOnly) {
  SignedIn(1, 100, "pw");
  sessions_.OnConnected(2);
  sessions_.PushRecord({SeriesCode::kFuturesStrength, 240, 15, 0, -1.25});
  sessions_.PushComment("收盘");
  sessions_.PushNewDay();
  std::vector<std::unique_ptr<Packet>> got = out_.TakeFor(1);
  ASSERT_EQ(got.size(), 3u);
  auto& r = As<protocol::ResUpdateRecord>(got[0]);
  EXPECT_EQ(r.series, 7);
  EXPECT_EQ(r.index, 240);
  EXPECT_EQ(r.value, -1.25);
  EXPECT_EQ(protocol::ToUtf8(As<protocol::ResBroadcastMsg>(got[1]).text), "收盘");
  EXPECT_EQ(got[2]->id, protocol::ResClearYestoday::kId);
  EXPECT_TRUE(out_.sent.empty());
}

TEST_F(SessionsTest, HeldPushesGoToEachSignedInConnectionInOnePieceInTheOrderMade) {
  SignedIn(1, 100, "pw");
  SignedIn(2, 200, "pw2");
  sessions_.OnConnected(3);
  out_.pieces.clear();
  sessions_.HoldPushes();
  sessions_.PushSlot({{SeriesCode::kFuturesPrice, 239, 14, 59, 3001.5}, {SeriesCode::kFuturesStrength, 239, 14, 59, 2}},
                     {"尾盘"});
  sessions_.PushSlot({{SeriesCode::kFuturesPrice, 240, 15, 0, 3002.5}}, {});
  sessions_.PushNewDay();
  EXPECT_TRUE(out_.sent.empty()) << "nothing leaves before the release";
  EXPECT_GT(sessions_.HeldBytes(), 0u);
  sessions_.ReleasePushes();
  EXPECT_EQ(sessions_.HeldBytes(), 0u);
  for (ConnectionId c : {1, 2}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(out_.pieces[c], 1);
    std::vector<std::unique_ptr<Packet>> got = out_.TakeFor(c);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(As<protocol::ResUpdateRecord>(got[0]).value, 3001.5);
    EXPECT_EQ(As<protocol::ResUpdateRecord>(got[1]).series, 7);
    EXPECT_EQ(protocol::ToUtf8(As<protocol::ResBroadcastMsg>(got[2]).text), "尾盘");
    EXPECT_EQ(As<protocol::ResUpdateRecord>(got[3]).index, 240);
    EXPECT_EQ(got[4]->id, protocol::ResClearYestoday::kId);
  }
  EXPECT_TRUE(out_.sent.empty()) << "a connection not signed in gets none of it";

  // Released, pushes go out at once again.
  sessions_.PushComment("开盘");
  EXPECT_EQ(out_.TakeFor(1).size(), 1u);
}

TEST_F(SessionsTest, LongTextsAreCutOnCharacterBoundaries) {
  // 1023 bytes fit a text field of 1024; a double-byte character may not be
  // split at that edge.
  std::string promotion;
  for (int i = 0; i < 600; ++i) promotion += "荐";
  sessions_.SetPromotion(promotion);
  day_.comments = {"a" + promotion};
  Login(1, 100, "pw");
  std::vector<std::unique_ptr<Packet>> got = out_.TakeFor(1);
  ASSERT_EQ(got.size(), 4u);
  std::string cut = As<protocol::ResPromoting>(got[2]).text;
  EXPECT_EQ(cut.size(), 1022u);
  EXPECT_EQ(protocol::ToUtf8(cut), promotion.substr(0, 511 * 3));
  std::string comment = As<protocol::ResBroadcastMsg>(got[3]).text;
  EXPECT_EQ(comment.size(), 1023u);
  EXPECT_EQ(protocol::ToUtf8(comment), "a" + promotion.substr(0, 511 * 3));
}

TEST_F(SessionsTest, DisconnectForgetsTheSignIn) {
  SignedIn(1, 100, "pw");
  sessions_.OnDisconnected(1);
  EXPECT_FALSE(sessions_.IsSignedIn(1));
  sessions_.PushComment("x");
  EXPECT_TRUE(out_.sent.empty());
}

TEST_F(SessionsTest, PasswordWorkDoesNotHoldUpOtherConnectionsAndAnswersKeepRequestOrder) {
  protocol::ReqUserLogin login;
  login.account = 100;
  Put(login.password, "pw");
  sessions_.OnRequest(1, login);
  protocol::ReqChangePhone phone;
  Put(phone.phone, "13600000000");
  sessions_.OnRequest(1, phone);  // handled signed in: it waits for the login
  protocol::ReqIntroData intro;
  sessions_.OnRequest(1, intro);
  ASSERT_EQ(work_.jobs.size(), 1u);
  EXPECT_TRUE(out_.sent.empty());

  protocol::ReqPing ping;
  sessions_.OnRequest(2, ping);  // another connection is answered meanwhile
  Only<protocol::ResPing>(2);
  sessions_.OnRequest(1, ping);  // and a ping overtakes: the heartbeat must not wait
  Only<protocol::ResPing>(1);

  work_.RunAll();
  EXPECT_EQ(Ids(out_.TakeFor(1)),
            (std::vector<std::uint16_t>{protocol::ResUserLogin::kId, protocol::ResUserData::kId,
                                        protocol::ResPromoting::kId, protocol::ResChangePhone::kId,
                                        protocol::ResIntroData::kId}));
  EXPECT_EQ(store_.UserData(100)->phone, "13600000000");
}

TEST_F(SessionsTest, ChangedPasswordOnAnotherConnectionWinsOverAChangeInFlight) {
  SignedIn(1, 100, "pw");
  protocol::ReqChangePWD change;
  Put(change.oldPassword, "pw");
  Put(change.newPassword, "first");
  sessions_.OnRequest(1, change);
  ASSERT_EQ(store_.ChangePassword(100, "pw", "second"), ChangePasswordResult::kOk);
  work_.RunAll();
  EXPECT_EQ(Only<protocol::ResChangePWD>(1).result, 2);  // not stored
  EXPECT_EQ(store_.CheckLogin(100, "second"), LoginResult::kOk);
}

// Error paths -----------------------------------------------------------------

TEST_F(SessionsTest, SignedOutAndUnsupportedRequestsAreIgnored) {
  sessions_.OnConnected(1);
  ChangePassword(1, "pw", "new");
  ChangePhone(1, "13611111111");
  Send<protocol::ReqIntroData>(1);
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_EQ(store_.CheckLogin(100, "pw"), LoginResult::kOk);

  SignedIn(1, 100, "pw");
  Send<protocol::ReqGetUserList>(1);
  Send<protocol::ReqAdminLogin>(1);
  Send<protocol::ResUserLogin>(1);  // a response sent the wrong way
  protocol::ResPing disguised;      // a login id on a message of another layout
  disguised.id = protocol::ReqUserLogin::kId;
  sessions_.OnRequest(1, disguised);
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_EQ(sessions_.AccountOf(1), 100u);
}

TEST_F(SessionsTest, FifthFailedPasswordClosesTheConnection) {
  for (int i = 1; i < Sessions::kMaxFailedPasswords; ++i) {
    Login(1, i % 2 ? 100 : 999, "guess");
    Only<protocol::ResUserLogin>(1);
  }
  EXPECT_TRUE(out_.closed.empty());
  Login(1, 100, "guess");
  EXPECT_EQ(Only<protocol::ResUserLogin>(1).result, 2);  // answered, then closed
  EXPECT_EQ(out_.closed, std::vector<ConnectionId>{1});

  // Whatever was already on its way is ignored, even a correct login.
  Login(1, 100, "pw");
  Send<protocol::ReqPing>(1);
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_FALSE(sessions_.IsSignedIn(1));
  EXPECT_EQ(out_.closed.size(), 1u);
}

TEST_F(SessionsTest, WrongCurrentPasswordsCountAsFailures) {
  Login(1, 100, "guess");
  SignedIn(1, 100, "pw");
  for (int i = 2; i <= Sessions::kMaxFailedPasswords; ++i) {
    ChangePassword(1, "guess", "new");
    EXPECT_EQ(Only<protocol::ResChangePWD>(1).result, 1);
  }
  EXPECT_EQ(out_.closed, std::vector<ConnectionId>{1});
  EXPECT_EQ(store_.CheckLogin(100, "pw"), LoginResult::kOk);
}

TEST_F(SessionsTest, StoreFailureOnLoginClosesWithoutAnswer) {
  store_.Close();
  Login(1, 100, "pw");
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_EQ(out_.closed, std::vector<ConnectionId>{1});
}

TEST_F(SessionsTest, ResultForAConnectionGoneOrClosingIsDropped) {
  protocol::ReqUserRegister reg;
  reg.account = 300;
  Put(reg.password, "np");
  sessions_.OnRequest(1, reg);
  sessions_.OnDisconnected(1);

  protocol::ReqUserLogin login;
  login.account = 100;
  Put(login.password, "pw");
  sessions_.OnRequest(2, login);
  protocol::ReqGetUserList unsupported;
  for (int i = 0; i < Sessions::kMaxIgnored; ++i) sessions_.OnRequest(2, unsupported);
  EXPECT_EQ(out_.closed, std::vector<ConnectionId>{2});

  work_.RunAll();
  EXPECT_EQ(work_.skipped, 2);  // neither hash was worth computing any more
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_FALSE(store_.UserData(300));  // no answer went out, so nothing was stored
  EXPECT_FALSE(sessions_.IsSignedIn(2));
}

// The socket side closes on its own too (sign-in deadline, connection cap,
// output bound); a registration it cut off must not leave an account that the
// client never heard of, whether the hash had started or not.
TEST_F(SessionsTest, RegistrationCutOffByTheSocketSideIsNeitherStoredNorAnswered) {
  for (const bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "hash done" : "hash waiting");
    const ConnectionId id = hashed ? 2 : 1;
    const std::uint32_t account = hashed ? 302 : 301;
    sessions_.OnConnected(id);
    protocol::ReqUserRegister reg;
    reg.account = account;
    Put(reg.password, "np");
    sessions_.OnRequest(id, reg);
    ASSERT_EQ(work_.jobs.size(), 1u);
    DeferredWork::Job job = std::move(work_.jobs.front());
    work_.jobs.clear();
    if (hashed) job.work();
    sessions_.MarkClosing(id);
    EXPECT_FALSE(job.wanted());
    job.done();
    EXPECT_TRUE(out_.sent.empty());
    EXPECT_TRUE(out_.closed.empty());  // the socket side's decision, not asked back
    EXPECT_FALSE(store_.UserData(account));
  }
}

TEST_F(SessionsTest, RequestsQueuedWhenTheSocketSideClosesAreDropped) {
  SignedIn(1, 100, "pw");
  protocol::ReqChangePWD change;
  Put(change.oldPassword, "pw");
  Put(change.newPassword, "new");
  sessions_.OnRequest(1, change);
  protocol::ReqChangePhone phone;
  Put(phone.phone, "13600000000");
  sessions_.OnRequest(1, phone);
  sessions_.MarkClosing(1);
  sessions_.OnRequest(1, phone);  // still on its way when the mark was made
  sessions_.MarkClosing(9);       // unknown: nothing to do
  work_.RunAll();
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_FALSE(sessions_.IsSignedIn(1));
  EXPECT_EQ(store_.CheckLogin(100, "pw"), LoginResult::kOk);
  EXPECT_EQ(store_.UserData(100)->phone, "13800000000");
}

TEST_F(SessionsTest, PasswordWorkTheRunnerRefusesClosesTheConnection) {
  work_.refuse = true;
  Register(1, 300, 0);
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_EQ(out_.closed, std::vector<ConnectionId>{1});
  work_.refuse = false;
  Login(1, 100, "pw");  // closing: ignored
  EXPECT_TRUE(work_.jobs.empty());
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_FALSE(sessions_.IsSignedIn(1));
}

// A login the runner refuses (its address has too many waiting) is answered
// like a throttled one, without a check, and counts on the connection.
TEST_F(SessionsTest, LoginTheRunnerRefusesIsAnsweredAsAWrongPassword) {
  work_.refuse = true;
  for (int i = 1; i < Sessions::kMaxFailedPasswords; ++i) {
    Login(1, 100, "pw");
    EXPECT_EQ(Only<protocol::ResUserLogin>(1).result, 2) << i;
  }
  EXPECT_TRUE(out_.closed.empty());
  Login(1, 100, "pw");
  EXPECT_EQ(Only<protocol::ResUserLogin>(1).result, 2);
  EXPECT_EQ(out_.closed, std::vector<ConnectionId>{1}) << "the fifth failure on a connection closes it";
  work_.refuse = false;
  Login(2, 100, "pw");
  EXPECT_EQ(As<protocol::ResUserLogin>(out_.TakeFor(2).at(0)).result, 0);
}

TEST_F(SessionsTest, TooManyRequestsWaitingBehindAPasswordCheckClose) {
  protocol::ReqUserLogin login;
  login.account = 100;
  Put(login.password, "pw");
  sessions_.OnRequest(1, login);
  protocol::ReqIntroData intro;
  for (std::size_t i = 0; i < Sessions::kMaxWaiting; ++i) sessions_.OnRequest(1, intro);
  EXPECT_TRUE(out_.closed.empty());
  sessions_.OnRequest(1, intro);
  EXPECT_EQ(out_.closed, std::vector<ConnectionId>{1});
  work_.RunAll();
  EXPECT_TRUE(out_.sent.empty());
}

TEST_F(SessionsTest, FourthRegistrationOnAConnectionClosesItUnanswered) {
  Register(1, 100, 0);  // taken
  Register(1, 400, 999);  // referrer missing
  Register(1, 300, 0);  // registered
  std::vector<std::unique_ptr<Packet>> got = out_.TakeFor(1);
  ASSERT_EQ(got.size(), 2u + 3);
  EXPECT_EQ(As<protocol::ResUserRegister>(got[2]).result, 0);
  EXPECT_TRUE(out_.closed.empty());
  Register(1, 301, 0);
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_EQ(out_.closed, std::vector<ConnectionId>{1});
  EXPECT_FALSE(store_.UserData(301));
}

TEST_F(SessionsTest, IgnoredRequestsAreLoggedAFewTimesThenClose) {
  testsupport::LogCapture* log = testsupport::LogCapture::Install();
  for (int i = 1; i < Sessions::kMaxIgnored; ++i) {
    if (i % 2) {
      Send<protocol::ReqIntroData>(1);  // signed out
    } else {
      Send<protocol::ReqAdminLogin>(1);  // not supported
    }
  }
  EXPECT_TRUE(out_.closed.empty());
  EXPECT_EQ(log->CountContaining("忽略", 'W'), Sessions::kLoggedIgnored);
  Send<protocol::ReqGetUserList>(1);
  EXPECT_EQ(out_.closed, std::vector<ConnectionId>{1});
  EXPECT_EQ(log->CountContaining("断开", 'W'), 1);
  // Pings never count.
  sessions_.OnConnected(2);
  for (int i = 0; i < 2 * Sessions::kMaxIgnored; ++i) Send<protocol::ReqPing>(2);
  EXPECT_EQ(out_.TakeFor(2).size(), 2u * Sessions::kMaxIgnored);
  EXPECT_EQ(out_.closed.size(), 1u);
}

TEST_F(SessionsTest, PasswordsThatDoNotSurviveTheCodePageRoundTripAreRefused) {
  // 0xFF is no GBK character: it would decode to U+FFFD, whose UTF-8 is this.
  const std::string replacement = "\xEF\xBF\xBD";
  ASSERT_EQ(store_.Register(600, replacement, "", 0), RegisterResult::kOk);
  Login(1, 600, "\xFF");
  EXPECT_EQ(Only<protocol::ResUserLogin>(1).result, 2);
  Login(1, 600, "\xFE");
  EXPECT_EQ(Only<protocol::ResUserLogin>(1).result, 2);
  EXPECT_FALSE(sessions_.IsSignedIn(1));

  Register(2, 601, 0, "a\xFF");
  EXPECT_EQ(Only<protocol::ResUserRegister>(2).result, 1);  // not stored
  EXPECT_FALSE(store_.UserData(601));

  SignedIn(3, 100, "pw");
  struct Case {
    const char* oldPassword;
    const char* newPassword;
    std::uint8_t result;
  } changes[] = {{"\xFF", "new", 1}, {"pw", "\xFF", 2}};
  for (const Case& k : changes) {
    ChangePassword(3, k.oldPassword, k.newPassword);
    EXPECT_EQ(Only<protocol::ResChangePWD>(3).result, k.result);
  }
  EXPECT_EQ(store_.CheckLogin(100, "pw"), LoginResult::kOk);
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// Writes go to a writer runner that holds them like a busy pool: here the
// test's own store, run when the test says.
class SessionsWriterTest : public SessionsTest {
 protected:
  void SetUp() override {
    SessionsTest::SetUp();
    sessions_.SetWriter(store_, writes_);
  }
  DeferredWork writes_;
};

// Each write is answered only once the writer has run it, in request order,
// while pings and other connections go on; what the client was told is what
// the store holds.
TEST_F(SessionsWriterTest, WritesAreAnsweredOnlyAfterTheWriterStoredThem) {
  SignedIn(1, 100, "pw");
  ChangePhone(1, "13611111111");
  Send<protocol::ReqIntroData>(1);
  Send<protocol::ReqPing>(1);
  Only<protocol::ResPing>(1);
  Register(2, 300, 100);  // hashed; its insert waits for the writer too
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_EQ(store_.UserData(100)->phone, "13800000000");
  EXPECT_FALSE(store_.UserData(300));
  ASSERT_EQ(writes_.jobs.size(), 2u);

  writes_.RunAll();
  EXPECT_EQ(Ids(out_.TakeFor(1)), (std::vector<std::uint16_t>{protocol::ResChangePhone::kId,
                                                               protocol::ResIntroData::kId,
                                                               protocol::ResNewUser::kId}));
  EXPECT_EQ(As<protocol::ResUserRegister>(out_.TakeFor(2).at(0)).result, 0);
  EXPECT_TRUE(sessions_.IsSignedIn(2));
  EXPECT_EQ(store_.UserData(100)->phone, "13611111111");

  ChangePassword(1, "pw", "fresh");
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_EQ(store_.CheckLogin(100, "pw"), LoginResult::kOk);
  writes_.RunAll();
  EXPECT_EQ(Only<protocol::ResChangePWD>(1).result, 0);
  EXPECT_EQ(store_.CheckLogin(100, "fresh"), LoginResult::kOk);
}

// A write whose connection went or was closed before its turn is neither
// made nor answered; one the writer's queue refuses closes the connection
// (the client has no answer for "busy"), except a sign-in's rehash, which is
// only skipped.
TEST_F(SessionsWriterTest, WritesOfClosedConnectionsAreDroppedAndRefusedOnesClose) {
  SignedIn(1, 100, "pw");
  ChangePhone(1, "13611111111");
  sessions_.MarkClosing(1);
  writes_.RunAll();
  EXPECT_EQ(writes_.skipped, 1);
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_EQ(store_.UserData(100)->phone, "13800000000");

  SignedIn(2, 100, "pw");
  writes_.refuse = true;
  ChangePhone(2, "13611111111");
  EXPECT_TRUE(out_.sent.empty());
  EXPECT_EQ(out_.closed, (std::vector<ConnectionId>{2}));

  // A hash made with other limits is redone at sign-in; with the writer
  // refusing, the sign-in still succeeds on the old hash.
  AccountStore::HashLimits interactive = AccountStore::HashLimits::Interactive();
  ASSERT_EQ(store_.ReplaceHash(100, *AccountStore::HashWith(interactive, "pw"), *store_.LookupHash(100).hash), true);
  Login(3, 100, "pw");
  EXPECT_EQ(As<protocol::ResUserLogin>(out_.TakeFor(3).at(0)).result, 0);
  EXPECT_TRUE(AccountStore::NeedsRehash(*store_.LookupHash(100).hash, store_.Limits()));
  writes_.refuse = false;
  Login(4, 100, "pw");
  EXPECT_TRUE(out_.TakeFor(4).empty()) << "answered once the rehash is stored";
  writes_.RunAll();
  EXPECT_EQ(As<protocol::ResUserLogin>(out_.TakeFor(4).at(0)).result, 0);
  EXPECT_FALSE(AccountStore::NeedsRehash(*store_.LookupHash(100).hash, store_.Limits()));
}

// A client that pipelines writes is held once kHoldWaiting requests wait and
// let go when half of them are done; every request is answered, in order,
// and the waiting bound is never reached.
TEST_F(SessionsWriterTest, PipeliningConnectionIsHeldInsteadOfClosed) {
  SignedIn(1, 100, "pw");
  const std::size_t sent = Sessions::kHoldWaiting + 1;
  for (std::size_t i = 0; i < sent; ++i) ChangePhone(1, "1360000000" + std::to_string(i));
  EXPECT_EQ(out_.holds, (std::vector<std::pair<ConnectionId, bool>>{{1, true}}));
  while (out_.holds.size() == 1) writes_.RunOne();
  EXPECT_EQ(out_.holds.back(), std::make_pair(ConnectionId{1}, false));
  writes_.RunAll();
  const auto answers = out_.TakeFor(1);
  EXPECT_EQ(answers.size(), sent);
  EXPECT_TRUE(out_.closed.empty());
  EXPECT_EQ(store_.UserData(100)->phone, "1360000000" + std::to_string(sent - 1));
}

// A password check counts against the throttle while it waits: a burst of
// logins from one address starts no more checks than the address's limit,
// the rest are answered at once, unchecked; a check that ends frees its place.
TEST_F(SessionsTest, ChecksStillRunningCountAgainstTheThrottle) {
  const int limit = GuessLimits{}.perAddress;
  std::vector<ConnectionId> ids;
  for (int i = 0; i < limit + 3; ++i) {
    const ConnectionId id = 100 + static_cast<ConnectionId>(i);
    sessions_.OnConnected(id, "10.0.0.2");
    protocol::ReqUserLogin login;
    login.account = 100;
    Put(login.password, "pw");
    sessions_.OnRequest(id, login);
    ids.push_back(id);
  }
  EXPECT_EQ(work_.jobs.size(), static_cast<std::size_t>(limit));
  for (int i = 0; i < limit + 3; ++i) {
    const auto got = out_.TakeFor(ids[static_cast<std::size_t>(i)]);
    if (i < limit) {
      EXPECT_TRUE(got.empty()) << i;
    } else {
      ASSERT_EQ(got.size(), 1u) << i;
      EXPECT_EQ(As<protocol::ResUserLogin>(got[0]).result, 2) << "refused unchecked";
    }
  }
  work_.RunOne();
  EXPECT_EQ(As<protocol::ResUserLogin>(out_.TakeFor(ids[0]).at(0)).result, 0);
  protocol::ReqUserLogin again;
  again.account = 100;
  Put(again.password, "pw");
  sessions_.OnRequest(ids.back(), again);
  EXPECT_EQ(work_.jobs.size(), static_cast<std::size_t>(limit)) << "the finished check made room";
  work_.RunAll();
}

}  // namespace
}  // namespace server
