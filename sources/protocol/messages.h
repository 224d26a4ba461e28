#pragma once
// The message catalogue: every request (0x20xx, client to server) and response
// or push (0x50xx, server to client) of the protocol.
//
// Each wire layout is one class derived from zazadurad::Packet that owns the
// layout's fields and declares their order once, in Fields(); its Serialize
// (in messages.cpp) runs that list through the field codec in either
// direction. Messages that share a layout share that class and so share its
// Serialize. A message class adds only its id and its creator:
//
//   class ReqUserLogin final : public Message<ReqUserLogin, 0x2003, LoginLayout> {};
//   ReqUserLogin* req = ReqUserLogin::Create();   // null when the pool is empty
//
// Every field starts at zero (texts empty); messages come from the memory pool
// and go back to it through their virtual destructor. A message is used by one
// thread at a time; ownership moves with the pointer (queue, window message).
//
// Registration: every message type is registered in zazadurad::PacketCreator
// before main runs, by a static registrar in messages.cpp. That object file is
// linked into any program that uses a message class (their virtual tables
// refer to the layouts' Serialize routines defined next to the registrar). A
// program that only decodes by id and names no message class calls
// RegisterMessages() once at start-up; it is idempotent.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "protocol/field_codec.h"
#include "zazadurad/packet.h"

namespace protocol {

using zazadurad::Packet;
using zazadurad::PacketStream;

// Registers the creators of all messages; later calls do nothing.
void RegisterMessages();

// Number of message types in the catalogue.
inline constexpr std::size_t kMessageCount = 41;

// Binds a layout to a message id and gives the message its creator and its
// decoder (zazadurad::PacketDecodeFn).
//
// A layout with a large text field has a second constructor, taking
// zazadurad::DecodeInto, that leaves the field to the read; its messages
// inherit it (`using Message::Message;`) and their decoder uses it. Every
// other message is decoded into a default-constructed one.
template <class Self, std::uint16_t Id, class Layout>
class Message : public Layout {
 public:
  static constexpr std::uint16_t kId = Id;
  // A zero-filled message from the pool, or null when no memory could be had.
  static Self* Create() { return zazadurad::CreateMessage<Self>(); }
  static Packet* CreatePacket() { return zazadurad::CreateMessage<Self>(); }
  // A message from the pool read from a whole frame, or null when no memory
  // could be had; a short frame raises EndOfData and frees the message.
  static Packet* DecodePacket(PacketStream& stream) {
    Self* m;
    if constexpr (std::is_constructible_v<Self, zazadurad::DecodeInto>) {
      m = new (std::nothrow) Self(zazadurad::DecodeInto{});
    } else {
      m = new (std::nothrow) Self;
    }
    if (m == nullptr) return nullptr;
    try {
      // The layout's reading half, inline: no virtual call, no direction test.
      m->ReadHeader(stream);
      field_codec::Get(stream, static_cast<Layout&>(*m));
    } catch (...) {
      delete m;
      throw;
    }
    return m;
  }

  // Only for a decoder: see zazadurad::DecodeInto.
  explicit Message(zazadurad::DecodeInto tag) : Layout(Id, tag) {}

 protected:
  Message() : Layout(Id) {}
};

// ---- records nested in the administration messages ------------------------

// One account as listed to an administrator (ResGetUserList, one per user).
struct UserRecord {
  std::uint32_t account = 0;
  std::uint32_t referrer = 0;
  char phone[20] = {};
  std::uint32_t registeredAt = 0;
  std::uint8_t member = 0;
  auto Fields() { return std::tie(account, referrer, phone, registeredAt, member); }
};

// One account's details, read (ResGetUserInfo) and written (ReqUpdateUserInfo)
// by an administrator. Amounts are whole yuan.
struct UserInfoRecord {
  std::uint32_t account = 0;
  std::uint32_t referrer = 0;
  char phone[20] = {};
  std::uint32_t registeredAt = 0;
  std::uint8_t member = 0;
  std::int32_t commission = 0;
  std::int32_t settled = 0;
  std::int32_t unsettled = 0;
  auto Fields() {
    return std::tie(account, referrer, phone, registeredAt, member, commission, settled, unsettled);
  }
};

// ---- layouts ----------------------------------------------------------------

class EmptyLayout : public Packet {
 public:
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(); }

 protected:
  explicit EmptyLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class ResultLayout : public Packet {
 public:
  std::uint8_t result = 0;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(result); }

 protected:
  explicit ResultLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class RegisterLayout : public Packet {
 public:
  std::uint32_t referrer = 0;
  std::uint32_t account = 0;
  char password[50] = {};
  char phone[20] = {};
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(referrer, account, password, phone); }

 protected:
  explicit RegisterLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class LoginLayout : public Packet {
 public:
  std::uint32_t account = 0;
  char password[50] = {};
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(account, password); }

