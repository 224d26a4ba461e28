// Writes the seed corpora of the fuzz targets from real frames and files:
//   make_fuzz_seeds fuzz/corpus data
// Each seed is in its target's input format (see the target's header
// comment). The seeds are kept in the repository; run this again after a
// target's input format changes.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "market/day_csv.h"
#include "protocol/messages.h"
#include "zazadurad/fsm.h"
#include "zazadurad/packet_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

void Save(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Save(const fs::path& dir, const std::string& name, const std::string& text) {
  Save(dir, name, Bytes(text.begin(), text.end()));
}

Bytes Frame(zazadurad::Packet& m) {
  Bytes frame(zazadurad::Packet::kMaxFrame);
  zazadurad::PacketStream out(frame.data(), static_cast<std::uint32_t>(frame.size()));
  m.Serialize(out, false);
  m.Finalize(out);
  frame.resize(out.end);
  return frame;
}

template <class M, class Fill>
Bytes Make(Fill fill) {
  M* m = M::Create();
  fill(*m);
  Bytes frame = Frame(*m);
  delete m;
  return frame;
}

void Text(char* field, std::size_t capacity, const std::string& text) {
  std::strncpy(field, text.c_str(), capacity - 1);
}

// What a client receives after signing in: the answers, the day so far and a
// comment (GBK text), a ping answer.
std::vector<Bytes> SignInFrames() {
  using namespace protocol;
  std::vector<Bytes> frames;
  frames.push_back(Make<ResUserLogin>([](auto& m) { m.result = 0; }));
  frames.push_back(Make<ResUserData>([](auto& m) {
    m.referrer = 10001;
    m.account = 20002;
    Text(m.phone, sizeof m.phone, "13800000000");
    m.registeredAt = 1425340800;
    m.extra = 1;
  }));
  frames.push_back(Make<ResPromoting>([](auto& m) { Text(m.text, sizeof m.text, "\xbb\xb6\xd3\xad"); }));
  for (std::uint8_t series = 0; series < 8; ++series) {
    frames.push_back(Make<ResUpdateRecord>([&](auto& m) {
      m.series = series;
      m.index = 3;
      m.hour = 9;
      m.minute = 33;
      m.value = series == 0 ? 3712.4 : 0.25 * series;
    }));
  }
  frames.push_back(Make<ResBroadcastMsg>([](auto& m) { Text(m.text, sizeof m.text, "10:31\n\xca\xd0\xb3\xa1"); }));
  frames.push_back(Make<ResIntroData>([](auto& m) {
    m.referredAccount = 30003;
    m.timeStamp = 1425340800;
    m.member = 1;
    m.commission = 100;
    m.unsettled = 100;
  }));
  frames.push_back(Make<ResNewUser>([](auto& m) {
    m.account = 40004;
    Text(m.text, sizeof m.text, "13900000000");
    m.number = 1;
  }));
  frames.push_back(Make<ResPing>([](auto&) {}));
  frames.push_back(Make<ResClearYestoday>([](auto&) {}));
  return frames;
}

Bytes Join(const std::vector<Bytes>& frames) {
  Bytes all;
  for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
  return all;
}

// mode, stream length, stream, cut points.
Bytes ReceiveInput(bool plain, const Bytes& stream, const Bytes& cuts) {
  Bytes in{static_cast<std::uint8_t>(plain ? 1 : 0), static_cast<std::uint8_t>(stream.size() >> 8),
           static_cast<std::uint8_t>(stream.size())};
  in.insert(in.end(), stream.begin(), stream.end());
  in.insert(in.end(), cuts.begin(), cuts.end());
  return in;
}

// The stream as it is on the wire: each frame scrambled with its own key.
Bytes Scrambled(const std::vector<Bytes>& frames) {
  zazadurad::FSM sender(zazadurad::kSeedP);
  Bytes wire;
  for (Bytes f : frames) {
    sender.Scramble(f.data(), f.size());
    sender.Advance();
    wire.insert(wire.end(), f.begin(), f.end());
  }
  return wire;
}

void ReceiveSeeds(const fs::path& dir) {
  const std::vector<Bytes> frames = SignInFrames();
  const Bytes plain = Join(frames);
  Save(dir, "sign_in_one_read", ReceiveInput(true, plain, {}));
  Save(dir, "sign_in_byte_by_byte", ReceiveInput(true, plain, Bytes(plain.size(), 0)));
  Save(dir, "sign_in_odd_reads", ReceiveInput(true, plain, {2, 6, 0, 40, 12, 255, 7, 7, 30}));
  Save(dir, "sign_in_wire", ReceiveInput(false, Scrambled(frames), {9, 3, 100}));

  // An unknown id, a body shorter than its layout, a frame with surplus bytes
  // at the longest length, then a bad magic.
  Bytes unknown{0x78, 0x10, 0x00, 0x0c, 0x7a, 0xff, 0, 0, 1, 2, 3, 4};
  Bytes shortBody{0x78, 0x10, 0x00, 0x0a, 0x50, 0x0c, 0, 0, 1, 2};
  Bytes longest = Make<protocol::ResBroadcastMsg>([](auto& m) { Text(m.text, sizeof m.text, "x"); });
  longest.resize(zazadurad::Packet::kMaxFrame, 0x41);
  longest[2] = static_cast<std::uint8_t>(zazadurad::Packet::kMaxFrame >> 8);
  longest[3] = static_cast<std::uint8_t>(zazadurad::Packet::kMaxFrame);
  Bytes badMagic{0x78, 0x11, 0x00, 0x08, 0x50, 0x19, 0, 0};
  Save(dir, "skipped_then_broken", ReceiveInput(true, Join({unknown, shortBody, longest, frames[3], badMagic}), {11, 200}));
  Bytes tooLong{0x78, 0x10, 0x08, 0x01, 0x50, 0x19, 0, 0};
  Save(dir, "length_2049", ReceiveInput(true, Join({frames.back(), tooLong}), {}));
}

// One frame each, as the message decoder's target takes them: what the client
// receives and what the server receives.
void ProtocolSeeds(const fs::path& dir) {
  using namespace protocol;
  int n = 0;
  for (const Bytes& f : SignInFrames()) Save(dir, "frame_" + std::to_string(n++), f);
  Save(dir, "register", Make<ReqUserRegister>([](auto& m) {
         m.referrer = 10001;
         m.account = 20002;
         Text(m.password, sizeof m.password, "\xc3\xdc\xc2\xeb" "123");
         Text(m.phone, sizeof m.phone, "13800000000");
       }));
  Save(dir, "login", Make<ReqUserLogin>([](auto& m) {
         m.account = 20002;
         Text(m.password, sizeof m.password, "secret");
       }));
  Save(dir, "change_password", Make<ReqChangePWD>([](auto& m) {
         Text(m.oldPassword, sizeof m.oldPassword, "secret");
         Text(m.newPassword, sizeof m.newPassword, "\xd0\xc2");
       }));
  Save(dir, "update_user_info", Make<ReqUpdateUserInfo>([](auto& m) {
         m.info.account = 20002;
         Text(m.info.phone, sizeof m.info.phone, "139");
         m.info.commission = -5;
       }));
}

void SettingsSeeds(const fs::path& dir) {
  const std::string full =
      "[Connect]\nIP = 127.0.0.1\nPort = 2000\n"
      "[Jump]\nCoreUrl = http://www.tarvel.example/\nServiceUrl = http://www.tarvel.example/\n"
      "SoftwareUrl = http://www.tarvel.example/\n"
      "[Remember]\nRemQQ = 1\nRemPWD = 1\nQQ = 10001\nPWD = \xc3\xdc\xc2\xeb\n";
  Save(dir, "save_password", "Remember\nPWD\n\xd0\xc2\xc3\xdc\xc2\xeb\n" + full);
  Save(dir, "save_account_crlf",
       "Remember\nQQ\n20002\n[Connect]\r\nIP = 10.0.0.2\r\nPort=7001\r\n\r\n[Remember]\r\nRemQQ=1\r\n");
  Save(dir, "new_section", "Remember\nRemPWD\n0\n[Connect]\nIP = 127.0.0.1 ; the test server\nPort = 2000");
  Save(dir, "commented_header", "Remember\nPWD\nabc\n[Remember] ; saved\nPWD = old\n[Connect]\nIP=1.2.3.4\n");
  Save(dir, "second_section", "Connect\nPort\n9000\n[ Connect ]\nPort =\n[Connect]\nPort = 1\n[Jump]\n");
  Save(dir, "empty_file", "Remember\nRemQQ\n1\n");
  Save(dir, "line_break_refused", "Remember\nPWD\nx\rPort=1\n[Remember]\nPWD=2\n");
}

// The sample days, whole and cut down: a few rows, a hole, a quoted comment
// with a line break and a doubled quote, CR LF line ends, the header alone.
void DayCsvSeeds(const fs::path& dir, const fs::path& data) {
  std::ifstream in(data / "day_seed_5.csv", std::ios::binary);
  const std::string day((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Save(dir, "day_seed_5", day);
  std::string firstRows;
  std::size_t at = 0;
  for (int line = 0; line < 6 && at != std::string::npos; ++line) at = day.find('\n', at + 1);
  firstRows = day.substr(0, at + 1);
  Save(dir, "first_rows", firstRows);
  const std::string header = day.substr(0, day.find('\n') + 1);
  Save(dir, "header_only", header);
  Save(dir, "hole_and_comments",
       header + "0,9,30,3712.4,0.5,1,2,3,4,5,6,\n"
                "5,9,35,3713,,,,,,,,\"10:35\n\xe5\xb8\x82\xe5\x9c\xba, \"\"\xe5\x90\x8e\xe5\xb8\x82\"\"\"\n"
                "121,13,1,-1e-300,1e300,,,,,,,plain\n");
  std::string crlf;
  for (const char c : firstRows) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  Save(dir, "crlf", crlf);
}

// Chart view operations (see the target's header): records of a real day,
// frames, the mouse, comments and a new day.
void AppendRecord(Bytes& ops, int code, int slot, double value) {
  ops.push_back(0);
  ops.push_back(static_cast<std::uint8_t>(code));
  ops.push_back(static_cast<std::uint8_t>(slot));
  ops.push_back(8);  // raw value follows
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 7; i >= 0; --i) ops.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void ChartViewSeeds(const fs::path& dir, const fs::path& data) {
  const market::DayResult day = market::LoadDayCsv(data / "day_seed_5.csv");
  if (!day) return;
  // Codes 0 futures, 1/2 indicator 1 and its strength, 3/4, 5/6, 7 futures strength.
  const market::Series byCode[8] = {market::Series::kFutures, market::Series::kIndicator1, market::Series::kIndicator1Strength,
                                    market::Series::kIndicator2, market::Series::kIndicator2Strength, market::Series::kIndicator3,
                                    market::Series::kIndicator3Strength, market::Series::kFuturesStrength};
  const auto dayOps = [&](std::initializer_list<int> codes, int first, int last, int indicator) {
    Bytes ops{static_cast<std::uint8_t>(indicator - 1)};
    for (int slot = first; slot <= last; ++slot) {
      for (const int code : codes) {
        if (const auto& v = day.day->slots[slot].Value(byCode[code])) AppendRecord(ops, code, slot, *v);
      }
    }
    return ops;
  };
  Bytes morning = dayOps({0, 1, 2, 7}, 0, 55, 1);
  morning.insert(morning.end(), {4, 5, 0, 0x01, 0x90, 0x00, 0x80, 4, 5, 1, 0x01, 0x90, 0x00, 0x80, 5, 2, 0x01,
                                 0xa0, 0x00, 0x80, 4, 5, 3, 0x01, 0xa0, 0x00, 0x80, 5, 4, 0, 0, 0, 0});
  Save(dir, "day_seed_5_indicator_1", morning);
  Bytes second = dayOps({0, 3, 4}, 100, 150, 2);
  second.insert(second.end(), {4, 6, 12, 0xca, 0xd0, 0xb3, 0xa1, '1', '0', ':', '3', '1', '\n', 0xbb, 0xb6, 0xd3,
                               0xad, 4});
  Save(dir, "day_seed_5_indicator_2_comment", second);
  // Gaps and awkward values among ordinary ones, a small window, a new day.
  Bytes awkward = dayOps({0, 5, 6}, 0, 12, 3);
  const std::uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7};
  int slot = 14;
  for (const std::uint8_t kind : kinds) {
    awkward.insert(awkward.end(), {0, 0, static_cast<std::uint8_t>(slot), kind});
    awkward.insert(awkward.end(), {1, 5, static_cast<std::uint8_t>(slot), kind});
    slot += 2;
  }
  awkward.insert(awkward.end(), {4, 8, 0, 60, 0, 40, 4, 8, 0x03, 0xe8, 0x02, 0x58, 4, 7, 4});
  Save(dir, "awkward_values", awkward);
  // A run shaped by the input: base 3500 + b * 0.2, scale b * 10.
  Bytes run{0, 3, 0, 0, 200, 9, 0, 10, 1};
  for (int i = 0; i < 200; ++i) run.push_back(static_cast<std::uint8_t>((i * 37) % 61 - 30));
  run.insert(run.end(), {3, 1, 0, 200, 9, 0, 10, 1});
  for (int i = 0; i < 200; ++i) run.push_back(static_cast<std::uint8_t>((i * 23) % 41 - 20));
  run.push_back(4);
  Save(dir, "shaped_runs", run);
}

// Sessions operations (see the target's header): a sign-in with its work
// finished at once, a change of password, a registration with a referrer, the
// day's pushes, requests from real frames, a close and a disconnection.
void SessionsSeeds(const fs::path& dir) {
  const auto body = [](Bytes frame) {  // op 2: a decoded request from a real frame's body
    const std::uint16_t id = static_cast<std::uint16_t>(frame[4] << 8 | frame[5]);
    Bytes op{2, 0, static_cast<std::uint8_t>(id - 0x2000), static_cast<std::uint8_t>(frame.size() - 8)};
    op.insert(op.end(), frame.begin() + 8, frame.end());
    return op;
  };
  Bytes signIn{0, 0, 0, 4, 0, 0, 0, 0, 0, 6, 0};              // connect 1, log in 10001 "demo", finish
  const Bytes change{4, 0, 2, 0, 0, 2, 6, 0};                 // change "demo" to "new", finish
  // Register 10006 "pw2" with phone 13900000000, referred by 10001, on connection 2; finish.
  const Bytes registration{4, 1, 1, 0, 1, 5, 1, 1, 11, '1', '3', '9', '0', '0', '0', '0', '0', '0', '0', '0', 6, 0};
  const Bytes pushes{8, 0, 3, 9, 33, 0x40, 0xac, 0xec, 0xcc, 0xcc, 0xcc, 0xcc, 0xcd, 9, 0, 5, 'h', 'e', 'l', 'l',
                     'o', 9, 1, 2, 'p', 'x', 9, 2, 0};
  Bytes whole = signIn;
  whole.insert(whole.end(), change.begin(), change.end());
  whole.insert(whole.end(), registration.begin(), registration.end());
  whole.insert(whole.end(), pushes.begin(), pushes.end());
  whole.insert(whole.end(), {5, 0, 4, 5, 0, 5, 7, 1, 4, 1, 0, 6, 1, 1});
  Save(dir, "sign_in_change_register", whole);

  using namespace protocol;
  Bytes decoded{0, 2, 1};
  const Bytes login = body(Make<ReqUserLogin>([](auto& m) {
    m.account = 10001;
    Text(m.password, sizeof m.password, "demo");
  }));
  decoded.insert(decoded.end(), login.begin(), login.end());
  decoded.insert(decoded.end(), {6, 0});
  const Bytes phone = body(Make<ReqChangePhone>([](auto& m) { Text(m.phone, sizeof m.phone, "13911112222"); }));
  decoded.insert(decoded.end(), phone.begin(), phone.end());
  const Bytes intro = body(Make<ReqIntroData>([](auto&) {}));
  decoded.insert(decoded.end(), intro.begin(), intro.end());
  const Bytes wrong = body(Make<ReqUserLogin>([](auto& m) {
    m.account = 10002;
    Text(m.password, sizeof m.password, "\xff\xfe");
  }));
  for (int i = 0; i < 5; ++i) {
    decoded.insert(decoded.end(), wrong.begin(), wrong.end());
    decoded.insert(decoded.end(), {6, 0});
  }
  Save(dir, "decoded_requests_and_failed_logins", decoded);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_fuzz_seeds CORPUS_DIR DATA_DIR\n";
    return 2;
  }
  const fs::path root = argv[1];
  ProtocolSeeds(root / "protocol_fuzz");
  ReceiveSeeds(root / "receive_fuzz");
  SettingsSeeds(root / "settings_fuzz");
  DayCsvSeeds(root / "day_csv_fuzz", argv[2]);
  ChartViewSeeds(root / "chart_views_fuzz", argv[2]);
  SessionsSeeds(root / "sessions_fuzz");
  return 0;
}
