/*
 * Gives every layout class its Serialize by handing it to SerializeLayout, and builds the one
 * table that pairs each message id with its creator and decoder. The table is built inside
 * RegisterMessages, which runs during static initialisation through a namespace-scope constant and
 * may also be called directly; because the table is a function-local static, only the first call
 * builds anything. Messages sharing a layout reach the same Serialize through their common base
 * class.
 */
#include "protocol/messages.h"

#include "zazadurad/packet.h"

namespace protocol {

// One Serialize per layout; every message of the layout shares it. They are
// defined here, beside the registrar, so that naming any message class links
// this object file and with it the registration of the whole catalogue.
void EmptyLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
// Writing sends the packet header and then each field of Fields() in order; reading calls
// ReadHeader and then Get on the same list. A layout with an empty Fields(), such as EmptyLayout,
// is the header alone.
void ResultLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void RegisterLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
// After the header: account 4 bytes, then password as a 2-byte count plus its text, at most 49
// bytes; a password of "abc" gives 4 + 2 + 3 = 9 bytes.
void LoginLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void ChangePasswordLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void PhoneLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void UserDataLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void IntroDataLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
// Fields go out as series 1, index 2, hour 1, minute 1 and the value's 8-byte bit pattern, so
// EncodedSize is kHeaderSize + 13 whatever the value.
void RecordOutLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
// Same as the outgoing record without the 2-byte index: kHeaderSize + 11.
void RecordInLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
// At most 1023 bytes of text are sent; EncodedSize counts 2 plus the text's length, so "hello"
// adds 7 bytes to the header.
void Text1024Layout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void Text50Layout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void NumberLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void NumberText50Layout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
// result 1, number 4, then the text; an empty text still costs its 2-byte count, giving
// kHeaderSize + 7.
void AdminLoginLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void PromotingLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void NewUserLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void DelUserLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
// The nested record adds no prefix: its five fields follow the header directly, 4 + 4 + (2 + phone
// length, at most 19) + 4 + 1 bytes.
void UserListLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void UserInfoLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
// result comes first, then the eight fields of the info record flattened in their Fields() order.
void ResultUserInfoLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }

