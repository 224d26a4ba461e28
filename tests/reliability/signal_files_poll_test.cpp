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

namespace {

namespace fs = std::filesystem;
using charts::ChartPanel;
using Panels = std::array<ChartPanel, 4>;

constexpr int kRewrites = 10'000;
constexpr charts::SignalDate kDate{2015, 3, 3};

// `minutes` filled minutes from 09:30 on every panel, with a swing mark every
// seventh minute so that the signal column changes along the file.
Panels Day(int minutes) {
  Panels panels;
  for (int i = 0; i < minutes; ++i) {
    for (int p = 0; p < 4; ++p) {
      charts::ChartSlot& slot = panels[p].main[i];
      slot.index = i;
      slot.hour = 9 + (30 + i) / 60;
      slot.minute = (30 + i) % 60;
      slot.value = 3500.0 + i;
      if (i % 7 == 3) slot.mark = p == 0 ? (i % 14 == 3 ? charts::MarkPeak : charts::MarkTrough)
                                         : (i % 14 == 3 ? charts::MarkSell : charts::MarkBuy);
    }
  }
  return panels;
}

// The whole file in one go, as a polling program would read it; "" when it
// cannot be opened.
std::string ReadWhole(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// On tmpfs when there is one: a reader sees the same page cache either way,
// and on a disk file system every rename over an existing file also starts
// writing the old data back, which makes 30,000 of them slow on a busy disk.
fs::path ScratchRoot() { return ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path(); }

class TempDir {
 public:
  explicit TempDir(const char* name) {
    std::string pattern = (ScratchRoot() / (std::string(name) + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

TEST(SignalFilesPoll, ReaderNeverSeesAPartialOrEmptyFile) {
  const Panels shortDay = Day(20);
  const Panels longDay = Day(241);

  // The two complete versions of each file.
  std::array<std::array<std::string, 2>, 3> versions;
  for (int v = 0; v < 2; ++v) {
    TempDir scratch("tarvel_signals_version");
    ASSERT_EQ(charts::WriteSignalFiles(v == 0 ? shortDay : longDay, kDate, scratch.Path()), 3);
    for (int f = 0; f < 3; ++f) {
      versions[f][v] = ReadWhole(scratch.Path() / charts::kSignalFileNames[f]);
      ASSERT_FALSE(versions[f][v].empty());
    }
    ASSERT_NE(versions[0][0], versions[0][1]);
  }

  TempDir dir("tarvel_signals_poll");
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
