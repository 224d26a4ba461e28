/*
 * Builds the client's settings from the settings file, one key at a time, falling back to the
 * struct's own defaults. LoadClientSettings then replaces the process-wide instance with the
 * result in one assignment.
 */
#include "client/client_settings.h"

#include "client/ini_file.h"

namespace client {

// A function-local static, created on the first call and shared by every later one.
ClientSettings& ClientSettings::Instance() {
  static ClientSettings settings;
  return settings;
}

ClientSettings ReadClientSettings(const std::string& fileName) {
  // A default-constructed instance supplies every fallback, so each default lives only in the
  // struct's member initialisers.
  const ClientSettings defaults;
  ClientSettings s;
  s.serverIp = IniReadString(kSectionConnect, kKeyIp, defaults.serverIp, fileName);
  // Only the low 16 bits are kept, so 65537 connects to port 1 and -1 to 65535.
  s.serverPort = static_cast<std::uint16_t>(
      static_cast<std::uint32_t>(IniReadInt(kSectionConnect, kKeyPort, defaults.serverPort, fileName)));
  s.coreUrl = IniReadString(kSectionJump, kKeyCoreUrl, defaults.coreUrl, fileName);
  s.serviceUrl = IniReadString(kSectionJump, kKeyServiceUrl, defaults.serviceUrl, fileName);
  s.softwareUrl = IniReadString(kSectionJump, kKeySoftwareUrl, defaults.softwareUrl, fileName);
  s.rememberAccount =
      IniReadInt(kSectionRemember, kKeyRememberAccount, defaults.rememberAccount, fileName);
  s.rememberPassword =
      IniReadInt(kSectionRemember, kKeyRememberPassword, defaults.rememberPassword, fileName);
  s.savedAccount = IniReadString(kSectionRemember, kKeyAccount, defaults.savedAccount, fileName);
  s.savedPassword = IniReadString(kSectionRemember, kKeyPassword, defaults.savedPassword, fileName);
  return s;
}

void LoadClientSettings(const std::string& fileName) {
  // Overwrites every field, including any value written since an earlier load.
  ClientSettings::Instance() = ReadClientSettings(fileName);
}

}  // namespace client
