#include "protocol/messages.h"

#include "zazadurad/packet.h"

namespace protocol {

// One Serialize per layout; every message of the layout shares it. They are
// defined here, beside the registrar, so that naming any message class links
// this object file and with it the registration of the whole catalogue.
void EmptyLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void ResultLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void RegisterLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void LoginLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void ChangePasswordLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void PhoneLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void UserDataLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void IntroDataLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void RecordOutLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void RecordInLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void Text1024Layout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void Text50Layout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void NumberLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void NumberText50Layout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void AdminLoginLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void PromotingLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void NewUserLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void DelUserLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void UserListLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void UserInfoLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }
void ResultUserInfoLayout::Serialize(PacketStream& stream, bool reading) { SerializeLayout(*this, stream, reading); }

void RegisterMessages() {
  // A function-local static runs once even if several callers race; the
  // registrars it builds live until exit and remove nothing.
  static const zazadurad::PacketFactory kFactories[] = {
      {ReqUserRegister::kId, &ReqUserRegister::CreatePacket},
      {ReqUserValidcode::kId, &ReqUserValidcode::CreatePacket},
      {ReqUserLogin::kId, &ReqUserLogin::CreatePacket},
      {ReqIntroData::kId, &ReqIntroData::CreatePacket},
      {ReqResetPWDCode::kId, &ReqResetPWDCode::CreatePacket},
      {ReqResetPWD::kId, &ReqResetPWD::CreatePacket},
      {ReqChangePWD::kId, &ReqChangePWD::CreatePacket},
      {ReqChangePhone::kId, &ReqChangePhone::CreatePacket},
      {ReqUpdateRecord::kId, &ReqUpdateRecord::CreatePacket},
      {ReqBroadcastMsg::kId, &ReqBroadcastMsg::CreatePacket},
      {ReqGetUserList::kId, &ReqGetUserList::CreatePacket},
      {ReqGetUserInfo::kId, &ReqGetUserInfo::CreatePacket},
      {ReqUpdateUserInfo::kId, &ReqUpdateUserInfo::CreatePacket},
      {ReqInitUserPWD::kId, &ReqInitUserPWD::CreatePacket},
      {ReqAdminLogin::kId, &ReqAdminLogin::CreatePacket},
      {ReqLiveLogin::kId, &ReqLiveLogin::CreatePacket},
      {ReqPromoting::kId, &ReqPromoting::CreatePacket},
      {ReqDelUser::kId, &ReqDelUser::CreatePacket},
      {ReqPing::kId, &ReqPing::CreatePacket},
      {ResUserRegister::kId, &ResUserRegister::CreatePacket},
      {ResUserValidcode::kId, &ResUserValidcode::CreatePacket},
      {ResUserLogin::kId, &ResUserLogin::CreatePacket},
      {ResUserData::kId, &ResUserData::CreatePacket},
      {ResIntroData::kId, &ResIntroData::CreatePacket},
      {ResResetPWDCode::kId, &ResResetPWDCode::CreatePacket},
      {ResResetPWD::kId, &ResResetPWD::CreatePacket},
      {ResChangePWD::kId, &ResChangePWD::CreatePacket},
      {ResChangePhone::kId, &ResChangePhone::CreatePacket},
      {ResUpdateRecord::kId, &ResUpdateRecord::CreatePacket},
      {ResBroadcastMsg::kId, &ResBroadcastMsg::CreatePacket},
      {ResGetUserList::kId, &ResGetUserList::CreatePacket},
      {ResGetUserInfo::kId, &ResGetUserInfo::CreatePacket},
      {ResUpdateUserInfo::kId, &ResUpdateUserInfo::CreatePacket},
      {ResInitUserPWD::kId, &ResInitUserPWD::CreatePacket},
      {ResAdminLogin::kId, &ResAdminLogin::CreatePacket},
      {ResLiveLogin::kId, &ResLiveLogin::CreatePacket},
      {ResPromoting::kId, &ResPromoting::CreatePacket},
      {ResClearYestoday::kId, &ResClearYestoday::CreatePacket},
      {ResNewUser::kId, &ResNewUser::CreatePacket},
      {ResDelUser::kId, &ResDelUser::CreatePacket},
      {ResPing::kId, &ResPing::CreatePacket},
  };
  static_assert(sizeof kFactories / sizeof kFactories[0] == kMessageCount);
}

namespace {
// Registers the catalogue while static objects are constructed, before main.
[[maybe_unused]] const bool kRegisteredAtStart = (RegisterMessages(), true);
}  // namespace

}  // namespace protocol
