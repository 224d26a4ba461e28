// The settings file's write path killed with SIGKILL at random points: a
// child process rewrites one key in a loop (IniWriteString, as the login
// dialog does) and the test kills it after a random delay, a thousand times.
// After every kill the file holds one complete version (the one before or a
// value the child wrote), never a mix or an empty file, and the next write
// succeeds and leaves no side file, whatever the killed one left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

#include "client/ini_file.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKills = 1000;
// Values the child writes: its own number and a tail whose length varies from
// one value to the next, so that a file cut short or mixed from two versions
// cannot pass for a complete one.
constexpr std::uint64_t kValuesPerChild = 1'000'000;

std::string Value(std::uint64_t i) { return "v" + std::to_string(i) + "-" + std::string(i * 131 % 700, 'x') + "."; }

constexpr char kBefore[] = "[Connect]\nIP = 127.0.0.1\nPort = 2000\n\n; remembered login\n[Remember]\nRemPWD = 1\nPWD = ";
constexpr char kAfter[] = "\nQQ = 10001\n[Jump]\nSoftwareUrl = http://www.tarvel.example/\n";

std::string FileWith(const std::string& value) { return kBefore + value + kAfter; }

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value the file holds when it is one complete version, else "".
std::string CompleteValue(const std::string& content) {
  const std::string before = kBefore;
  const std::string after = kAfter;
  if (content.size() < before.size() + after.size()) return "";
  if (content.compare(0, before.size(), before) != 0) return "";
  if (content.compare(content.size() - after.size(), after.size(), after) != 0) return "";
  return content.substr(before.size(), content.size() - before.size() - after.size());
}

// The number of a value the child wrote, or -1 when `value` is not one.
std::int64_t ValueNumber(const std::string& value) {
  if (value.size() < 3 || value[0] != 'v') return -1;
  const std::size_t dash = value.find('-');
  if (dash == std::string::npos || dash == 1) return -1;
  for (std::size_t i = 1; i < dash; ++i) {
    if (value[i] < '0' || value[i] > '9') return -1;
  }
  const std::uint64_t n = std::stoull(value.substr(1, dash - 1));
  return Value(n) == value ? static_cast<std::int64_t>(n) : -1;
}

TEST(SettingsFileKill, KilledWriterLeavesOneCompleteVersionAndNothingInTheWay) {
  reliability::ScratchDir dir("tarvel_kill");
  const fs::path file = dir.Path() / "tarvel_client_config.ini";
  const fs::path side = dir.Path() / "tarvel_client_config.ini.bak";
  {
    std::ofstream out(file, std::ios::binary);
    out << FileWith("first");
  }
  std::string current = "first";  // what the file held before the child started

  std::mt19937 random(20261213);  // fixed: a failure can be replayed
  // Up to 3 ms: a write takes from tens of microseconds (tmpfs) to a few
  // milliseconds (fsync on a disk), so kills land before, inside and between
  // the child's writes.
  std::uniform_int_distribution<int> delayMicros(0, 3000);
  int sideFilesLeft = 0;
  int newValues = 0;
  for (int k = 0; k < kKills; ++k) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::uint64_t i = 0; i < kValuesPerChild; ++i) {
        client::IniWriteString("Remember", "PWD", Value(k * kValuesPerChild + i), file.string());
      }
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const std::string content = ReadBytes(file);
    const std::string value = CompleteValue(content);
    ASSERT_FALSE(value.empty()) << "kill " << k << ": not one complete version (" << content.size()
                                << " bytes):\n" << content;
    if (value != current) {
      const std::int64_t n = ValueNumber(value);
      ASSERT_GE(n, static_cast<std::int64_t>(k * kValuesPerChild)) << "kill " << k << ": unknown value " << value;
      ASSERT_LT(n, static_cast<std::int64_t>((k + 1) * kValuesPerChild)) << "kill " << k << ": stale value " << value;
      ++newValues;
    }
    if (fs::exists(side)) ++sideFilesLeft;

    // Whatever the killed write left, the next one goes through and cleans up.
    current = "after-kill-" + std::to_string(k);
    ASSERT_TRUE(client::IniWriteString("Remember", "PWD", current, file.string())) << "kill " << k;
    ASSERT_EQ(ReadBytes(file), FileWith(current)) << "kill " << k;
    ASSERT_FALSE(fs::exists(side)) << "kill " << k;
  }
  std::cout << kKills << " kills: " << newValues << " left a value the child wrote, " << sideFilesLeft
            << " left a side file\n";
  // Evidence that the kills did land inside writes, not only between them.
  EXPECT_GT(sideFilesLeft, 0);
  EXPECT_GT(newValues, 0);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u) << "only the settings file stays";
}

}  // namespace
