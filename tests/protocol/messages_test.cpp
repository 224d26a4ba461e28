/*
 * Tests the protocol message catalogue and its wire format. Every registered type is created,
 * filled field by field, encoded, decoded by id and compared, with layouts walked generically
 * through each type's Fields() tuple by Filler, Same, IsZero, BodyWriter and ExpectedFields. A
 * frame is an 8-byte header (two fixed bytes, the big-endian total length, the big-endian id and
 * two zero bytes) followed by big-endian fields, each text sent as a 2-byte length and its bytes.
 * Pinned byte vectors fix individual encodings, and the decoder tests run every text length near
 * capacity into deliberately dirtied pool blocks.
 */
#include "protocol/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "zazadurad/log_mgr.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet_stream.h"
#include "support/log_capture.h"

using namespace protocol;
using zazadurad::EndOfData;
using zazadurad::PacketCreator;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A deleter that frees any message through a Packet pointer, for holding decoded messages whose
// type is known only at run time.
struct Release {
  void operator()(Packet* p) const { delete p; }
};
using Owned = std::unique_ptr<Packet, Release>;

Bytes Encode(Packet& p) {
  // Serialize with false writes the fields, and Finalize runs after them. The buffer is then cut
  // to s.end, the number of bytes actually written.
  Bytes buffer(Packet::kMaxFrame);
  PacketStream s(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  p.Serialize(s, false);
  p.Finalize(s);
  buffer.resize(s.end);
  return buffer;
}

// Decodes a frame the way the receive path does: create by id, read borrowed.
Owned Decode(Bytes frame) {
  // The id is header bytes 4 and 5, big-endian; at() throws on frames shorter than six bytes.
  const std::uint16_t id = static_cast<std::uint16_t>(frame.at(4) << 8 | frame.at(5));
  Owned p(PacketCreator::Instance().CreatePacket(id));
  // An unknown id gives null, which is returned as is.
  if (!p) return p;
  // Borrowing reads the frame in place; the frame parameter outlives the Serialize call.
  PacketStream s = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
  p->Serialize(s, true);
  return p;
}

Bytes Frame(std::uint16_t id, const Bytes& body) {
  // The length counts the header too: a 1-byte body gives 9, sent as 0x00 0x09.
  const std::size_t total = 8 + body.size();
  Bytes frame = {0x78, 0x10, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total),
                 static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0, 0};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

Bytes Text(std::size_t n, char c) {
  // A 2-byte big-endian length, then n copies of c; Text(25, '9') starts with 0x00 0x19.
  Bytes b = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  b.insert(b.end(), n, static_cast<std::uint8_t>(c));
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- generic field filling and comparison, driven by each layout's Fields() ----

struct Filler {
  // k rises by one per field in Fields() order, so every field gets its own value and a swapped or
  // misread field shows up.
  int k = 1;
  void operator()(std::uint8_t& v) { v = static_cast<std::uint8_t>(0x10 + k++); }
  void operator()(std::uint16_t& v) { v = static_cast<std::uint16_t>(0x1200 + k++); }
  void operator()(std::uint32_t& v) { v = 0x89ABCD00u + static_cast<std::uint32_t>(k++); }
  void operator()(std::int32_t& v) { v = -100000 - k++; }
  void operator()(double& v) { v = 1234.5 + k++; }
  template <std::size_t N>
  void operator()(char (&text)[N]) {
    // Texts are filled to capacity - 1, the longest that keeps a terminator, with a letter that
    // also moves per field.
    std::memset(text, 'A' + (k++ % 26), N - 1);
    text[N - 1] = '\0';
  }
  template <FieldRecord R>
  void operator()(R& record) {
    // A nested record fills its own fields in order, continuing the same count.
    std::apply([this](auto&... f) { ((*this)(f), ...); }, record.Fields());
  }
};

template <class T>
bool Same(T& a, T& b) {
  if constexpr (FieldRecord<T>) {
    auto fa = a.Fields();
    auto fb = b.Fields();
    return std::apply([&](auto&... x) { return std::apply([&](auto&... y) { return (Same(x, y) && ...); }, fb); },
                      fa);
  } else if constexpr (std::is_array_v<T>) {
    // Arrays are compared over their whole capacity, so bytes after the terminator count too.
    return std::memcmp(a, b, sizeof a) == 0;
  } else {
    return a == b;
  }
}

template <class T>
bool IsZero(T& v) {
  if constexpr (FieldRecord<T>) {
    return std::apply([](auto&... f) { return (IsZero(f) && ...); }, v.Fields());
  } else if constexpr (std::is_array_v<T>) {
    // A text counts as zero only if every byte is NUL, not just the first.
    for (char c : v)
      if (c != '\0') return false;
    return true;
  } else {
    return v == 0;
  }
}

struct CatalogueEntry {
  std::uint16_t id;
  const std::type_info* type;
  std::size_t fullSize;  // frame length with every text at capacity - 1
  void (*roundTrip)(std::size_t fullSize);
};

template <class T>
void RoundTrip(std::size_t fullSize) {
  SCOPED_TRACE(typeid(T).name());
  // Create must give a zeroed message that carries its id, with zero tags and no source.
  std::unique_ptr<T, Release> sent(T::Create());
  ASSERT_TRUE(sent);
  EXPECT_TRUE(IsZero(*sent));
  EXPECT_EQ(sent->id, T::kId);
  EXPECT_EQ(sent->tag1 | sent->tag2, 0);
  EXPECT_EQ(sent->source, nullptr);
  Filler fill;
  fill(*sent);
  const Bytes frame = Encode(*sent);
  // Both the encoded frame and EncodedSize must match the catalogue's full size.
  EXPECT_EQ(frame.size(), fullSize);
  EXPECT_EQ(EncodedSize(*sent), fullSize);
  Owned received = Decode(frame);
  ASSERT_TRUE(received);
  T* got = dynamic_cast<T*>(received.get());
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->id, T::kId);
  // Decode goes by id alone, so the decoded type is checked before the fields are compared.
  EXPECT_TRUE(Same(*got, *sent));
  // A block the pool hands out again still makes a zero message: the
  // thread's free list gives back the block just freed, filled as it was.
  {
    zazadurad::MemoryMgr& pool = zazadurad::MemoryMgr::Instance();
    // The pool is opened for this block and closed again only if it was closed before, leaving its
    // state as found.
    const bool wasOpen = pool.IsInitialised();
    pool.Init();
    T* dirty = T::Create();
    ASSERT_TRUE(dirty);
    fill(*dirty);
    void* block = dirty;
    delete dirty;
    std::unique_ptr<T, Release> again(T::Create());
    ASSERT_TRUE(again);
    // The block just freed comes back first, still dirty, and Create must zero it.
    EXPECT_EQ(static_cast<void*>(again.get()), block) << "expected the pool to reuse the block";
    EXPECT_TRUE(IsZero(*again));
    again.reset();
    if (!wasOpen) pool.Release();
  }
  // Every shorter frame lacks a field.
  for (std::size_t n = 0; n < frame.size(); ++n) {
    std::unique_ptr<T, Release> partial(T::Create());
    Bytes copy(frame.begin(), frame.begin() + static_cast<long>(n));
    PacketStream s = PacketStream::Borrowing(copy.data(), static_cast<std::uint32_t>(n));
    ASSERT_THROW(partial->Serialize(s, true), EndOfData) << n;
  }
}

constexpr std::size_t kHeader = 8;
// Text fields send 2 length bytes plus capacity - 1 bytes, e.g. 2 + 19 for a 20-byte field.
// kUserRecord is 4 + 4 + 21 + 4 + 1 = 34 bytes, and kUserInfoRecord adds three 4-byte fields for
// 46.
constexpr std::size_t kUserRecord = 4 + 4 + (2 + 19) + 4 + 1;
constexpr std::size_t kUserInfoRecord = kUserRecord + 4 + 4 + 4;

// Requests use ids 0x20xx and responses 0x50xx. fullSize counts the header, so ReqUserRegister's
// is 8 + 4 + 4 + 51 + 21 = 88.
const CatalogueEntry kCatalogue[] = {
    {0x2001, &typeid(ReqUserRegister), kHeader + 4 + 4 + (2 + 49) + (2 + 19), &RoundTrip<ReqUserRegister>},
    {0x2002, &typeid(ReqUserValidcode), kHeader + 4, &RoundTrip<ReqUserValidcode>},
    {0x2003, &typeid(ReqUserLogin), kHeader + 4 + (2 + 49), &RoundTrip<ReqUserLogin>},
    {0x2005, &typeid(ReqIntroData), kHeader, &RoundTrip<ReqIntroData>},
    {0x2006, &typeid(ReqResetPWDCode), kHeader + 4, &RoundTrip<ReqResetPWDCode>},
    {0x2007, &typeid(ReqResetPWD), kHeader + 4 + (2 + 49), &RoundTrip<ReqResetPWD>},
    {0x2008, &typeid(ReqChangePWD), kHeader + (2 + 49) + (2 + 49), &RoundTrip<ReqChangePWD>},
    {0x2009, &typeid(ReqChangePhone), kHeader + (2 + 19), &RoundTrip<ReqChangePhone>},
    {0x200C, &typeid(ReqUpdateRecord), kHeader + 1 + 1 + 1 + 8, &RoundTrip<ReqUpdateRecord>},
    {0x200D, &typeid(ReqBroadcastMsg), kHeader + (2 + 1023), &RoundTrip<ReqBroadcastMsg>},
    {0x200E, &typeid(ReqGetUserList), kHeader, &RoundTrip<ReqGetUserList>},
    {0x200F, &typeid(ReqGetUserInfo), kHeader + 4, &RoundTrip<ReqGetUserInfo>},
    {0x2010, &typeid(ReqUpdateUserInfo), kHeader + kUserInfoRecord, &RoundTrip<ReqUpdateUserInfo>},
    {0x2011, &typeid(ReqInitUserPWD), kHeader + 4, &RoundTrip<ReqInitUserPWD>},
    {0x2012, &typeid(ReqAdminLogin), kHeader + 4 + (2 + 49), &RoundTrip<ReqAdminLogin>},
    {0x2013, &typeid(ReqLiveLogin), kHeader + (2 + 49), &RoundTrip<ReqLiveLogin>},
    {0x2014, &typeid(ReqPromoting), kHeader + (2 + 1023), &RoundTrip<ReqPromoting>},
    {0x2018, &typeid(ReqDelUser), kHeader + 4, &RoundTrip<ReqDelUser>},
    {0x2019, &typeid(ReqPing), kHeader, &RoundTrip<ReqPing>},
    {0x5001, &typeid(ResUserRegister), kHeader + 1, &RoundTrip<ResUserRegister>},
    {0x5002, &typeid(ResUserValidcode), kHeader + 1, &RoundTrip<ResUserValidcode>},
    {0x5003, &typeid(ResUserLogin), kHeader + 1, &RoundTrip<ResUserLogin>},
    {0x5004, &typeid(ResUserData), kHeader + 4 + 4 + (2 + 19) + 4 + 1, &RoundTrip<ResUserData>},
    {0x5005, &typeid(ResIntroData), kHeader + 4 + 4 + 1 + 4 + 4 + 4, &RoundTrip<ResIntroData>},
    {0x5006, &typeid(ResResetPWDCode), kHeader + 1, &RoundTrip<ResResetPWDCode>},
    {0x5007, &typeid(ResResetPWD), kHeader + 1, &RoundTrip<ResResetPWD>},
    {0x5008, &typeid(ResChangePWD), kHeader + 1, &RoundTrip<ResChangePWD>},
    {0x5009, &typeid(ResChangePhone), kHeader + 1, &RoundTrip<ResChangePhone>},
    {0x500C, &typeid(ResUpdateRecord), kHeader + 1 + 2 + 1 + 1 + 8, &RoundTrip<ResUpdateRecord>},
    {0x500D, &typeid(ResBroadcastMsg), kHeader + (2 + 1023), &RoundTrip<ResBroadcastMsg>},
    {0x500E, &typeid(ResGetUserList), kHeader + kUserRecord, &RoundTrip<ResGetUserList>},
    {0x500F, &typeid(ResGetUserInfo), kHeader + 1 + kUserInfoRecord, &RoundTrip<ResGetUserInfo>},
    {0x5010, &typeid(ResUpdateUserInfo), kHeader + 1, &RoundTrip<ResUpdateUserInfo>},
    {0x5011, &typeid(ResInitUserPWD), kHeader + 1, &RoundTrip<ResInitUserPWD>},
    {0x5012, &typeid(ResAdminLogin), kHeader + 1 + 4 + (2 + 1023), &RoundTrip<ResAdminLogin>},
    {0x5013, &typeid(ResLiveLogin), kHeader + 1, &RoundTrip<ResLiveLogin>},
    {0x5014, &typeid(ResPromoting), kHeader + 1 + (2 + 1023), &RoundTrip<ResPromoting>},
    {0x5015, &typeid(ResClearYestoday), kHeader, &RoundTrip<ResClearYestoday>},
    {0x5017, &typeid(ResNewUser), kHeader + 4 + (2 + 19) + 4, &RoundTrip<ResNewUser>},
    {0x5018, &typeid(ResDelUser), kHeader + 1 + 4, &RoundTrip<ResDelUser>},
    {0x5019, &typeid(ResPing), kHeader, &RoundTrip<ResPing>},
};

}  // namespace

