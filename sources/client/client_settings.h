#pragma once
// ClientSettings: the values of the client's settings file, and their loading.
//
// The file is "tarvel_client_config.ini" in the current directory, read once at
// start-up; a missing file or key leaves the defaults below (the client then
// connects to 0.0.0.0 port 2000). The login dialog later writes single keys back
// with IniWriteString/IniWriteInt, using the section and key names given here.
//
// Threads: the process-wide instance is filled by LoadClientSettings on the
// logic thread before the logic object raises its ready flag (an atomic
// store/load pair that orders it); from then on only the UI thread reads and
// updates it. There is no lock.
#include <cstdint>
#include <string>

namespace client {

inline constexpr char kClientSettingsFile[] = "tarvel_client_config.ini";
// The service's home page, shared by the three web addresses.
inline constexpr char kDefaultWebAddress[] = "http://www.tarvel.example/";

inline constexpr char kSectionConnect[] = "Connect";
inline constexpr char kSectionJump[] = "Jump";
inline constexpr char kSectionRemember[] = "Remember";
inline constexpr char kKeyIp[] = "IP";
inline constexpr char kKeyPort[] = "Port";
inline constexpr char kKeyCoreUrl[] = "CoreUrl";
inline constexpr char kKeyServiceUrl[] = "ServiceUrl";
inline constexpr char kKeySoftwareUrl[] = "SoftwareUrl";
inline constexpr char kKeyRememberAccount[] = "RemQQ";
inline constexpr char kKeyRememberPassword[] = "RemPWD";
inline constexpr char kKeyAccount[] = "QQ";
inline constexpr char kKeyPassword[] = "PWD";

// Text values are narrow bytes in the code page of the file (GBK).
struct ClientSettings {
  std::string serverIp = "0.0.0.0";
  std::uint16_t serverPort = 2000;  // low 16 bits of the value in the file
  std::string coreUrl = kDefaultWebAddress;
  std::string serviceUrl = kDefaultWebAddress;
  std::string softwareUrl = kDefaultWebAddress;
  std::int32_t rememberAccount = 0;   // 1: the login dialog remembers the account
  std::int32_t rememberPassword = 0;  // 1: it remembers the password, as plain text
  std::string savedAccount = "0";
  std::string savedPassword = "0";

  // The process-wide settings.
  static ClientSettings& Instance();
};

// Reads every key from `fileName`, in the file's documented order.
ClientSettings ReadClientSettings(const std::string& fileName = kClientSettingsFile);

// Fills ClientSettings::Instance() from `fileName`.
void LoadClientSettings(const std::string& fileName = kClientSettingsFile);

}  // namespace client
