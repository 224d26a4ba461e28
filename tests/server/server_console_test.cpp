/*
 * Feeds console lines to the framework's console manager, which calls the commands ServerConsole
 * registered. ServerConsole writes its replies to a temporary file and acts through a fake
 * IServerControl that records each call. Register must run in SetUp before any line is executed,
 * and Run returns only the output of the line it executed.
 */
#include "server/server_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "server/server_texts.h"
#include "zazadurad/console_mgr.h"

namespace server {
namespace {

class FakeControl : public IServerControl {
 public:
  std::size_t Broadcast(const std::string& utf8) override {
    said.push_back(utf8);
    // The fixed count of 3 is what the say reply reports as users reached.
    return 3;
  }
  void SetPromotion(const std::string& utf8) override { promotion = utf8; }
  // days starts at 1, so the first newday reports day 2.
  std::uint32_t StartNewDay() override { return ++days; }
  // The second user has an empty address, which leaves a trailing tab in the users output.
  std::vector<User> Users() const override { return {{7, 1001, "127.0.0.1:50000"}, {9, 1002, ""}}; }
  void StopServer() override { stopped = true; }

  std::vector<std::string> said;
  std::string promotion;
  std::uint32_t days = 1;
  bool stopped = false;
};

// Runs console lines through the framework's console manager and captures
// what the commands print.
class ServerConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    console_ = std::make_unique<ServerConsole>(control_, out_);
    console_->Register();
  }
  void TearDown() override { std::fclose(out_); }
  std::string Run(const char* line) {
    // Rewinding and truncating first means the text read back holds this command's output only.
    std::rewind(out_);
    ::ftruncate(::fileno(out_), 0);
    zazadurad::ConsoleMgr::Instance().Execute(line);
    // Flushing pushes the console's buffered writes into the file before it is read back.
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) text.append(buf, n);
    return text;
  }

  FakeControl control_;
  std::FILE* out_ = nullptr;
  std::unique_ptr<ServerConsole> console_;
};

TEST_F(ServerConsoleTest, SayBroadcastsTheRestOfTheLine) {
  // The spaces after the command and at the end of the line are trimmed; the tab inside the text
  // is kept.
  EXPECT_EQ(Run("say  10:31\t大盘走强 "), "已广播点评，收到的用户 3 个\n");
  ASSERT_EQ(control_.said.size(), 1u);
  EXPECT_EQ(control_.said[0], "10:31\t大盘走强");
}

TEST_F(ServerConsoleTest, PromoteSetsTheText) {
  EXPECT_EQ(Run("promote 新推广语"), "推广语已设置\n");
  EXPECT_EQ(control_.promotion, "新推广语");
}

TEST_F(ServerConsoleTest, CommandsWithoutTheirTextPrintUsageAndDoNothing) {
  struct Case {
    const char* line;
    const char* output;
  };
  // A command with no text, or with whitespace only, prints its usage and calls nothing on the
  // control.
  for (const Case& c : {Case{"say", texts::kOutSayUsage}, Case{"say   ", texts::kOutSayUsage},
                        Case{"promote", texts::kOutPromoteUsage}, Case{"promote \t", texts::kOutPromoteUsage}}) {
    EXPECT_EQ(Run(c.line), c.output) << c.line;
  }
  EXPECT_TRUE(control_.said.empty());
  EXPECT_TRUE(control_.promotion.empty());
}

TEST_F(ServerConsoleTest, NewDayUsersAndStop) {
  EXPECT_EQ(Run("newday"), "第 2 个交易日已开始\n");
  EXPECT_EQ(Run("users"), "已登录用户 2 个\n\t连接 7\t帐号 1001\t127.0.0.1:50000\n\t连接 9\t帐号 1002\t\n");
  EXPECT_FALSE(control_.stopped);
  EXPECT_EQ(Run("stop"), "正在停止服务器\n");
  EXPECT_TRUE(control_.stopped);
}

TEST_F(ServerConsoleTest, HelpListsEveryCommand) {
  // The framework registers "help" itself at start-up; its printer is called
  // here directly.
  std::vector<std::string> helps;
  for (const char* h : {texts::kHelpSay, texts::kHelpPromote, texts::kHelpNewDay, texts::kHelpUsers, texts::kHelpStop})
    helps.emplace_back(h);
  testing::internal::CaptureStdout();
  zazadurad::ConsoleMgr::Instance().PrintHelp();
  const std::string printed = testing::internal::GetCapturedStdout();
  // Each search starts where the last help line was found, so the help lines must appear in this
  // order.
  std::size_t at = 0;
  for (const std::string& h : helps) {
    std::size_t found = printed.find("\t" + h + "\n", at);
    ASSERT_NE(found, std::string::npos) << h;
    at = found;
  }
}

// Commands match case-sensitively; the framework reports an unknown command on stdout and runs
// nothing.
TEST_F(ServerConsoleTest, CapitalisedCommandIsUnknown) {
  testing::internal::CaptureStdout();
  zazadurad::ConsoleMgr::Instance().Execute("STOP");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Unknown console command"), std::string::npos);
  EXPECT_FALSE(control_.stopped);
}

}  // namespace
}  // namespace server
