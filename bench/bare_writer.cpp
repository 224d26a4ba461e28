// tarvel-bare-writer: the baseline of the fan-out measurement. A bare
// libevent server that answers each client's first request with a successful
// ResUserRegister and, a tenth of a second after TARVEL_LOAD_CLIENTS clients
// have registered, hands every connection the same bytes a whole day takes on
// the wire (ResClearYestoday, then 241 slots of eight ResUpdateRecord), all at
// once, as a reference to one shared buffer. Nothing else: no accounts, no pacing,
// no per-connection encoding. tarvel-load drives it in place of tarvel-server
// (--server), so both are timed by the same client side.
//
// Takes tarvel-server's command line and ignores all of it; listens on a free
// loopback port and prints it as tarvel-server does, for tarvel-load to read.
#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <netinet/in.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "protocol/messages.h"
#include "protocol/series_code.h"
#include "zazadurad/fsm.h"
#include "zazadurad/memory_mgr.h"
#include "zazadurad/packet.h"
#include "zazadurad/packet_stream.h"

namespace {

struct State {
  std::vector<std::uint8_t> answer;  // the register answer, first frame of every connection
  std::vector<std::uint8_t> day;     // what follows it: a whole day
  std::vector<bufferevent*> connections;
  int expected = 1;
  int registered = 0;
};

void Append(std::vector<std::uint8_t>& out, zazadurad::Packet* message, zazadurad::FSM& cipher) {
  std::uint8_t frame[zazadurad::Packet::kMaxFrame];
  zazadurad::PacketStream s(frame, sizeof frame);
  message->Serialize(s, false);
  message->Finalize(s);
  cipher.Scramble(frame, s.end);
  cipher.Advance();
  out.insert(out.end(), frame, frame + s.end);
  delete message;
}

void OnEvent(bufferevent* bev, short what, void*) {
  if (what & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) bufferevent_free(bev);
}

void SendDay(evutil_socket_t, short, void* ctx) {
  auto* state = static_cast<State*>(ctx);
  for (bufferevent* connection : state->connections) {
    evbuffer_add_reference(bufferevent_get_output(connection), state->day.data(), state->day.size(), nullptr,
                           nullptr);
  }
}

void OnRead(bufferevent* bev, void* ctx) {
  auto* state = static_cast<State*>(ctx);
  evbuffer* input = bufferevent_get_input(bev);
  evbuffer_drain(input, evbuffer_get_length(input));
  // One request per client; the first bytes of it are enough here.
  bufferevent_setcb(bev, nullptr, nullptr, &OnEvent, nullptr);
  bufferevent_enable(bev, EV_READ);
  bufferevent_write(bev, state->answer.data(), state->answer.size());
  state->connections.push_back(bev);
  if (++state->registered != state->expected) return;
  // The day begins a little later, as the server's next day would: tarvel-load
  // times only a day that begins after it has seen every registration's
  // answer, and the answers to other connections may still be on their way.
  const timeval later{0, 100000};
  event_base_once(bufferevent_get_base(bev), -1, EV_TIMEOUT, &SendDay, state, &later);
}

void OnAccept(evconnlistener* listener, evutil_socket_t fd, sockaddr*, int, void* ctx) {
  bufferevent* bev = bufferevent_socket_new(evconnlistener_get_base(listener), fd, BEV_OPT_CLOSE_ON_FREE);
  bufferevent_setcb(bev, &OnRead, nullptr, &OnEvent, ctx);
  bufferevent_enable(bev, EV_READ | EV_WRITE);
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  zazadurad::MemoryMgr::Instance().Init();
  State state;
  if (const char* clients = std::getenv("TARVEL_LOAD_CLIENTS")) state.expected = std::max(1, std::atoi(clients));
  zazadurad::FSM cipher{zazadurad::kSeedQ};  // an accepting side sends with Q
  Append(state.answer, protocol::ResUserRegister::Create(), cipher);
  Append(state.day, protocol::ResClearYestoday::Create(), cipher);
  for (int slot = 0; slot < protocol::kSlotCount; ++slot) {
    for (int series = 0; series < protocol::kSeriesCodeCount; ++series) {
      auto* record = protocol::ResUpdateRecord::Create();
      record->series = static_cast<std::uint8_t>(series);
      record->index = static_cast<std::uint16_t>(slot);
      record->hour = static_cast<std::uint8_t>(9 + (30 + slot) / 60);
      record->minute = static_cast<std::uint8_t>((30 + slot) % 60);
      record->value = 3000.0 + slot;
      Append(state.day, record, cipher);
    }
  }

  event_base* base = event_base_new();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  evconnlistener* listener =
      evconnlistener_new_bind(base, &OnAccept, &state, LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, 4096,
                              reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (!listener) {
    std::perror("listen");
    return 1;
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  getsockname(evconnlistener_get_fd(listener), reinterpret_cast<sockaddr*>(&bound), &length);
  std::printf("正在监听 127.0.0.1:%u\n", static_cast<unsigned>(ntohs(bound.sin_port)));
  std::fflush(stdout);
  event_base_dispatch(base);
  evconnlistener_free(listener);
  event_base_free(base);
  return 0;
}
