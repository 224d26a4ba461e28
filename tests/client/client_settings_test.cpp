/*
 * Tests reading the client's INI-style settings file into ClientSettings: defaults when the file
 * or its keys are absent, each key read from the Connect, Jump and Remember sections, the port cut
 * to 16 bits, and LoadClientSettings filling the process-wide instance, by default from
 * kClientSettingsFile in the current directory. Each test writes its file into its own temporary
 * directory.
 */
#include "client/client_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace {

using client::ClientSettings;
using client::LoadClientSettings;
using client::ReadClientSettings;
using testsupport::TempDir;
using testsupport::WriteBytes;

class ClientSettingsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // file_ is built from dir_, which is declared first.
  std::string file_ = dir_.File(client::kClientSettingsFile);
};

// The value each field takes when its key is absent.
void ExpectDefaults(const ClientSettings& s) {
  EXPECT_EQ(s.serverIp, "0.0.0.0");
  EXPECT_EQ(s.serverPort, 2000);
  EXPECT_EQ(s.coreUrl, "http://www.tarvel.example/");
  EXPECT_EQ(s.serviceUrl, "http://www.tarvel.example/");
  EXPECT_EQ(s.softwareUrl, "http://www.tarvel.example/");
  EXPECT_EQ(s.rememberAccount, 0);
  EXPECT_EQ(s.rememberPassword, 0);
  EXPECT_EQ(s.savedAccount, "0");
  EXPECT_EQ(s.savedPassword, "0");
}

TEST_F(ClientSettingsTest, MissingFileGivesDefaults) { ExpectDefaults(ReadClientSettings(file_)); }

TEST_F(ClientSettingsTest, FileWithoutKnownKeysGivesDefaults) {
  // IP under [Other] is ignored: a key counts only in its own section.
  WriteBytes(file_, "[Connect]\n; nothing here\n[Other]\nIP=9.9.9.9\n");
  ExpectDefaults(ReadClientSettings(file_));
}

TEST_F(ClientSettingsTest, ReadsEveryKey) {
  // CRLF endings and spaces around = are accepted, and the non-ASCII PWD bytes must come back byte
  // for byte.
  WriteBytes(file_,
             "[Connect]\r\nIP = 192.168.1.20\r\nPort = 7001\r\n"
             "[Jump]\r\nCoreUrl=http://a.example/\r\nServiceUrl=http://b.example/\r\n"
             "SoftwareUrl=http://c.example/\r\n"
             "[Remember]\r\nRemQQ=1\r\nRemPWD=1\r\nQQ=10001\r\nPWD=\xc3\xdc\xc2\xeb\r\n");
  const ClientSettings s = ReadClientSettings(file_);
  EXPECT_EQ(s.serverIp, "192.168.1.20");
  EXPECT_EQ(s.serverPort, 7001);
  EXPECT_EQ(s.coreUrl, "http://a.example/");
  EXPECT_EQ(s.serviceUrl, "http://b.example/");
  EXPECT_EQ(s.softwareUrl, "http://c.example/");
  EXPECT_EQ(s.rememberAccount, 1);
  EXPECT_EQ(s.rememberPassword, 1);
  EXPECT_EQ(s.savedAccount, "10001");
  EXPECT_EQ(s.savedPassword, "\xc3\xdc\xc2\xeb");
}

TEST_F(ClientSettingsTest, PortKeepsItsLowSixteenBits) {
  // Worked cases: 70000 - 65536 = 4464; -1 as 16 bits is 65535; empty or non-numeric text gives 0.
  const std::pair<const char*, int> cases[] = {
      {"65535", 65535}, {"65536", 0}, {"70000", 4464}, {"-1", 65535}, {"", 0}, {"http", 0}};
  for (const auto& [text, expected] : cases) {
    WriteBytes(file_, std::string("[Connect]\nPort=") + text + "\n");
    EXPECT_EQ(ReadClientSettings(file_).serverPort, expected) << text;
  }
}

TEST_F(ClientSettingsTest, LoadFillsTheProcessWideSettings) {
  WriteBytes(file_, "[Remember]\nQQ=777\n");
  LoadClientSettings(file_);
  EXPECT_EQ(ClientSettings::Instance().savedAccount, "777");
  // A key missing from the file keeps its default in the instance.
  EXPECT_EQ(ClientSettings::Instance().serverPort, 2000);
}

TEST_F(ClientSettingsTest, DefaultFileIsInTheCurrentDirectory) {
  WriteBytes(file_, "[Connect]\nIP=127.0.0.1\n");
  const std::filesystem::path previous = std::filesystem::current_path();
  // The working directory is switched so the load with no argument finds the file, then restored
  // before the check so later tests see the old directory.
  std::filesystem::current_path(dir_.Path());
  LoadClientSettings();
  std::filesystem::current_path(previous);
  EXPECT_EQ(ClientSettings::Instance().serverIp, "127.0.0.1");
}

}  // namespace
