// ctest runs each test in its own process: ConsoleMgr cannot drop commands, so registrations pile up.
#include "zazadurad/console_mgr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zazadurad/memory_mgr.h"

using zazadurad::ConsoleMgr;

namespace {

// Printed when the line's first word names no registered command; tests compare captured stdout
// exactly, so this text must match character for character.
constexpr char kUnknown[] = "Console: Unknown console command (use \"help or ?\" for help).\n";
// SetUp registers "help" then "?", yet "?" prints first: entries list newest first, each a tab,
// its help text and a newline, between two blank lines.
constexpr char kHelpListing[] = "\n\t?: Prints this help text.\n\thelp: Prints this help text.\n\n";

class ConsoleMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zazadurad::MemoryMgr::Instance().Init();
    // As Startup registers them: "help" first, then "?".
    console.RegisterCommand("help", &ConsoleMgr::HelpHandler, "help: Prints this help text.");
    console.RegisterCommand("?", &ConsoleMgr::HelpHandler, "?: Prints this help text.");
  }
  // Execute runs on this thread, so a handler's output falls inside the capture.
  std::string Run(const char* line) {
    ::testing::internal::CaptureStdout();
    console.Execute(line);
    return ::testing::internal::GetCapturedStdout();
  }
  // There is one manager per process, so a test's registrations stay for any later test in the
  // same process.
  ConsoleMgr& console = ConsoleMgr::Instance();
};

std::vector<std::string> g_args;
void Remember(const char* args, void*) { g_args.emplace_back(args); }

}  // namespace

TEST_F(ConsoleMgrTest, HelpListsTheLatestRegisteredFirst) {
  EXPECT_EQ(Run("help"), kHelpListing);
  EXPECT_EQ(Run("?"), kHelpListing);
}

TEST_F(ConsoleMgrTest, EdgeCasesOfTheCommandWord) {
  struct Case {
    const char* line;
    const char* output;
  };
  for (Case c : {Case{" help", kUnknown},                // leading space: empty word
                 Case{"help me please", kHelpListing},   // arguments are ignored by help
                 Case{"HELP", kUnknown},                 // case-sensitive
                 Case{"help\tme", kUnknown},             // only the space separates
                 Case{"", kUnknown}}) {
    EXPECT_EQ(Run(c.line), c.output) << '"' << c.line << '"';
  }
  EXPECT_EQ(Run(std::string(300, 'x').c_str()), kUnknown);  // longer than the word buffer
}

// The handler gets the text after the first space as is, double space included, or an empty string
// when there is none; registering "help" again replaces HelpHandler.
TEST_F(ConsoleMgrTest, HandlerGetsTheRestOfTheLineAndLaterRegistrationWins) {
  g_args.clear();
  console.RegisterCommand("say", Remember, "say: repeats");
  Run("say hello  world");
  Run("say");
  EXPECT_EQ(g_args, (std::vector<std::string>{"hello  world", ""}));
  console.RegisterCommand("help", Remember, "help: mine");
  Run("help x");
  EXPECT_EQ(g_args.back(), "x");
}

// Lines queued from another thread wait until Update, which runs them here in queue order with the
// trailing "\n" or "\r\n" stripped.
TEST_F(ConsoleMgrTest, QueuedLinesFromAnotherThreadRunOnUpdateInOrder) {
  g_args.clear();
  console.RegisterCommand("say", Remember, "say: repeats");
  std::thread reader([this] {
    console.QueueLine("say one\n");
    console.QueueLine("say two\r\n");
  });
  reader.join();
  EXPECT_EQ(console.QueuedLines(), 2u);
  console.Update();
  EXPECT_EQ(console.QueuedLines(), 0u);
  EXPECT_EQ(g_args, (std::vector<std::string>{"one", "two"}));
}
