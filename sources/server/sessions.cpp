#include "server/sessions.h"

#include <algorithm>
#include <cstring>

#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "zazadurad/log_mgr.h"

namespace server {

namespace {

// Log texts of this unit.
constexpr const char* kLogSignedOutIgnored = "连接 %llu 未登录，忽略请求 0x%04X";
constexpr const char* kLogUnhandled = "连接 %llu 的请求 0x%04X 不受支持，已忽略";
constexpr const char* kLogMismatch = "连接 %llu 的消息 0x%04X 类型不符，已忽略";
constexpr const char* kLogSignedIn = "连接 %llu 以帐号 %u 登录";
constexpr const char* kLogRegistered = "连接 %llu 注册帐号 %u（介绍人 %u）";
constexpr const char* kLogTooManyFailures = "连接 %llu 密码错误 %d 次，断开";
constexpr const char* kLogStoreFailedClose = "连接 %llu 登录时账户库出错，断开";
constexpr const char* kLogNoUserData = "帐号 %u 的资料读取失败";

unsigned long long Id(ConnectionId id) { return static_cast<unsigned long long>(id); }

// A received text field up to its terminator (the codec always leaves one).
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return std::string_view(field, ::strnlen(field, N));
}

// Copies narrow text into a field of capacity N, keeping at most N - 1 bytes
// and never splitting a double-byte character of the code page.
template <std::size_t N>
void SetField(char (&field)[N], std::string_view narrow) {
  std::size_t n = 0;
  while (n < narrow.size()) {
    std::size_t step = static_cast<unsigned char>(narrow[n]) >= 0x81 ? 2 : 1;
    if (n + step > N - 1 || n + step > narrow.size()) break;
    n += step;
  }
  std::memcpy(field, narrow.data(), n);
  field[n] = '\0';
}

template <class M>
M* As(ConnectionId id, zazadurad::Packet& p) {
  M* m = dynamic_cast<M*>(&p);
  if (!m) zazadurad::LogMgr::LogWarning(__FILE__, __LINE__, __func__, kLogMismatch, Id(id), p.id);
  return m;
}

template <class M>
void SendResult(ISessionOutput& out, ConnectionId id, std::uint8_t result) {
  M res;
  res.result = result;
  out.Send(id, res);
}

}  // namespace

const char* const Sessions::kDefaultPromotion = "期指分析，实时推送指标与专家点评。注册时填写我的QQ作为介绍人！";

Sessions::Sessions(AccountStore& store, const IDayFeed& day, ISessionOutput& output)
    : store_(store), day_(day), output_(output), promotion_(kDefaultPromotion) {}

void Sessions::OnConnected(ConnectionId connection) { connections_[connection] = Connection{}; }

void Sessions::OnDisconnected(ConnectionId connection) { connections_.erase(connection); }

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
  switch (request.id) {
    case protocol::ReqPing::kId: {
      // Answered signed out too: the client pings from the moment it connects,
      // and a login dialog left open would otherwise cost it the connection.
      protocol::ResPing res;
      output_.Send(id, res);
      return;
    }
    case protocol::ReqUserLogin::kId:
      OnLogin(id, c, request);
      return;
    case protocol::ReqUserRegister::kId:
      OnRegister(id, c, request);
      return;
    case protocol::ReqChangePWD::kId:
    case protocol::ReqChangePhone::kId:
    case protocol::ReqIntroData::kId:
      break;
    default:
      ZLOG_WARNING(kLogUnhandled, Id(id), request.id);
      return;
  }
  if (c.account == 0) {
    ZLOG_WARNING(kLogSignedOutIgnored, Id(id), request.id);
    return;
  }
  if (request.id == protocol::ReqChangePWD::kId) {
    OnChangePassword(id, c, request);
  } else if (request.id == protocol::ReqChangePhone::kId) {
    OnChangePhone(id, c, request);
  } else {
    OnIntroData(id, c);
  }
}

bool Sessions::CountFailure(ConnectionId id, Connection& c) {
  if (++c.failedPasswords < kMaxFailedPasswords) return false;
  ZLOG_WARNING(kLogTooManyFailures, Id(id), c.failedPasswords);
  c.closing = true;
  output_.Close(id);
  return true;
}