// ---- the catalogue -----------------------------------------------------------

TEST(Catalogue, RegistryHoldsExactlyTheCatalogue) {
  // The registry must hold one creator per catalogue id and nothing more, each making the listed
  // type with its id set.
  const auto& creators = PacketCreator::Instance().Creators();
  ASSERT_EQ(std::size(kCatalogue), kMessageCount);
  EXPECT_EQ(creators.size(), kMessageCount);
  for (const CatalogueEntry& e : kCatalogue) {
    ASSERT_EQ(creators.count(e.id), 1u) << std::hex << e.id;
    Owned p(PacketCreator::Instance().CreatePacket(e.id));
    ASSERT_TRUE(p) << std::hex << e.id;
    EXPECT_EQ(typeid(*p), *e.type) << std::hex << e.id;
    EXPECT_EQ(p->id, e.id);
  }
}

TEST(Catalogue, RegisteringAgainChangesNothing) {
  // Registering again must neither log an error-level line nor add creators.
  testsupport::LogCapture* log = testsupport::LogCapture::Install();
  RegisterMessages();
  RegisterMessages();
  EXPECT_EQ(log->CountLevel('E'), 0);
  EXPECT_EQ(PacketCreator::Instance().Creators().size(), kMessageCount);
}

TEST(Catalogue, EveryMessageRoundTripsAtFullSize) {
  // Each entry runs the full round trip for its own type and size.
  for (const CatalogueEntry& e : kCatalogue) e.roundTrip(e.fullSize);
}

