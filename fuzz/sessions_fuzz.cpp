// The server's sessions fed arbitrary decoded requests on several
// connections, signed out and signed in, over an in-memory database (accounts
// 10001 "demo" and 10002 "pw2", referred by 10001), with the password work
// held back and finished at points the input chooses, connections coming,
// going and being closed by the socket side, and the day's pushes in between.
//
// Input: a list of operations, each a byte (operation = byte % 10) followed
// by its arguments; a missing argument byte reads as 0. Connections are
// numbered 1 to 4 (argument % 4 + 1) and come from three addresses, so the
// guess throttle (on a clock that only the input moves) counts across them.
// At the end all held work finishes.
//
// Checked besides the sanitizers: every answer fits a frame; nothing is sent
// to a connection after it went away, and after Sessions closed it only the
// pushes that go to every signed-in connection (which the socket side drops).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "protocol/messages.h"
#include "server/account_store.h"
#include "server/day_feed.h"
#include "server/session_output.h"
#include "server/sessions.h"
#include "server/work_runner.h"
#include "zazadurad/log_mgr.h"
#include "zazadurad/packet_stream.h"

namespace {

using server::ConnectionId;
using zazadurad::Packet;
using zazadurad::PacketStream;

constexpr int kConnections = 4;

class Input {
 public:
  Input(const std::uint8_t* bytes, std::size_t size) : at_(bytes), end_(bytes + size) {}
  bool Empty() const { return at_ >= end_; }
  std::uint8_t Byte() { return at_ < end_ ? *at_++ : 0; }
  std::uint32_t Word32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  std::string Text(std::size_t capacity) {
    std::string text;
    const std::size_t length = Byte() % capacity;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(Byte()));
    return text;
  }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

// Checks what Sessions sends and to whom; the socket side's part (closing,
// then reporting the disconnection) is played by the driver.
class CheckingOutput : public server::ISessionOutput {
 public:
  // What goes to every signed-in connection; the socket side drops it for a
  // connection that is closing.
  static bool IsPush(std::uint16_t id) {
    return id == protocol::ResUpdateRecord::kId || id == protocol::ResBroadcastMsg::kId ||
           id == protocol::ResClearYestoday::kId || id == protocol::ResPromoting::kId ||
           id == protocol::ResNewUser::kId;
  }
  void Send(ConnectionId connection, Packet& message) override {
    if (gone.count(connection) != 0) std::abort();
    if (closed.count(connection) != 0 && !IsPush(message.id)) std::abort();
    std::uint8_t frame[Packet::kMaxFrame];
    PacketStream out(frame, sizeof frame);
    try {
      message.Serialize(out, false);
      message.Finalize(out);
    } catch (const zazadurad::EndOfData&) {
      std::abort();  // an answer that does not fit a frame
    }
  }
  void Close(ConnectionId connection) override {
    if (gone.count(connection) != 0) std::abort();
    closed.insert(connection);
  }
  std::set<ConnectionId> closed;  // closed by Sessions, not yet reported gone
  std::set<ConnectionId> gone;    // reported with OnDisconnected
};

// Holds password work until the input lets it finish, as a busy pool would.
class HeldWork : public server::IWorkRunner {
 public:
  struct Job {
    std::function<void()> work, done;
    std::function<bool()> wanted;
  };
  using IWorkRunner::Run;
  bool Run(std::function<void()> work, std::function<void()> done, std::function<bool()> wanted) override {
    if (jobs.size() >= 64) return false;  // a full queue refuses
    jobs.push_back({std::move(work), std::move(done), std::move(wanted)});
    return true;
  }
  void RunOne(std::size_t pick) {
    if (jobs.empty()) return;
    // Any held job may finish first: the pool runs two at once.
    const std::size_t at = pick % std::min<std::size_t>(2, jobs.size());
    Job job = std::move(jobs[at]);
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(at));
    if (!job.wanted || job.wanted()) job.work();
    job.done();
  }
  void RunAll() {
    while (!jobs.empty()) RunOne(0);
  }
  std::deque<Job> jobs;
};

class Day : public server::IDayFeed {
 public:
  std::vector<server::DayRecord> RecordsSoFar() const override { return records; }
  std::vector<std::string> CommentsSoFar() const override { return comments; }
  std::vector<server::DayRecord> records;
  std::vector<std::string> comments;
};

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// A request decoded from arbitrary body bytes, as the receive path would
// hand it over; null when the body is too short for the layout.
std::unique_ptr<Packet> Decoded(std::uint16_t id, Input& in) {
  std::unique_ptr<Packet> request(zazadurad::PacketCreator::Instance().CreatePacket(id));
  if (!request) return nullptr;
  std::vector<std::uint8_t> frame(Packet::kHeaderSize, 0);
  frame[0] = 0x78;
  frame[1] = 0x10;
  frame[4] = static_cast<std::uint8_t>(id >> 8);
  frame[5] = static_cast<std::uint8_t>(id);
  const std::size_t body = in.Byte();
  for (std::size_t i = 0; i < body; ++i) frame.push_back(in.Byte());
  frame[2] = static_cast<std::uint8_t>(frame.size() >> 8);
  frame[3] = static_cast<std::uint8_t>(frame.size());
  PacketStream stream = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
  try {
    request->Serialize(stream, true);
  } catch (const zazadurad::EndOfData&) {
    return nullptr;
  }
  return request;
}

