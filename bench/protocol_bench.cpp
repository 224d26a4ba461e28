// Cost of one frame through the codec, next to memcpy of the same bytes.
//
// Encode: serialise into a fixed send buffer, finalise, scramble (XOR every
// byte with one key byte). Decode, as PacketMgr::ParsePacket and Decode do it:
// unscramble a copy of the header, then the whole frame into the work buffer,
// let the registry create and read the message of the header's id, release
// it. Each *_Baseline copies the same number of bytes with memcpy, so the pair
// reads as "codec time / copy time".
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "protocol/messages.h"
#include "zazadurad/fsm.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace {

using protocol::ResBroadcastMsg;
using protocol::ResUpdateRecord;
using zazadurad::Packet;
using zazadurad::PacketCreator;
using zazadurad::PacketStream;

// The connection's own cipher, so the benchmark times the code frames go through.
const zazadurad::FSM kCipher{zazadurad::kSeedP};

struct Pool {
  Pool() { zazadurad::MemoryMgr::Instance().Init(); }
};
const Pool kPool;

Packet* RecordMessage() {
  auto* m = ResUpdateRecord::Create();
  m->series = 3;
  m->index = 120;
  m->hour = 13;
  m->minute = 1;
  m->value = 3012.25;
  return m;
}

Packet* CommentMessage() {
  auto* m = ResBroadcastMsg::Create();
  std::memset(m->text, 'x', 1000);
  return m;
}

// The scrambled frame of a message, as it arrives from the socket.
std::vector<std::uint8_t> WireFrame(Packet* (*make)()) {
  Packet* m = make();
  std::vector<std::uint8_t> buffer(Packet::kMaxFrame);
  PacketStream s(buffer.data(), Packet::kMaxFrame);
  m->Serialize(s, false);
  m->Finalize(s);
  buffer.resize(s.end);
  kCipher.Scramble(buffer.data(), buffer.size());
  delete m;
  return buffer;
}

void Encode(benchmark::State& state, Packet* (*make)()) {
  Packet* m = make();
  alignas(64) static std::uint8_t sendBuffer[Packet::kMaxFrame];
  std::uint32_t frame = 0;
  for (auto _ : state) {
    PacketStream s(sendBuffer, Packet::kMaxFrame);
    m->Serialize(s, false);
    m->Finalize(s);
    frame = s.end;
    kCipher.Scramble(sendBuffer, frame);
    benchmark::DoNotOptimize(sendBuffer);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame);
  delete m;
}

void Decode(benchmark::State& state, Packet* (*make)()) {
  const std::vector<std::uint8_t> wire = WireFrame(make);
  alignas(64) static std::uint8_t workBuffer[Packet::kMaxFrame];
  const auto length = static_cast<std::uint32_t>(wire.size());
  PacketStream s;
  for (auto _ : state) {
    std::uint8_t header[Packet::kHeaderSize];
    kCipher.Scramble8(wire.data(), header);
    const auto id = static_cast<std::uint16_t>(header[4] << 8 | header[5]);
    kCipher.Scramble(wire.data(), workBuffer, length);
    s.data = workBuffer;
    s.end = s.capacity = length;
    s.pos = 0;
    s.borrowed = 1;
    Packet* p = PacketCreator::Instance().Decode(id, s);
    s.ClearBorrowed();
    benchmark::DoNotOptimize(p);
    delete p;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void Copy(benchmark::State& state, Packet* (*make)()) {
  const std::vector<std::uint8_t> wire = WireFrame(make);
  alignas(64) static std::uint8_t target[Packet::kMaxFrame];
  for (auto _ : state) {
    benchmark::DoNotOptimize(wire.data());
    std::memcpy(target, wire.data(), wire.size());
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(wire.size()));
}

void BM_Encode_21B(benchmark::State& state) { Encode(state, &RecordMessage); }
void BM_Encode_21B_Baseline(benchmark::State& state) { Copy(state, &RecordMessage); }
void BM_Decode_21B(benchmark::State& state) { Decode(state, &RecordMessage); }
void BM_Decode_21B_Baseline(benchmark::State& state) { Copy(state, &RecordMessage); }
void BM_Encode_1K(benchmark::State& state) { Encode(state, &CommentMessage); }
void BM_Encode_1K_Baseline(benchmark::State& state) { Copy(state, &CommentMessage); }
void BM_Decode_1K(benchmark::State& state) {
  Decode(state, &CommentMessage);
  state.SetLabel("goal <= 4.00");
}
void BM_Decode_1K_Baseline(benchmark::State& state) { Copy(state, &CommentMessage); }

BENCHMARK(BM_Encode_21B);
BENCHMARK(BM_Encode_21B_Baseline);
BENCHMARK(BM_Decode_21B);
BENCHMARK(BM_Decode_21B_Baseline);
BENCHMARK(BM_Encode_1K);
BENCHMARK(BM_Encode_1K_Baseline);
BENCHMARK(BM_Decode_1K);
BENCHMARK(BM_Decode_1K_Baseline);

}  // namespace

BENCHMARK_MAIN();