// ---- pinned byte vectors -------------------------------------------------------

TEST(Messages, KeepAliveIsTheBareHeader) {
  std::unique_ptr<ReqPing, Release> ping(ReqPing::Create());
  // A message without fields is just the header: length 0x0008, id 0x2019.
  EXPECT_EQ(Encode(*ping), (Bytes{0x78, 0x10, 0x00, 0x08, 0x20, 0x19, 0x00, 0x00}));
}

TEST(Messages, LoginWithEmptyPassword) {
  std::unique_ptr<ReqUserLogin, Release> login(ReqUserLogin::Create());
  // 258 is 0x00000102; an empty password is sent as length 0x0000 with no bytes after it.
  login->account = 258;
  EXPECT_EQ(Encode(*login), Frame(0x2003, {0x00, 0x00, 0x01, 0x02, 0x00, 0x00}));
}

TEST(Messages, MinuteRecordDecodes) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(3000.5);
  // The body holds series 0 in one byte, index 5 in two, hour 9, minute 0x23 = 35, then the
  // double's eight bytes, most significant first.
  Bytes body = {0x00, 0x00, 0x05, 0x09, 0x23};
  for (int shift = 56; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(bits >> shift));
  EXPECT_EQ(body[5], 0x40);  // sign and exponent come first
  Owned p = Decode(Frame(0x500C, body));
  auto* r = dynamic_cast<ResUpdateRecord*>(p.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->series, 0);
  EXPECT_EQ(r->index, 5);
  EXPECT_EQ(r->hour, 9);
  EXPECT_EQ(r->minute, 35);
  EXPECT_EQ(r->value, 3000.5);
}