// Well-formed requests that reach the signed-in paths.
std::unique_ptr<Packet> Crafted(Input& in) {
  const std::uint8_t kind = in.Byte();
  const std::string passwords[] = {"demo", "pw2", "new", in.Text(50)};
  switch (kind % 6) {
    case 0: {
      auto r = std::unique_ptr<protocol::ReqUserLogin>(protocol::ReqUserLogin::Create());
      r->account = 10001 + in.Byte() % 3;
      Put(r->password, passwords[in.Byte() % 4]);
      return r;
    }
    case 1: {
      auto r = std::unique_ptr<protocol::ReqUserRegister>(protocol::ReqUserRegister::Create());
      r->account = (in.Byte() % 2) ? 10001 + in.Byte() % 8 : in.Word32();
      r->referrer = (in.Byte() % 2) ? 10001 : in.Word32();
      Put(r->password, passwords[in.Byte() % 4]);
      Put(r->phone, in.Text(20));
      return r;
    }
    case 2: {
      auto r = std::unique_ptr<protocol::ReqChangePWD>(protocol::ReqChangePWD::Create());
      Put(r->oldPassword, passwords[in.Byte() % 4]);
      Put(r->newPassword, passwords[in.Byte() % 4]);
      return r;
    }
    case 3: {
      auto r = std::unique_ptr<protocol::ReqChangePhone>(protocol::ReqChangePhone::Create());
      Put(r->phone, in.Text(20));
      return r;
    }
    case 4:
      return std::unique_ptr<Packet>(protocol::ReqIntroData::Create());
    default:
      return std::unique_ptr<Packet>(protocol::ReqPing::Create());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  protocol::RegisterMessages();
  // Closes and ignored requests log warnings; at this rate they only slow the run.
  zazadurad::LogMgr::Instance().ClearLoggers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  server::AccountStore store(server::AccountStore::HashLimits::Minimal(), [] { return 1700000000u; });
  if (!store.Open(":memory:")) std::abort();
  // Hashed once per process: the two hashes cost more than the rest of a run.
  static const std::string demo = *server::AccountStore::HashWith(server::AccountStore::HashLimits::Minimal(), "demo");
  static const std::string pw2 = *server::AccountStore::HashWith(server::AccountStore::HashLimits::Minimal(), "pw2");
  if (store.InsertAccount(10001, demo, "13800000000", 0, false) != server::RegisterResult::kOk) std::abort();
  if (store.InsertAccount(10002, pw2, "13900000000", 10001, true) != server::RegisterResult::kOk) std::abort();
  Day day;
  CheckingOutput output;
  HeldWork work;
  HeldWork writes;  // the store's writes, held like the password work
  // The guess throttle's clock moves only when the input says so, so that a
  // failing input replays the same way.
  std::uint64_t nowMs = 1;
  server::Sessions sessions(store, day, output, work, server::GuessLimits{}, [&nowMs] { return nowMs; });
  sessions.SetWriter(store, writes);

  // Connection numbers are never reused while Sessions knows them: a
  // connection that went away comes back under a new number.
  ConnectionId current[kConnections] = {1, 2, 3, 4};
  ConnectionId next = kConnections + 1;
  const auto pick = [&](Input& in) -> ConnectionId& { return current[in.Byte() % kConnections]; };

  // Connections Sessions has heard of, by announcement or by a first request.
  std::set<ConnectionId> announced;
  Input in(bytes, size);
  while (!in.Empty()) {
    switch (in.Byte() % 10) {
      case 0: {  // from one of three addresses; the clock moves on by up to 64 s
        const ConnectionId c = pick(in);
        const std::uint8_t from = in.Byte();
        nowMs += (from >> 2) * 1000u;
        // The socket side announces a connection once, before anything else
        // Sessions hears of it; announcing it again would wipe the state of
        // a live connection, which the server never does.
        if (!announced.insert(c).second) break;
        sessions.OnConnected(c, "10.0.0." + std::to_string(from % 3));
        break;
      }
      case 1: {  // the socket side reports the connection gone
        ConnectionId& c = pick(in);
        sessions.OnDisconnected(c);
        output.closed.erase(c);
        output.gone.insert(c);
        c = next++;
        break;
      }
      case 2:
      case 3: {
        const ConnectionId c = pick(in);
        const std::uint16_t id = 0x2000 + in.Byte() % 0x1a;
        announced.insert(c);
        if (std::unique_ptr<Packet> request = Decoded(id, in)) {
          sessions.OnRequest(c, *request);
        }
        break;
      }
      case 4:
      case 5: {
        const ConnectionId c = pick(in);
        std::unique_ptr<Packet> request = Crafted(in);
        announced.insert(c);
        sessions.OnRequest(c, *request);
        break;
      }
      case 6: {
        const std::uint8_t which = in.Byte();
        (which & 0x80 ? writes : work).RunOne(which);
        break;
      }
      case 7:
        sessions.MarkClosing(pick(in));
        break;
      case 8: {
        server::DayRecord record;
        record.series = static_cast<protocol::SeriesCode>(in.Byte() % 8);
        record.index = static_cast<std::uint16_t>(in.Byte() % 241);
        record.hour = in.Byte();
        record.minute = in.Byte();
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | in.Byte();
        std::memcpy(&record.value, &bits, sizeof record.value);
        day.records.push_back(record);
        sessions.PushRecord(record);
        break;
      }
      case 9: {
        const std::uint8_t kind = in.Byte();
        const std::string text = in.Text(255);
        if (kind % 3 == 0) {
          day.comments.push_back(text);
          sessions.PushComment(text);
        } else if (kind % 3 == 1) {
          sessions.SetPromotion(text);
          sessions.PushPromotion();
        } else {
          day.records.clear();
          day.comments.clear();
          sessions.PushNewDay();
        }
        break;
      }
    }
  }
  while (!work.jobs.empty() || !writes.jobs.empty()) {
    work.RunAll();
    writes.RunAll();
  }
  return 0;
}
