// A reader polling the three signal files while another process rewrites them
// 10,000 times, switching between two days of different length: every read
// returns one complete version of the file, never a partial or empty one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "charts/chart_panel.h"
#include "charts/signal_files.h"
#include "scratch.h"
#include "signal_day.h"

namespace {

namespace fs = std::filesystem;
using reliability::Panels;
using reliability::ReadWhole;
using ScratchDir = reliability::ScratchDir;

constexpr int kRewrites = 10'000;
constexpr charts::SignalDate kDate{2015, 3, 3};

TEST(SignalFilesPoll, ReaderNeverSeesAPartialOrEmptyFile) {
  const Panels shortDay = reliability::SignalDay(20);
  const Panels longDay = reliability::SignalDay(241);

  reliability::FileVersions versions;
  ASSERT_NO_FATAL_FAILURE(reliability::CompleteVersions(shortDay, longDay, kDate, versions));

  ScratchDir dir("tarvel_signals_poll");
  ASSERT_EQ(charts::WriteSignalFiles(shortDay, kDate, dir.Path()), 3);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int i = 0; i < kRewrites; ++i) {
      if (charts::WriteSignalFiles(i % 2 == 0 ? longDay : shortDay, kDate, dir.Path()) != 3) ::_exit(1);
    }
    ::_exit(0);
  }

  std::array<std::array<long, 2>, 3> seen{};
  long reads = 0;
  int status = 0;
  for (;;) {
    const bool writerDone = ::waitpid(writer, &status, WNOHANG) == writer;
    for (int f = 0; f < 3; ++f) {
      const std::string content = ReadWhole(dir.Path() / charts::kSignalFileNames[f]);
      ++reads;
      if (content == versions[f][0]) {
        ++seen[f][0];
      } else if (content == versions[f][1]) {
        ++seen[f][1];
      } else {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        FAIL() << "read " << reads << " of " << charts::kSignalFileNames[f] << ": " << content.size()
               << " bytes, not a complete version (" << versions[f][0].size() << " or " << versions[f][1].size()
               << ")";
      }
    }
    if (writerDone) break;
    // Leaves the writer its share of a busy machine; reads still come many
    // times per rewrite.
    std::this_thread::yield();
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a rewrite failed";
  std::cout << reads << " reads during " << kRewrites << " rewrites\n";
  // The reader did overlap the rewrites: it saw both versions of every file.
  for (int f = 0; f < 3; ++f) {
    EXPECT_GT(seen[f][0], 0) << f;
    EXPECT_GT(seen[f][1], 0) << f;
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 3u) << "no temporary file stays behind";
}

}  // namespace