TEST(Messages, OverlongPhoneIsCutAndLaterFieldsSurvive) {
  // The 25-byte phone overflows its field: 19 nines are kept and the other six are skipped, so
  // registeredAt still reads 0x60000001 from the bytes after them.
  const Bytes body = Bytes{0, 0, 0, 7} + Bytes{0, 0, 0x01, 0x02} + Text(25, '9') + Bytes{0x60, 0, 0, 1} + Bytes{5};
  Owned p = Decode(Frame(0x5004, body));
  auto* d = dynamic_cast<ResUserData*>(p.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->referrer, 7u);
  EXPECT_EQ(d->account, 258u);
  EXPECT_EQ(std::string(d->phone), std::string(19, '9'));
  EXPECT_EQ(d->registeredAt, 0x60000001u);
  EXPECT_EQ(d->extra, 5);
}

TEST(Messages, SignedAmountsKeepTheirSign) {
  // Amounts are signed 32-bit, so 0xFFFFFFCE reads back as -50.
  const Bytes body = Bytes{0, 0, 0, 1} + Bytes{0, 0, 0, 2} + Bytes{1} + Bytes{0, 0, 0, 100} + Bytes{0, 0, 0, 150} +
                     Bytes{0xFF, 0xFF, 0xFF, 0xCE};
  Owned p = Decode(Frame(0x5005, body));
  auto* d = dynamic_cast<ResIntroData*>(p.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->commission, 100);
  EXPECT_EQ(d->settled, 150);
  EXPECT_EQ(d->unsettled, -50);
}

