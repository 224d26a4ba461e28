#include "server/stdin_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zazadurad/console_mgr.h"

namespace server {
namespace {

// Collects the lines the reader queued, by running them as console commands
// (the console manager keeps its queue private). The reader thread queues,
// this thread runs them: the hand-over ThreadSanitizer looks at.
class StdinReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(fds_), 0);
    zazadurad::ConsoleMgr::Instance().RegisterCommand("echo", &Collect, "", &lines_);
  }
  void TearDown() override {
    reader_.Stop();
    if (fds_[1] >= 0) ::close(fds_[1]);
    ::close(fds_[0]);
  }
  static void Collect(const char* args, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(args); }
  void Write(const std::string& text) { ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  void CloseWriter() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Runs queued lines until `count` arrived (guarded against hanging).
  void WaitForLines(std::size_t count) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines_.size() < count && std::chrono::steady_clock::now() < guard) {
      zazadurad::ConsoleMgr::Instance().Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void WaitForEnd() {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reader_.AtEnd() && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    zazadurad::ConsoleMgr::Instance().Update();
  }

  int fds_[2] = {-1, -1};
  StdinReader reader_;
  std::vector<std::string> lines_;
};

TEST_F(StdinReaderTest, QueuesEachLineAndTheUnfinishedLastOneAtEnd) {
  ASSERT_TRUE(reader_.Start(fds_[0]));
  EXPECT_FALSE(reader_.Start(fds_[0]));
  Write("echo one\necho two\r\n");
  Write("echo th");
  Write("ree\necho last");
  WaitForLines(3);
  CloseWriter();
  WaitForEnd();
  EXPECT_TRUE(reader_.AtEnd());
  EXPECT_EQ(lines_, (std::vector<std::string>{"one", "two", "three", "last"}));
}

TEST_F(StdinReaderTest, OverlongLineIsDroppedWholeAndReadingGoesOn) {
  ASSERT_TRUE(reader_.Start(fds_[0]));
  Write("echo " + std::string(StdinReader::kMaxLine + 10, 'x') + "\necho after\n");
  CloseWriter();
  WaitForEnd();
  EXPECT_EQ(lines_, (std::vector<std::string>{"after"}));
}

TEST_F(StdinReaderTest, StopEndsAReaderThatIsStillWaiting) {
  ASSERT_TRUE(reader_.Start(fds_[0]));
  Write("echo before\n");
  WaitForLines(1);
  reader_.Stop();  // the writer is still open: nothing ends the input
  EXPECT_TRUE(reader_.AtEnd());
  EXPECT_EQ(lines_, (std::vector<std::string>{"before"}));
}

}  // namespace
}  // namespace server