 protected:
  explicit LoginLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class ChangePasswordLayout : public Packet {
 public:
  char oldPassword[50] = {};
  char newPassword[50] = {};
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(oldPassword, newPassword); }

 protected:
  explicit ChangePasswordLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class PhoneLayout : public Packet {
 public:
  char phone[20] = {};
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(phone); }

 protected:
  explicit PhoneLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class UserDataLayout : public Packet {
 public:
  std::uint32_t referrer = 0;
  std::uint32_t account = 0;
  char phone[20] = {};
  std::uint32_t registeredAt = 0;
  std::uint8_t extra = 0;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(referrer, account, phone, registeredAt, extra); }

 protected:
  explicit UserDataLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class IntroDataLayout : public Packet {
 public:
  std::uint32_t referredAccount = 0;
  std::uint32_t timeStamp = 0;
  std::uint8_t member = 0;
  std::int32_t commission = 0;
  std::int32_t settled = 0;
  std::int32_t unsettled = 0;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(referredAccount, timeStamp, member, commission, settled, unsettled); }

 protected:
  explicit IntroDataLayout(std::uint16_t packetId) : Packet(packetId) {}
};

// One minute value of one chart series; `value` travels as its bit pattern.
class RecordOutLayout : public Packet {
 public:
  std::uint8_t series = 0;
  std::uint16_t index = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  double value = 0.0;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(series, index, hour, minute, value); }

 protected:
  explicit RecordOutLayout(std::uint16_t packetId) : Packet(packetId) {}
};

// A minute value sent to the server: the slot is named by its time.
class RecordInLayout : public Packet {
 public:
  std::uint8_t series = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  double value = 0.0;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(series, hour, minute, value); }

 protected:
  explicit RecordInLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class Text1024Layout : public Packet {
 public:
  // Zeroed by the constructor through ClearBytes (see there) rather than by
  // a default initialiser: this field is most of the message. The decoder's
  // constructor leaves it to the read, which writes all of it.
  char text[1024];
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(text); }

 protected:
  explicit Text1024Layout(std::uint16_t packetId) : Packet(packetId) { zazadurad::ClearBytes(text, sizeof text); }
  Text1024Layout(std::uint16_t packetId, zazadurad::DecodeInto) : Packet(packetId) {}
};

class Text50Layout : public Packet {
 public:
  char text[50] = {};
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(text); }

 protected:
  explicit Text50Layout(std::uint16_t packetId) : Packet(packetId) {}
};

class NumberLayout : public Packet {
 public:
  std::uint32_t number = 0;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(number); }

 protected:
  explicit NumberLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class NumberText50Layout : public Packet {
 public:
  std::uint32_t number = 0;
  char text[50] = {};
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(number, text); }

 protected:
  explicit NumberText50Layout(std::uint16_t packetId) : Packet(packetId) {}
};

class AdminLoginLayout : public Packet {
 public:
  std::uint8_t result = 0;
  std::uint32_t number = 0;
  // Zeroed by the constructor through ClearBytes (see there) rather than by
  // a default initialiser: this field is most of the message. The decoder's
  // constructor leaves it to the read, which writes all of it.
  char text[1024];
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(result, number, text); }

 protected:
  explicit AdminLoginLayout(std::uint16_t packetId) : Packet(packetId) { zazadurad::ClearBytes(text, sizeof text); }
  AdminLoginLayout(std::uint16_t packetId, zazadurad::DecodeInto) : Packet(packetId) {}
};

class PromotingLayout : public Packet {
 public:
  std::uint8_t extra = 0;
  // Zeroed by the constructor through ClearBytes (see there) rather than by
  // a default initialiser: this field is most of the message. The decoder's
  // constructor leaves it to the read, which writes all of it.
  char text[1024];
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(extra, text); }

 protected:
  explicit PromotingLayout(std::uint16_t packetId) : Packet(packetId) { zazadurad::ClearBytes(text, sizeof text); }
  PromotingLayout(std::uint16_t packetId, zazadurad::DecodeInto) : Packet(packetId) {}
};

class NewUserLayout : public Packet {
 public:
  std::uint32_t account = 0;
  char text[20] = {};
  std::uint32_t number = 0;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(account, text, number); }

 protected:
  explicit NewUserLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class DelUserLayout : public Packet {
 public:
  std::uint8_t result = 0;
  std::uint32_t number = 0;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(result, number); }

 protected:
  explicit DelUserLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class UserListLayout : public Packet {
 public:
  UserRecord record;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(record); }

 protected:
  explicit UserListLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class UserInfoLayout : public Packet {
 public:
  UserInfoRecord info;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(info); }

 protected:
  explicit UserInfoLayout(std::uint16_t packetId) : Packet(packetId) {}
};