TEST(Messages, AnyResultValueDecodes) {
  // Result bytes are not range-checked: 7 arrives as 7.
  Owned p = Decode(Frame(0x5009, {7}));
  auto* r = dynamic_cast<ResChangePhone*>(p.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->result, 7);
}

TEST(Messages, HeaderOnlyFrameIsTooShortForFields) {
  // 0x5009 needs a result byte, so a header-only frame throws; 0x5015 has no fields and decodes.
  EXPECT_THROW(Decode(Frame(0x5009, {})), EndOfData);
  EXPECT_NO_THROW(Decode(Frame(0x5015, {})));
}

TEST(Messages, SurplusBodyBytesAreIgnored) {
  // Only the one result byte is read; the three bytes after it are ignored.
  Owned p = Decode(Frame(0x5009, {0, 1, 2, 3}));
  auto* r = dynamic_cast<ResChangePhone*>(p.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->result, 0);
}

TEST(Messages, UnterminatedTextIsSentAtCapacityMinusOne) {
  std::unique_ptr<ReqChangePhone, Release> req(ReqChangePhone::Create());
  // Filling every byte leaves no terminator, yet the encoder sends only capacity - 1 of them.
  std::memset(req->phone, '5', sizeof req->phone);  // no terminator at all
  const Bytes frame = Encode(*req);
  EXPECT_EQ(frame, Frame(0x2009, Text(19, '5')));
}

// ---- the receive path's decoder ----------------------------------------------

