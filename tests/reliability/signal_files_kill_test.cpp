// The signal files' write path killed with SIGKILL at random points: a child
// process rewrites the three files in a loop (WriteSignalFiles, as the futures
// chart view does after every redraw), switching between two days, and the
// test kills it after a random delay, a thousand times. After every kill each
// file holds one complete version, and the next write goes through. A killed
// write can leave its side file (".<name>.<pid>.<n>.tmp", a name no later
// process picks unless it gets the same process id); the second test gives a
// writer that very case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <string>

#include "charts/chart_panel.h"
#include "charts/signal_files.h"
#include "scratch.h"
#include "signal_day.h"
#include "zazadurad/file_replace.h"

namespace {

namespace fs = std::filesystem;
using reliability::Panels;
using reliability::ReadWhole;
using ScratchDir = reliability::ScratchDir;

constexpr int kKills = 1000;
constexpr int kRewritesPerChild = 1'000'000;
constexpr charts::SignalDate kDate{2015, 3, 3};

bool IsSignalFile(const std::string& name) {
  for (const char* signal : charts::kSignalFileNames)
    if (name == signal) return true;
  return false;
}

// The names in `dir` besides the three signal files.
std::set<std::string> OtherFiles(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!IsSignalFile(name)) names.insert(name);
  }
  return names;
}

// True when `name` is the side file of one of the signal files written by
// process `pid`.
bool IsSideFileOf(const std::string& name, pid_t pid) {
  for (const char* signal : charts::kSignalFileNames) {
    const std::string prefix = "." + std::string(signal) + "." + std::to_string(pid) + ".";
    if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 4 && name.substr(name.size() - 4) == ".tmp")
      return true;
  }
  return false;
}

TEST(SignalFilesKill, KilledWriterLeavesCompleteFilesAndNothingInTheWay) {
  const Panels shortDay = reliability::SignalDay(20);
  const Panels longDay = reliability::SignalDay(241);
  reliability::FileVersions versions;
  ASSERT_NO_FATAL_FAILURE(reliability::CompleteVersions(shortDay, longDay, kDate, versions));

  ScratchDir dir("tarvel_signals_kill");
  ASSERT_EQ(charts::WriteSignalFiles(shortDay, kDate, dir.Path()), 3);
  std::mt19937 random(20261213);  // fixed: a failure can be replayed
  // Up to 3 ms: one rewrite of the three files takes about a tenth of that,
  // so kills land before, inside and between the child's writes.
  std::uniform_int_distribution<int> delayMicros(0, 3000);
  std::set<std::string> strays;
  int killsWithStray = 0;
  int longDaysLeft = 0;
  for (int k = 0; k < kKills; ++k) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < kRewritesPerChild; ++i) charts::WriteSignalFiles(i % 2 == 0 ? longDay : shortDay, kDate, dir.Path());
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    for (int f = 0; f < 3; ++f) {
      const std::string content = ReadWhole(dir.Path() / charts::kSignalFileNames[f]);
      ASSERT_TRUE(content == versions[f][0] || content == versions[f][1])
          << "kill " << k << ", " << charts::kSignalFileNames[f] << ": " << content.size()
          << " bytes, not a complete version";
      if (f == 0 && content == versions[f][1]) ++longDaysLeft;
    }
    // At most one side file per kill (the child writes one file at a time),
    // and only the child's.
    std::set<std::string> now = OtherFiles(dir.Path());
    std::size_t added = 0;
    for (const std::string& name : now) {
      if (strays.count(name) != 0) continue;
      ASSERT_TRUE(IsSideFileOf(name, child)) << "kill " << k << ": unexpected file " << name;
      ++added;
    }
    ASSERT_LE(added, 1u) << "kill " << k;
    if (added != 0) ++killsWithStray;
    strays = now;

    // The next write goes through whatever the killed one left.
    ASSERT_EQ(charts::WriteSignalFiles(shortDay, kDate, dir.Path()), 3) << "kill " << k;
    for (int f = 0; f < 3; ++f) ASSERT_EQ(ReadWhole(dir.Path() / charts::kSignalFileNames[f]), versions[f][0]);
    ASSERT_EQ(OtherFiles(dir.Path()), strays) << "kill " << k << ": the write left or removed a file";
  }
  std::cout << kKills << " kills: " << longDaysLeft << " left the long day in " << charts::kSignalFileNames[0]
            << ", " << killsWithStray << " left a side file\n";
  // Evidence that the kills landed inside writes, not only between them.
  EXPECT_GT(killsWithStray, 0);
  EXPECT_GT(longDaysLeft, 0);
}

// A later process with the same id as a killed writer comes to the names that
// writer's side files have. It writes past them (the next number) and leaves
// them alone, as they might belong to a live process of another pid namespace
// sharing the directory.
TEST(SignalFilesKill, SideFileNamesOfAnEarlierProcessWithTheSameIdAreSkipped) {
  ScratchDir dir("tarvel_signals_reuse");
  const fs::path first = dir.Path() / charts::kSignalFileNames[0];
  // Learns the number the process is at from the side file of one write.
  std::string sideName;
  zazadurad::ReplaceFileOptions look;
  look.beforeRename = [&] {
    for (const auto& e : fs::directory_iterator(dir.Path())) {
      const std::string name = e.path().filename().string();
      if (IsSideFileOf(name, ::getpid())) sideName = name;
    }
    return true;
  };
  ASSERT_TRUE(zazadurad::ReplaceFile(first, "x", look));
  const std::string prefix = "." + std::string(charts::kSignalFileNames[0]) + "." + std::to_string(::getpid()) + ".";
  ASSERT_EQ(sideName.rfind(prefix, 0), 0u) << sideName;
  const unsigned long number = std::stoul(sideName.substr(prefix.size()));

  // The names the next writes of all three files would take, as a killed
  // process with this id would have left them.
  std::set<std::string> planted;
  for (unsigned long n = number + 1; n <= number + 12; ++n) {
    for (const char* signal : charts::kSignalFileNames) {
      const std::string name = "." + std::string(signal) + "." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp";
      std::ofstream(dir.Path() / name) << "half a file";
      planted.insert(name);
    }
  }
  const Panels day = reliability::SignalDay(30);
  ASSERT_EQ(charts::WriteSignalFiles(day, kDate, dir.Path()), 3);
  ASSERT_EQ(charts::WriteSignalFiles(day, kDate, dir.Path()), 3);
  for (const char* signal : charts::kSignalFileNames) EXPECT_FALSE(ReadWhole(dir.Path() / signal).empty());
  EXPECT_EQ(OtherFiles(dir.Path()), planted);
  for (const std::string& name : planted) EXPECT_EQ(ReadWhole(dir.Path() / name), "half a file");
}

}  // namespace