// Each row takes the message's kId, its CreatePacket and its DecodePacket; the four messages whose
// layout holds a 1024-byte text decode through their DecodeInto constructor, all others into a
// default-constructed message.
void RegisterMessages() {
  // A function-local static runs once even if several callers race; the
  // registrars it builds live until exit and remove nothing.
  static const zazadurad::PacketFactory kFactories[] = {
      {ReqUserRegister::kId, &ReqUserRegister::CreatePacket, &ReqUserRegister::DecodePacket},
      {ReqUserValidcode::kId, &ReqUserValidcode::CreatePacket, &ReqUserValidcode::DecodePacket},
      {ReqUserLogin::kId, &ReqUserLogin::CreatePacket, &ReqUserLogin::DecodePacket},
      {ReqIntroData::kId, &ReqIntroData::CreatePacket, &ReqIntroData::DecodePacket},
      {ReqResetPWDCode::kId, &ReqResetPWDCode::CreatePacket, &ReqResetPWDCode::DecodePacket},
      {ReqResetPWD::kId, &ReqResetPWD::CreatePacket, &ReqResetPWD::DecodePacket},
      {ReqChangePWD::kId, &ReqChangePWD::CreatePacket, &ReqChangePWD::DecodePacket},
      {ReqChangePhone::kId, &ReqChangePhone::CreatePacket, &ReqChangePhone::DecodePacket},
      {ReqUpdateRecord::kId, &ReqUpdateRecord::CreatePacket, &ReqUpdateRecord::DecodePacket},
      {ReqBroadcastMsg::kId, &ReqBroadcastMsg::CreatePacket, &ReqBroadcastMsg::DecodePacket},
      {ReqGetUserList::kId, &ReqGetUserList::CreatePacket, &ReqGetUserList::DecodePacket},
      {ReqGetUserInfo::kId, &ReqGetUserInfo::CreatePacket, &ReqGetUserInfo::DecodePacket},
      {ReqUpdateUserInfo::kId, &ReqUpdateUserInfo::CreatePacket, &ReqUpdateUserInfo::DecodePacket},
      {ReqInitUserPWD::kId, &ReqInitUserPWD::CreatePacket, &ReqInitUserPWD::DecodePacket},
      {ReqAdminLogin::kId, &ReqAdminLogin::CreatePacket, &ReqAdminLogin::DecodePacket},
      {ReqLiveLogin::kId, &ReqLiveLogin::CreatePacket, &ReqLiveLogin::DecodePacket},
      {ReqPromoting::kId, &ReqPromoting::CreatePacket, &ReqPromoting::DecodePacket},
      {ReqDelUser::kId, &ReqDelUser::CreatePacket, &ReqDelUser::DecodePacket},
      {ReqPing::kId, &ReqPing::CreatePacket, &ReqPing::DecodePacket},
      {ResUserRegister::kId, &ResUserRegister::CreatePacket, &ResUserRegister::DecodePacket},
      {ResUserValidcode::kId, &ResUserValidcode::CreatePacket, &ResUserValidcode::DecodePacket},
      {ResUserLogin::kId, &ResUserLogin::CreatePacket, &ResUserLogin::DecodePacket},
      {ResUserData::kId, &ResUserData::CreatePacket, &ResUserData::DecodePacket},
      {ResIntroData::kId, &ResIntroData::CreatePacket, &ResIntroData::DecodePacket},
      {ResResetPWDCode::kId, &ResResetPWDCode::CreatePacket, &ResResetPWDCode::DecodePacket},
      {ResResetPWD::kId, &ResResetPWD::CreatePacket, &ResResetPWD::DecodePacket},
      {ResChangePWD::kId, &ResChangePWD::CreatePacket, &ResChangePWD::DecodePacket},
      {ResChangePhone::kId, &ResChangePhone::CreatePacket, &ResChangePhone::DecodePacket},
      {ResUpdateRecord::kId, &ResUpdateRecord::CreatePacket, &ResUpdateRecord::DecodePacket},
      {ResBroadcastMsg::kId, &ResBroadcastMsg::CreatePacket, &ResBroadcastMsg::DecodePacket},
      {ResGetUserList::kId, &ResGetUserList::CreatePacket, &ResGetUserList::DecodePacket},
      {ResGetUserInfo::kId, &ResGetUserInfo::CreatePacket, &ResGetUserInfo::DecodePacket},
      {ResUpdateUserInfo::kId, &ResUpdateUserInfo::CreatePacket, &ResUpdateUserInfo::DecodePacket},
      {ResInitUserPWD::kId, &ResInitUserPWD::CreatePacket, &ResInitUserPWD::DecodePacket},
      {ResAdminLogin::kId, &ResAdminLogin::CreatePacket, &ResAdminLogin::DecodePacket},
      {ResLiveLogin::kId, &ResLiveLogin::CreatePacket, &ResLiveLogin::DecodePacket},
      {ResPromoting::kId, &ResPromoting::CreatePacket, &ResPromoting::DecodePacket},
      {ResClearYestoday::kId, &ResClearYestoday::CreatePacket, &ResClearYestoday::DecodePacket},
      {ResNewUser::kId, &ResNewUser::CreatePacket, &ResNewUser::DecodePacket},
      {ResDelUser::kId, &ResDelUser::CreatePacket, &ResDelUser::DecodePacket},
      {ResPing::kId, &ResPing::CreatePacket, &ResPing::DecodePacket},
  };
  // Adding or removing a row without changing kMessageCount in messages.h stops the build; the
  // check counts rows only, so a repeated row in place of a missing one still compiles.
  static_assert(sizeof kFactories / sizeof kFactories[0] == kMessageCount);
}

namespace {
// Registers the catalogue while static objects are constructed, before main.
[[maybe_unused]] const bool kRegisteredAtStart = (RegisterMessages(), true);
}  // namespace

}  // namespace protocol