namespace {

// How long each text of a test frame is, from its field's capacity n.
enum class TextLength { kEmpty, kOne, kBelowLast, kLast, kCapacity, kOver };
// For capacity 20 the lengths are 0, 1, 18, 19, 20 and 23. The last two do not fit, so the decoder
// must cut them.
std::size_t LengthOf(TextLength t, std::size_t n) {
  switch (t) {
    case TextLength::kEmpty:
      return 0;
    case TextLength::kOne:
      return 1;
    case TextLength::kBelowLast:
      return n - 2;
    case TextLength::kLast:
      return n - 1;
    case TextLength::kCapacity:
      return n;
    case TextLength::kOver:
      return n + 3;
  }
  return 0;
}

// Appends a wire body for a layout's fields: numbers by position, texts of the
// chosen length.
struct BodyWriter {
  Bytes& out;
  TextLength text;
  int k = 1;
  void Big(std::uint64_t v, int bytes) {
    // Writes the low bytes of v, most significant first.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  void operator()(std::uint8_t&) { out.push_back(static_cast<std::uint8_t>(0x10 + k++)); }
  void operator()(std::uint16_t&) { Big(0x1200u + static_cast<unsigned>(k++), 2); }
  void operator()(std::uint32_t&) { Big(0x89ABCD00u + static_cast<unsigned>(k++), 4); }
  // The negative value is sent as its two's-complement bit pattern.
  void operator()(std::int32_t&) { Big(static_cast<std::uint32_t>(-100000 - k++), 4); }
  void operator()(double&) { Big(std::bit_cast<std::uint64_t>(1234.5 + k++), 8); }
  template <std::size_t N>
  void operator()(char (&)[N]) {
    const std::size_t n = LengthOf(text, N);
    Big(n, 2);
    // Letters start from a point that moves with k, so neighbouring texts differ.
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>('a' + (i + k) % 26));
    ++k;
  }
  template <FieldRecord R>
  void operator()(R& record) {
    std::apply([this](auto&... f) { ((*this)(f), ...); }, record.Fields());
  }
};

// Sets a zero-filled message's fields to what BodyWriter wrote, by hand: a
// text keeps at most capacity - 1 bytes and the zeros after them.
struct ExpectedFields {
  TextLength text;
  int k = 1;
  void operator()(std::uint8_t& v) { v = static_cast<std::uint8_t>(0x10 + k++); }
  void operator()(std::uint16_t& v) { v = static_cast<std::uint16_t>(0x1200 + k++); }
  void operator()(std::uint32_t& v) { v = 0x89ABCD00u + static_cast<std::uint32_t>(k++); }
  void operator()(std::int32_t& v) { v = -100000 - k++; }
  void operator()(double& v) { v = 1234.5 + k++; }
  template <std::size_t N>
  void operator()(char (&t)[N]) {
    // Stores only what fits below capacity. Bytes past it stay zero from Create, so Same also
    // checks that the decoder clears what a dirty block held.
    const std::size_t n = std::min(LengthOf(text, N), N - 1);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>('a' + (i + k) % 26);
    ++k;
  }
  template <FieldRecord R>
  void operator()(R& record) {
    std::apply([this](auto&... f) { ((*this)(f), ...); }, record.Fields());
  }
};

// Every text length around the capacity, into a pool block left dirty by a
// previous user: the registry's decoder and the creator with Serialize give
// the message set by hand, every byte of every text field included; every
// shorter frame raises EndOfData (and, under the sanitizers, leaks nothing).
template <class T>
void CheckDecoder() {
  SCOPED_TRACE(typeid(T).name());
  zazadurad::MemoryMgr& pool = zazadurad::MemoryMgr::Instance();
  for (TextLength text : {TextLength::kEmpty, TextLength::kOne, TextLength::kBelowLast, TextLength::kLast,
                          TextLength::kCapacity, TextLength::kOver}) {
    SCOPED_TRACE(static_cast<int>(text));
    std::unique_ptr<T, Release> expected(T::Create());
    ASSERT_TRUE(expected);
    Bytes body;
    BodyWriter{body, text}(*expected);
    // The writer and the expected values run on the same zeroed message with their own k, so both
    // walk the fields in the same order; BodyWriter only reads the layout.
    ExpectedFields{text}(*expected);
    Bytes frame = Frame(T::kId, body);

    // Allocates, soils and frees a block of this size, so the decoder's allocation gets it back
    // dirty.
    void* block = pool.Allocate(sizeof(T));
    std::memset(block, 0xAB, sizeof(T));
    pool.Free(block);
    PacketStream s = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
    // PacketCreator::Decode creates the message and reads it from the stream in one call.
    Owned decoded(PacketCreator::Instance().Decode(T::kId, s));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(static_cast<void*>(decoded.get()), block) << "expected the pool to reuse the dirty block";
    T* got = dynamic_cast<T*>(decoded.get());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->id, T::kId);
    // Fields outside the wire layout must also be reset, not left over from the dirty block.
    EXPECT_EQ(got->source, nullptr);
    EXPECT_EQ(got->frameLength, 0);
    // The stream must end exactly at the frame's end, surplus text bytes included.
    EXPECT_EQ(s.pos, frame.size());
    EXPECT_TRUE(Same(*got, *expected));

    // The create-then-Serialize path must agree with the registry's decoder.
    Owned created = Decode(frame);
    ASSERT_TRUE(created);
    EXPECT_TRUE(Same(*dynamic_cast<T*>(created.get()), *expected));

    // Truncation is checked once per type, at the full-size text lengths.
    if (text != TextLength::kLast) continue;
    for (std::size_t n = 0; n < frame.size(); ++n) {
      Bytes copy(frame.begin(), frame.begin() + static_cast<long>(n));
      PacketStream partial = PacketStream::Borrowing(copy.data(), static_cast<std::uint32_t>(n));
      EXPECT_THROW(PacketCreator::Instance().Decode(T::kId, partial), EndOfData) << n;
    }
  }
}