void Sessions::OnLogin(ConnectionId id, Connection& c, zazadurad::Packet& request) {
  auto* req = As<protocol::ReqUserLogin>(id, request);
  if (!req) return;
  LoginResult r = store_.CheckLogin(req->account, protocol::ToUtf8(FieldText(req->password)));
  if (r == LoginResult::kStoreFailed) {
    // The client knows no answer for "try again later"; naming the account
    // unknown or the password wrong would mislead, so the connection goes.
    ZLOG_ERROR(kLogStoreFailedClose, Id(id));
    c.closing = true;
    output_.Close(id);
    return;
  }
  SendResult<protocol::ResUserLogin>(output_, id, static_cast<std::uint8_t>(r));
  if (r == LoginResult::kOk) {
    SignIn(id, c, req->account);
  } else {
    CountFailure(id, c);
  }
}

void Sessions::OnRegister(ConnectionId id, Connection& c, zazadurad::Packet& request) {
  auto* req = As<protocol::ReqUserRegister>(id, request);
  if (!req) return;
  RegisterResult r = store_.Register(req->account, protocol::ToUtf8(FieldText(req->password)),
                                     protocol::ToUtf8(FieldText(req->phone)), req->referrer);
  SendResult<protocol::ResUserRegister>(output_, id, static_cast<std::uint8_t>(r));
  if (r != RegisterResult::kOk) return;
  ZLOG_INFO(kLogRegistered, Id(id), req->account, req->referrer);
  SignIn(id, c, req->account);
  if (req->referrer == 0) return;
  protocol::ResNewUser notice;
  notice.account = req->account;
  for (const auto& [other, state] : connections_) {
    if (state.account == req->referrer && !state.closing) output_.Send(other, notice);
  }
}

void Sessions::OnChangePassword(ConnectionId id, Connection& c, zazadurad::Packet& request) {
  auto* req = As<protocol::ReqChangePWD>(id, request);
  if (!req) return;
  ChangePasswordResult r = store_.ChangePassword(c.account, protocol::ToUtf8(FieldText(req->oldPassword)),
                                                 protocol::ToUtf8(FieldText(req->newPassword)));
  SendResult<protocol::ResChangePWD>(output_, id, static_cast<std::uint8_t>(r));
  if (r == ChangePasswordResult::kWrongPassword) CountFailure(id, c);
}

void Sessions::OnChangePhone(ConnectionId id, Connection& c, zazadurad::Packet& request) {
  auto* req = As<protocol::ReqChangePhone>(id, request);
  if (!req) return;
  bool stored = store_.ChangePhone(c.account, protocol::ToUtf8(FieldText(req->phone)));
  SendResult<protocol::ResChangePhone>(output_, id, stored ? 0 : 1);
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
  SetField(promoting.text, protocol::FromUtf8(promotion_));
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
  SetField(res.phone, protocol::FromUtf8(user->phone));
  res.registeredAt = user->registeredAt;
  res.extra = user->member ? 1 : 0;
  output_.Send(id, res);
}

namespace {
void FillRecord(protocol::ResUpdateRecord& res, const DayRecord& r) {
  res.series = static_cast<std::uint8_t>(r.series);
  res.index = r.index;
  res.hour = r.hour;
  res.minute = r.minute;
  res.value = r.value;
}
}  // namespace

void Sessions::SendDaySoFar(ConnectionId id) {
  protocol::ResUpdateRecord record;
  for (const DayRecord& r : day_.RecordsSoFar()) {
    FillRecord(record, r);
    output_.Send(id, record);
  }
  // One message reused: its 1 KiB text field is not worth a fresh zero-fill
  // per comment.
  protocol::ResBroadcastMsg comment;
  for (const std::string& text : day_.CommentsSoFar()) {
    SetField(comment.text, protocol::FromUtf8(text));
    output_.Send(id, comment);
  }
}

void Sessions::PushRecord(const DayRecord& r) {
  protocol::ResUpdateRecord record;
  FillRecord(record, r);
  for (const auto& [id, c] : connections_) {
    if (c.account != 0 && !c.closing) output_.Send(id, record);
  }
}

void Sessions::PushComment(std::string_view utf8) {
  protocol::ResBroadcastMsg comment;
  SetField(comment.text, protocol::FromUtf8(utf8));
  for (const auto& [id, c] : connections_) {
    if (c.account != 0 && !c.closing) output_.Send(id, comment);
  }
}

void Sessions::PushPromotion() {
  protocol::ResPromoting promoting;
  SetField(promoting.text, protocol::FromUtf8(promotion_));
  for (const auto& [id, c] : connections_) {
    if (c.account != 0 && !c.closing) output_.Send(id, promoting);
  }
}

void Sessions::PushNewDay() {
  protocol::ResClearYestoday clear;
  for (const auto& [id, c] : connections_) {
    if (c.account != 0 && !c.closing) output_.Send(id, clear);
  }
}

}  // namespace server
