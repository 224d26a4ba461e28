#include "ui/notify_target.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <thread>

#include "protocol/messages.h"

namespace {

// Records the logic events it receives and keeps their packets alive for the
// test to inspect; releases them when destroyed.
class Receiver : public QObject {
 public:
  ~Receiver() override {
    for (zazadurad::Packet* p : packets) delete p;
  }
  bool event(QEvent* e) override {
    if (e->type() != ui::LogicEvent::EventType()) return QObject::event(e);
    auto* logic = static_cast<ui::LogicEvent*>(e);
    messages.push_back(logic->Message());
    if (zazadurad::Packet* p = logic->TakePacket()) packets.push_back(p);
    return true;
  }
  std::vector<std::uint32_t> messages;
  std::vector<zazadurad::Packet*> packets;
};

zazadurad::Packet* NewPing() { return protocol::ResPing::Create(); }

TEST(NotifyTargetTest, DeliversMessagesAndHandsOverThePacket) {
  Receiver receiver;
  ui::QtNotifyTarget target(&receiver);
  zazadurad::Packet* ping = NewPing();
  // Posted from another thread, as the logic thread does.
  std::thread logic([&] {
    EXPECT_TRUE(target.Post(client::WM_LOGIC_PACKET, protocol::ResPing::kId, client::PacketToLParam(ping)));
    EXPECT_TRUE(target.Post(client::WM_LOGIC_DISCONNECTED, 0, 0));
  });
  logic.join();
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(receiver.messages.size(), 2u);
  EXPECT_EQ(receiver.messages[0], client::WM_LOGIC_PACKET);
  EXPECT_EQ(receiver.messages[1], client::WM_LOGIC_DISCONNECTED);
  ASSERT_EQ(receiver.packets.size(), 1u);
  EXPECT_EQ(receiver.packets[0], ping);
}

// The leak check of the sanitizer build proves the pending packet is released.
TEST(NotifyTargetTest, PendingPacketOfADestroyedReceiverIsReleasedAndLaterPostsRefused) {
  auto receiver = std::make_unique<Receiver>();
  ui::QtNotifyTarget target(receiver.get());
  EXPECT_TRUE(target.Post(client::WM_LOGIC_PACKET, protocol::ResPing::kId, client::PacketToLParam(NewPing())));
  receiver.reset();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(target.Post(client::WM_LOGIC_DISCONNECTED, 0, 0));
  zazadurad::Packet* ping = NewPing();
  EXPECT_FALSE(target.Post(client::WM_LOGIC_PACKET, protocol::ResPing::kId, client::PacketToLParam(ping)));
  delete ping;  // refused: still ours
}

}  // namespace