template <class... T>
void CheckDecoders() {
  // This fails to compile if the list's length differs from the message count, though it does not
  // catch a repeated type.
  static_assert(sizeof...(T) == kMessageCount);
  (CheckDecoder<T>(), ...);
}

}  // namespace

TEST(Decoder, EveryMessageDecodesAsCreateAndSerializeDoAtEveryTextLength) {
  zazadurad::MemoryMgr& pool = zazadurad::MemoryMgr::Instance();
  const bool wasOpen = pool.IsInitialised();
  // Opens the pool for the dirty-block checks and closes it afterwards only if it was closed
  // before.
  pool.Init();
  CheckDecoders<ReqUserRegister, ReqUserValidcode, ReqUserLogin, ReqIntroData, ReqResetPWDCode, ReqResetPWD,
                ReqChangePWD, ReqChangePhone, ReqUpdateRecord, ReqBroadcastMsg, ReqGetUserList, ReqGetUserInfo,
                ReqUpdateUserInfo, ReqInitUserPWD, ReqAdminLogin, ReqLiveLogin, ReqPromoting, ReqDelUser, ReqPing,
                ResUserRegister, ResUserValidcode, ResUserLogin, ResUserData, ResIntroData, ResResetPWDCode,
                ResResetPWD, ResChangePWD, ResChangePhone, ResUpdateRecord, ResBroadcastMsg, ResGetUserList,
                ResGetUserInfo, ResUpdateUserInfo, ResInitUserPWD, ResAdminLogin, ResLiveLogin, ResPromoting,
                ResClearYestoday, ResNewUser, ResDelUser, ResPing>();
  if (!wasOpen) pool.Release();
}

TEST(Decoder, UnknownIdGivesNull) {
  Bytes frame = Frame(0x2FFF, {1, 2, 3});
  PacketStream s = PacketStream::Borrowing(frame.data(), static_cast<std::uint32_t>(frame.size()));
  // An unknown id gives null rather than throwing.
  EXPECT_EQ(PacketCreator::Instance().Decode(0x2FFF, s), nullptr);
}