class ResultUserInfoLayout : public Packet {
 public:
  std::uint8_t result = 0;
  UserInfoRecord info;
  void Serialize(PacketStream& stream, bool reading) override;
  auto Fields() { return std::tie(result, info); }

 protected:
  explicit ResultUserInfoLayout(std::uint16_t packetId) : Packet(packetId) {}
};

// ---- requests -----------------------------------------------------------------

class ReqUserRegister final : public Message<ReqUserRegister, 0x2001, RegisterLayout> {};
class ReqUserValidcode final : public Message<ReqUserValidcode, 0x2002, NumberLayout> {};
class ReqUserLogin final : public Message<ReqUserLogin, 0x2003, LoginLayout> {};
class ReqIntroData final : public Message<ReqIntroData, 0x2005, EmptyLayout> {};
class ReqResetPWDCode final : public Message<ReqResetPWDCode, 0x2006, NumberLayout> {};
class ReqResetPWD final : public Message<ReqResetPWD, 0x2007, NumberText50Layout> {};
class ReqChangePWD final : public Message<ReqChangePWD, 0x2008, ChangePasswordLayout> {};
class ReqChangePhone final : public Message<ReqChangePhone, 0x2009, PhoneLayout> {};
class ReqUpdateRecord final : public Message<ReqUpdateRecord, 0x200C, RecordInLayout> {};
class ReqBroadcastMsg final : public Message<ReqBroadcastMsg, 0x200D, Text1024Layout> {
  using Message::Message;
};
class ReqGetUserList final : public Message<ReqGetUserList, 0x200E, EmptyLayout> {};
class ReqGetUserInfo final : public Message<ReqGetUserInfo, 0x200F, NumberLayout> {};
class ReqUpdateUserInfo final : public Message<ReqUpdateUserInfo, 0x2010, UserInfoLayout> {};
class ReqInitUserPWD final : public Message<ReqInitUserPWD, 0x2011, NumberLayout> {};
class ReqAdminLogin final : public Message<ReqAdminLogin, 0x2012, NumberText50Layout> {};
class ReqLiveLogin final : public Message<ReqLiveLogin, 0x2013, Text50Layout> {};
class ReqPromoting final : public Message<ReqPromoting, 0x2014, Text1024Layout> {
  using Message::Message;
};
class ReqDelUser final : public Message<ReqDelUser, 0x2018, NumberLayout> {};
class ReqPing final : public Message<ReqPing, 0x2019, EmptyLayout> {};

// ---- responses and pushes -------------------------------------------------------

class ResUserRegister final : public Message<ResUserRegister, 0x5001, ResultLayout> {};
class ResUserValidcode final : public Message<ResUserValidcode, 0x5002, ResultLayout> {};
class ResUserLogin final : public Message<ResUserLogin, 0x5003, ResultLayout> {};
class ResUserData final : public Message<ResUserData, 0x5004, UserDataLayout> {};
class ResIntroData final : public Message<ResIntroData, 0x5005, IntroDataLayout> {};
class ResResetPWDCode final : public Message<ResResetPWDCode, 0x5006, ResultLayout> {};
class ResResetPWD final : public Message<ResResetPWD, 0x5007, ResultLayout> {};
class ResChangePWD final : public Message<ResChangePWD, 0x5008, ResultLayout> {};
class ResChangePhone final : public Message<ResChangePhone, 0x5009, ResultLayout> {};
class ResUpdateRecord final : public Message<ResUpdateRecord, 0x500C, RecordOutLayout> {};
class ResBroadcastMsg final : public Message<ResBroadcastMsg, 0x500D, Text1024Layout> {
  using Message::Message;
};
class ResGetUserList final : public Message<ResGetUserList, 0x500E, UserListLayout> {};
class ResGetUserInfo final : public Message<ResGetUserInfo, 0x500F, ResultUserInfoLayout> {};
class ResUpdateUserInfo final : public Message<ResUpdateUserInfo, 0x5010, ResultLayout> {};
class ResInitUserPWD final : public Message<ResInitUserPWD, 0x5011, ResultLayout> {};
class ResAdminLogin final : public Message<ResAdminLogin, 0x5012, AdminLoginLayout> {
  using Message::Message;
};
class ResLiveLogin final : public Message<ResLiveLogin, 0x5013, ResultLayout> {};
class ResPromoting final : public Message<ResPromoting, 0x5014, PromotingLayout> {
  using Message::Message;
};
class ResClearYestoday final : public Message<ResClearYestoday, 0x5015, EmptyLayout> {};
class ResNewUser final : public Message<ResNewUser, 0x5017, NewUserLayout> {};
class ResDelUser final : public Message<ResDelUser, 0x5018, DelUserLayout> {};
class ResPing final : public Message<ResPing, 0x5019, EmptyLayout> {};

}  // namespace protocol
