#include "server/sessions.h"

#include <algorithm>
#include <cstring>

#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "server/input_rules.h"
#include "zazadurad/log_mgr.h"

namespace server {

namespace {

// Log texts of this unit.
constexpr const char* kLogSignedOutIgnored = "连接 %llu 未登录，忽略请求 0x%04X";
constexpr const char* kLogUnhandled = "连接 %llu 的请求 0x%04X 不受支持，已忽略";
constexpr const char* kLogMismatch = "连接 %llu 的消息 0x%04X 类型不符，已忽略";
constexpr const char* kLogTooManyIgnored = "连接 %llu 被忽略的请求达 %d 个，断开";
constexpr const char* kLogTooManyRegistrations = "连接 %llu 注册超过 %d 次，断开";
constexpr const char* kLogWorkQueueFull = "连接 %llu 的密码操作无法排队（队列已满），断开";
constexpr const char* kLogTooManyWaiting = "连接 %llu 等待处理的请求超过 %zu 个，断开";
constexpr const char* kLogSignedIn = "连接 %llu 以帐号 %u 登录";
constexpr const char* kLogRegistered = "连接 %llu 注册帐号 %u（介绍人 %u）";
constexpr const char* kLogTooManyFailures = "连接 %llu 密码错误 %d 次，断开";
constexpr const char* kLogStoreFailedClose = "连接 %llu 登录时账户库出错，断开";
constexpr const char* kLogNoUserData = "帐号 %u 的资料读取失败";

unsigned long long Id(ConnectionId id) { return static_cast<unsigned long long>(id); }


// Bytes GBK does not define all decode to U+FFFD, so two different wire
// passwords could hash alike; only text that comes back unchanged is taken.
bool SurvivesRoundTrip(std::string_view gbk) { return protocol::FromUtf8(protocol::ToUtf8(gbk)) == gbk; }

template <class M>
void SendResult(ISessionOutput& out, ConnectionId id, std::uint8_t result) {
  M res;
  res.result = result;
  out.Send(id, res);
}

template <class M, class R>
void SendResult(ISessionOutput& out, ConnectionId id, R result) {
  SendResult<M>(out, id, static_cast<std::uint8_t>(result));
}

}  // namespace

const char* const Sessions::kDefaultPromotion = "期指分析，实时推送指标与专家点评。注册时填写我的QQ作为介绍人！";

Sessions::Sessions(IAccountStore& store, const IDayFeed& day, ISessionOutput& output, IWorkRunner& work,
                   GuessThrottle::Limits throttle, GuessThrottle::Clock clock)
    : store_(store),
      day_(day),
      output_(output),
      work_(work),
      throttle_(throttle, std::move(clock)),
      promotion_(kDefaultPromotion) {}

void Sessions::OnConnected(ConnectionId connection, std::string address) {
  Connection& c = connections_[connection] = Connection{};
  c.address = std::move(address);
}

void Sessions::OnDisconnected(ConnectionId connection) { connections_.erase(connection); }

void Sessions::MarkClosing(ConnectionId connection) {
  // Find, not operator[]: this may run while a loop walks connections_.
  Connection* c = Find(connection);
  if (!c) return;
  c->closing = true;
  c->waiting.clear();
}

Sessions::Connection* Sessions::Find(ConnectionId id) {
  auto it = connections_.find(id);
  return it == connections_.end() ? nullptr : &it->second;
}

std::uint32_t Sessions::AccountOf(ConnectionId connection) const {
  auto it = connections_.find(connection);
  return it == connections_.end() || it->second.closing ? 0 : it->second.account;
}

std::vector<std::pair<ConnectionId, std::uint32_t>> Sessions::SignedIn() const {
  std::vector<std::pair<ConnectionId, std::uint32_t>> list;
  for (const auto& [id, c] : connections_)
    if (c.account != 0 && !c.closing) list.emplace_back(id, c.account);
  std::sort(list.begin(), list.end());
  return list;
}

void Sessions::OnRequest(ConnectionId id, zazadurad::Packet& request) {
  Connection& c = connections_[id];
  if (c.closing) return;
  std::optional<Request> r = Decode(id, c, request);
  if (!r || c.closing) return;
  // A ping overtakes a password operation: the answers carry no request
  // reference and the client matches them by id, while its heartbeat must not
  // wait for a backlog of hashing (the pool is shared by all connections).
  if (c.busy && r->id != protocol::ReqPing::kId) {
    if (c.waiting.size() >= kMaxWaiting) {
      ZLOG_WARNING(kLogTooManyWaiting, Id(id), kMaxWaiting);
      CloseConnection(id, c);
      return;
    }
    c.waiting.push_back(std::move(*r));
    if (!c.held && c.waiting.size() >= kHoldWaiting) {
      c.held = true;
      output_.HoldInput(id, true);
    }
    return;
  }
  Handle(id, c, *r);
}

void Sessions::ReleaseHold(ConnectionId id, Connection& c) {
  if (!c.held || c.waiting.size() > kHoldWaiting / 2) return;
  c.held = false;
  output_.HoldInput(id, false);
}

std::optional<Sessions::Request> Sessions::Decode(ConnectionId id, Connection& c, zazadurad::Packet& p) {
  Request r;
  r.id = p.id;
  // Each id's layout is checked by type: a message built by hand under a
  // foreign id must not be read through the wrong fields.
  const auto mismatch = [&]() -> std::optional<Request> {
    Ignore(id, c, kLogMismatch, p.id);
    return std::nullopt;
  };
  switch (p.id) {
    case protocol::ReqPing::kId:
    case protocol::ReqIntroData::kId:
      return r;
    case protocol::ReqUserLogin::kId: {
      auto* m = dynamic_cast<protocol::ReqUserLogin*>(&p);
      if (!m) return mismatch();
      r.account = m->account;
      r.password = FullFieldText(m->password);
      return r;
    }
    case protocol::ReqUserRegister::kId: {
      auto* m = dynamic_cast<protocol::ReqUserRegister*>(&p);
      if (!m) return mismatch();
      r.account = m->account;
      r.referrer = m->referrer;
      r.password = FullFieldText(m->password);
      r.phone = FullFieldText(m->phone);
      return r;
    }
    case protocol::ReqChangePWD::kId: {
      auto* m = dynamic_cast<protocol::ReqChangePWD*>(&p);
      if (!m) return mismatch();
      r.password = FullFieldText(m->oldPassword);
      r.newPassword = FullFieldText(m->newPassword);
      return r;
    }
    case protocol::ReqChangePhone::kId: {
      auto* m = dynamic_cast<protocol::ReqChangePhone*>(&p);
      if (!m) return mismatch();
      r.phone = FullFieldText(m->phone);
      return r;
    }
    default:
      Ignore(id, c, kLogUnhandled, p.id);
      return std::nullopt;
  }
}

void Sessions::Handle(ConnectionId id, Connection& c, const Request& r) {
  switch (r.id) {
    case protocol::ReqPing::kId: {
      // Answered signed out too: the client pings from the moment it connects,
      // and a login dialog left open would otherwise cost it the connection.
      protocol::ResPing res;
      output_.Send(id, res);
      return;
    }
    case protocol::ReqUserLogin::kId:
      StartLogin(id, c, r);
      return;
    case protocol::ReqUserRegister::kId:
      StartRegister(id, c, r);
      return;
    default:
      break;
  }
  if (c.account == 0) {
    Ignore(id, c, kLogSignedOutIgnored, r.id);
    return;
  }
  if (r.id == protocol::ReqChangePWD::kId) {
    StartChangePassword(id, c, r);
  } else if (r.id == protocol::ReqChangePhone::kId) {
    OnChangePhone(id, c, r);
  } else {
    OnIntroData(id, c);
  }
}

void Sessions::Resume(ConnectionId id) {
  for (;;) {
    Connection* c = Find(id);
    if (!c || c->closing || c->busy || c->waiting.empty()) return;
    Request r = std::move(c->waiting.front());
    c->waiting.pop_front();
    ReleaseHold(id, *c);
    Handle(id, *c, r);
  }
}

void Sessions::Ignore(ConnectionId id, Connection& c, const char* format, std::uint16_t requestId) {
  // A client that keeps sending what we ignore would otherwise write the log
  // full; a few lines show the pattern, the rest only count.
  ++c.ignored;
  if (c.ignored <= kLoggedIgnored)
    zazadurad::LogMgr::LogWarning(__FILE__, __LINE__, __func__, format, Id(id), requestId);
  if (c.ignored >= kMaxIgnored) {
    ZLOG_WARNING(kLogTooManyIgnored, Id(id), c.ignored);
    CloseConnection(id, c);
  }
}

void Sessions::CloseConnection(ConnectionId id, Connection& c) {
  c.closing = true;
  c.waiting.clear();
  output_.Close(id);
}

bool Sessions::CountCheckedFailure(ConnectionId id, Connection& c, std::uint32_t account) {
  throttle_.Failed(account, c.address);
  return CountFailure(id, c);
}

bool Sessions::CountFailure(ConnectionId id, Connection& c) {
  if (++c.failedPasswords < kMaxFailedPasswords) return false;
  ZLOG_WARNING(kLogTooManyFailures, Id(id), c.failedPasswords);
  CloseConnection(id, c);
  return true;
}

bool Sessions::Submit(IWorkRunner& runner, ConnectionId id, Connection& c, std::shared_ptr<Job> job,
                      void (*work)(Job&), Finish finish, const Request& r) {
  c.busy = true;
  // The worker sees only the job; the connection is looked up again by id
  // when the result is back, since it may have gone meanwhile. A job whose
  // connection has gone or is closing by its turn is not worked on at all.
  const bool queued = runner.RunFor(c.address, [job, work] { work(*job); },
                                    [this, id, job, finish, r] {
                                      if (job->throttled) throttle_.CheckEnded(job->checkAccount, job->checkAddress);
                                      Connection* now = Find(id);
                                      if (!now) return;
                                      now->busy = false;
                                      if (now->closing) return;
                                      // May submit the operation's next step,
                                      // which makes the connection busy again.
                                      (this->*finish)(id, *now, *job, r);
                                      Resume(id);
                                    },
                                    [this, id] {
                                      const Connection* now = Find(id);
                                      return now != nullptr && !now->closing;
                                    });
  // An inline runner has already finished (and the connection may be gone).
  if (!queued) c.busy = false;
  return queued;
}

bool Sessions::SubmitCheck(ConnectionId id, Connection& c, std::uint32_t account, std::shared_ptr<Job> job,
                           void (*work)(Job&), Finish finish, const Request& r) {
  // Counted before the hand-over: an inline runner ends the check within it.
  job->throttled = true;
  job->checkAccount = account;
  job->checkAddress = c.address;
  throttle_.CheckStarted(account, c.address);
  if (Submit(work_, id, c, job, work, finish, r)) return true;
  throttle_.CheckEnded(account, c.address);
  return false;
}

bool Sessions::SubmitWrite(ConnectionId id, Connection& c, std::shared_ptr<Job> job, void (*work)(Job&),
                           Finish finish, const Request& r) {
  job->writer = writer_;
  return Submit(*writes_, id, c, std::move(job), work, finish, r);
}

void Sessions::CloseRefused(ConnectionId id, Connection& c) {
  // The client has no answer meaning "busy, try later" and a wrong result
  // would mislead it: the connection goes.
  ZLOG_WARNING(kLogWorkQueueFull, Id(id));
  CloseConnection(id, c);
}

void Sessions::StartLogin(ConnectionId id, Connection& c, const Request& r) {
  if (!throttle_.Allows(r.account, c.address)) {
    SendResult<protocol::ResUserLogin>(output_, id, LoginResult::kWrongPassword);
    CountFailure(id, c);
    return;
  }
  AccountStore::HashLookup found = store_.LookupHash(r.account);
  if (found.failed) {
    // The client knows no answer for "try again later"; naming the account
    // unknown or the password wrong would mislead, so the connection goes.
    ZLOG_ERROR(kLogStoreFailedClose, Id(id));
    CloseConnection(id, c);
    return;
  }
  if (!found.hash || !IsValidPassword(r.password) || !SurvivesRoundTrip(r.password)) {
    SendResult<protocol::ResUserLogin>(output_, id, found.hash ? LoginResult::kWrongPassword : LoginResult::kNoSuchAccount);
    CountCheckedFailure(id, c, found.hash ? r.account : 0);
    return;
  }
  auto job = std::make_shared<Job>();
  job->limits = store_.Limits();
  job->storedHash = std::move(*found.hash);
  job->password = protocol::ToUtf8(r.password);
  const bool queued = SubmitCheck(
      id, c, r.account, std::move(job),
      [](Job& j) {
        j.verified = AccountStore::VerifyPassword(j.storedHash, j.password);
        // Hashes made with other limits are upgraded while the plain password
        // is at hand.
        if (j.verified && AccountStore::NeedsRehash(j.storedHash, j.limits))
          j.fresh = AccountStore::HashWith(j.limits, j.password);
      },
      &Sessions::FinishLogin, r);
  if (!queued) {
    // Beyond what its address may have waiting: treated like a throttled
    // login, answered as a wrong password without a check (a guessing run
    // over many connections then costs one answer each, not a close and a
    // reconnect).
    SendResult<protocol::ResUserLogin>(output_, id, LoginResult::kWrongPassword);
    CountFailure(id, c);
  }
}

void Sessions::FinishLogin(ConnectionId id, Connection& c, Job& job, const Request& r) {
  if (!job.verified) {
    SendResult<protocol::ResUserLogin>(output_, id, LoginResult::kWrongPassword);
    CountCheckedFailure(id, c, r.account);
    return;
  }
  // The rehash is stored before the answer, so that a change of password
  // right after the sign-in compares against the hash then in the store. Best
  // effort: a failure (or a full queue) keeps the old, still valid hash.
  if (job.fresh) {
    auto write = std::make_shared<Job>();
    write->account = r.account;
    write->fresh = std::move(job.fresh);
    write->storedHash = std::move(job.storedHash);
    if (SubmitWrite(
            id, c, std::move(write),
            [](Job& j) { j.stored = j.writer->ReplaceHash(j.account, *j.fresh, j.storedHash); },
            &Sessions::FinishLoginRehash, r))
      return;
  }
  FinishLoginRehash(id, c, job, r);
}

void Sessions::FinishLoginRehash(ConnectionId id, Connection& c, Job&, const Request& r) {
  SendResult<protocol::ResUserLogin>(output_, id, LoginResult::kOk);
  SignIn(id, c, r.account);
}

void Sessions::StartRegister(ConnectionId id, Connection& c, const Request& r) {
  if (++c.registrations > kMaxRegistrations) {
    ZLOG_WARNING(kLogTooManyRegistrations, Id(id), kMaxRegistrations);
    CloseConnection(id, c);
    return;
  }
  RegisterResult checked = store_.CheckRegistration(r.account, r.referrer);
  if (checked == RegisterResult::kOk &&
      (!IsValidPassword(r.password) || !SurvivesRoundTrip(r.password) || !IsValidPhone(r.phone)))
    checked = RegisterResult::kNotStored;
  if (checked != RegisterResult::kOk) {
    SendResult<protocol::ResUserRegister>(output_, id, checked);
    return;
  }
  auto job = std::make_shared<Job>();
  job->limits = store_.Limits();
  job->password = protocol::ToUtf8(r.password);
  if (!Submit(
          work_, id, c, std::move(job), [](Job& j) { j.fresh = AccountStore::HashWith(j.limits, j.password); },
          &Sessions::FinishRegister, r))
    CloseRefused(id, c);
}

void Sessions::FinishRegister(ConnectionId id, Connection& c, Job& job, const Request& r) {
  if (!job.fresh) {
    SendResult<protocol::ResUserRegister>(output_, id, RegisterResult::kNotStored);
    return;
  }
  auto write = std::make_shared<Job>();
  write->account = r.account;
  write->referrer = r.referrer;
  write->fresh = std::move(job.fresh);
  write->phone = protocol::ToUtf8(r.phone);
  if (!SubmitWrite(
          id, c, std::move(write),
          [](Job& j) {
            j.registered = j.writer->InsertAccount(j.account, *j.fresh, j.phone, j.referrer, /*member=*/false);
          },
          &Sessions::FinishInsert, r))
    CloseRefused(id, c);
}

void Sessions::FinishInsert(ConnectionId id, Connection& c, Job& job, const Request& r) {
  const RegisterResult result = job.registered;
  SendResult<protocol::ResUserRegister>(output_, id, result);
  if (result != RegisterResult::kOk) return;
  ZLOG_INFO(kLogRegistered, Id(id), r.account, r.referrer);
  SignIn(id, c, r.account);
  if (r.referrer != 0) NotifyNewUser(r.referrer, r.account);
}

void Sessions::NotifyNewUser(std::uint32_t referrer, std::uint32_t account) {
  protocol::ResNewUser notice;
  notice.account = account;
  for (const auto& [other, state] : connections_) {
    if (state.account == referrer && !state.closing) output_.Send(other, notice);
  }
}

void Sessions::StartChangePassword(ConnectionId id, Connection& c, const Request& r) {
  AccountStore::HashLookup found = store_.LookupHash(c.account);
  if (!found.hash) {
    SendResult<protocol::ResChangePWD>(output_, id, ChangePasswordResult::kNotStored);
    return;
  }
  // While the throttle holds the account or the address, the current
  // password is not checked: it counts as a wrong one.
  if (!throttle_.Allows(c.account, c.address)) {
    SendResult<protocol::ResChangePWD>(output_, id, ChangePasswordResult::kWrongPassword);
    CountFailure(id, c);
    return;
  }
  // A current password that cannot be ours is a wrong one (and counts); a new
  // one that would not come back as sent, or breaks the rules, is not stored.
  if (!IsValidPassword(r.password) || !SurvivesRoundTrip(r.password)) {
    SendResult<protocol::ResChangePWD>(output_, id, ChangePasswordResult::kWrongPassword);
    CountCheckedFailure(id, c, c.account);
    return;
  }
  if (!IsValidPassword(r.newPassword) || !SurvivesRoundTrip(r.newPassword)) {
    SendResult<protocol::ResChangePWD>(output_, id, ChangePasswordResult::kNotStored);
    return;
  }
  auto job = std::make_shared<Job>();
  job->limits = store_.Limits();
  job->storedHash = std::move(*found.hash);
  job->password = protocol::ToUtf8(r.password);
  job->newPassword = protocol::ToUtf8(r.newPassword);
  if (!SubmitCheck(
          id, c, c.account, std::move(job),
          [](Job& j) {
            j.verified = AccountStore::VerifyPassword(j.storedHash, j.password);
            if (j.verified) j.fresh = AccountStore::HashWith(j.limits, j.newPassword);
          },
          &Sessions::FinishChangePassword, r))
    CloseRefused(id, c);
}

void Sessions::FinishChangePassword(ConnectionId id, Connection& c, Job& job, const Request& r) {
  if (!job.verified) {
    SendResult<protocol::ResChangePWD>(output_, id, ChangePasswordResult::kWrongPassword);
    CountCheckedFailure(id, c, c.account);
    return;
  }
  if (!job.fresh) {
    SendResult<protocol::ResChangePWD>(output_, id, ChangePasswordResult::kNotStored);
    return;
  }
  // Compare-and-swap on the verified hash: a change made elsewhere meanwhile
  // wins and this one reports "not stored".
  auto write = std::make_shared<Job>();
  write->account = c.account;
  write->fresh = std::move(job.fresh);
  write->storedHash = std::move(job.storedHash);
  if (!SubmitWrite(
          id, c, std::move(write),
          [](Job& j) { j.stored = j.writer->ReplaceHash(j.account, *j.fresh, j.storedHash); },
          &Sessions::FinishReplaceHash, r))
    CloseRefused(id, c);
}

void Sessions::FinishReplaceHash(ConnectionId id, Connection&, Job& job, const Request&) {
  SendResult<protocol::ResChangePWD>(output_, id,
                                     job.stored ? ChangePasswordResult::kOk : ChangePasswordResult::kNotStored);
}

void Sessions::OnChangePhone(ConnectionId id, Connection& c, const Request& r) {
  if (!IsValidPhone(r.phone)) {
    SendResult<protocol::ResChangePhone>(output_, id, 1);
    return;
  }
  auto write = std::make_shared<Job>();
  write->account = c.account;
  write->phone = r.phone;  // digits only: the same in GBK and UTF-8
  if (!SubmitWrite(
          id, c, std::move(write), [](Job& j) { j.stored = j.writer->ChangePhone(j.account, j.phone); },
          &Sessions::FinishChangePhone, r))
    CloseRefused(id, c);
}

void Sessions::FinishChangePhone(ConnectionId id, Connection&, Job& job, const Request&) {
  SendResult<protocol::ResChangePhone>(output_, id, job.stored ? 0 : 1);
}

void Sessions::OnIntroData(ConnectionId id, Connection& c) {
  for (const ReferralRow& row : store_.Referrals(c.account)) {
    protocol::ResIntroData res;
    res.referredAccount = row.referredAccount;
    res.timeStamp = row.registeredAt;
    res.member = row.member ? 1 : 0;
    res.commission = row.commission;
    res.settled = row.settled;
    res.unsettled = row.unsettled;
    output_.Send(id, res);
  }
}

void Sessions::SignIn(ConnectionId id, Connection& c, std::uint32_t account) {
  ZLOG_INFO(kLogSignedIn, Id(id), account);
  c.account = account;
  SendUserData(id, account);
  protocol::ResPromoting promoting;
  protocol::CopyToField(promoting.text, protocol::FromUtf8(promotion_));
  output_.Send(id, promoting);
  // A second sign-in on the same connection skips the day: the client already
  // holds it, and its comment list would get every comment twice.
  if (!c.daySent) {
    c.daySent = true;
    SendDaySoFar(id);
  }
}

void Sessions::SendUserData(ConnectionId id, std::uint32_t account) {
  std::optional<AccountRecord> user = store_.UserData(account);
  if (!user) {
    ZLOG_ERROR(kLogNoUserData, account);
    return;
  }
  protocol::ResUserData res;
  res.referrer = user->referrer;
  res.account = user->account;
  protocol::CopyToField(res.phone, protocol::FromUtf8(user->phone));
  res.registeredAt = user->registeredAt;
  res.extra = user->member ? 1 : 0;
  output_.Send(id, res);
}

namespace {
void FillRecord(protocol::ResUpdateRecord& res, const DayRecord& r) {
  res.series = protocol::ToWire(r.series);
  res.index = r.index;
  res.hour = r.hour;
  res.minute = r.minute;
  res.value = r.value;
}
}  // namespace

void Sessions::SendDaySoFar(ConnectionId id) {
  // One piece: the socket side copies it into the connection's output at
  // once, however long the day so far is.
  zazadurad::EncodedFrames frames;
  protocol::ResUpdateRecord record;
  for (const DayRecord& r : day_.RecordsSoFar()) {
    FillRecord(record, r);
    frames.Add(record);
  }
  // One message reused: its 1 KiB text field is not worth a fresh zero-fill
  // per comment.
  protocol::ResBroadcastMsg comment;
  for (const std::string& text : day_.CommentsSoFar()) {
    protocol::CopyToField(comment.text, protocol::FromUtf8(text));
    frames.Add(comment);
  }
  output_.SendFrames(id, frames);
}

void Sessions::ReleasePushes() {
  holding_ = false;
  PushFrames(held_);
  held_.Clear();
}

void Sessions::PushFrames(const zazadurad::EncodedFrames& frames) {
  if (frames.Empty()) return;
  if (holding_) {
    held_.Append(frames);
    return;
  }
  for (const auto& [id, c] : connections_) {
    if (c.account != 0 && !c.closing) output_.SendFrames(id, frames);
  }
}

void Sessions::PushRecord(const DayRecord& r) { PushSlot({r}, {}); }

void Sessions::PushSlot(const std::vector<DayRecord>& records, const std::vector<std::string>& comments) {
  // Encoded once for every connection.
  zazadurad::EncodedFrames frames;
  protocol::ResUpdateRecord record;
  for (const DayRecord& r : records) {
    FillRecord(record, r);
    frames.Add(record);
  }
  protocol::ResBroadcastMsg comment;
  for (const std::string& text : comments) {
    protocol::CopyToField(comment.text, protocol::FromUtf8(text));
    frames.Add(comment);
  }
  PushFrames(frames);
}

void Sessions::PushComment(std::string_view utf8) {
  protocol::ResBroadcastMsg comment;
  protocol::CopyToField(comment.text, protocol::FromUtf8(utf8));
  zazadurad::EncodedFrames frames;
  frames.Add(comment);
  PushFrames(frames);
}

void Sessions::PushPromotion() {
  protocol::ResPromoting promoting;
  protocol::CopyToField(promoting.text, protocol::FromUtf8(promotion_));
  zazadurad::EncodedFrames frames;
  frames.Add(promoting);
  PushFrames(frames);
}

void Sessions::PushNewDay() {
  protocol::ResClearYestoday clear;
  zazadurad::EncodedFrames frames;
  frames.Add(clear);
  PushFrames(frames);
}

}  // namespace server
