/*
 * Drives a Replay of one market day, either generated from a seed or read from a CSV file, and
 * checks what a signed-in connection is sent. Recorder is the session output and keeps the packets
 * for one connection. ReplayTest builds Sessions on the replay's feed, so Load must come before
 * SignIn. Step moves forward one slot per call; FollowClock moves forward to the slot due at a
 * given wall minute. Each published slot sends eight records and then that slot's comments; a
 * finished day pauses, then clears yesterday and moves on to the next seed.
 */
#include "server/replay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "market/day_csv.h"
#include "market/day_generator.h"
#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "server/sessions.h"
#include "support/temp_dir.h"

namespace server {
namespace {

// What one connection was sent, reduced to what the replay decides.
struct Sent {
  std::uint16_t id = 0;
  // series and index stay -1 for every packet except ResUpdateRecord, and text stays empty for
  // every packet except ResBroadcastMsg.
  int series = -1;
  int index = -1;
  std::string text;  // comments, UTF-8
};

class Recorder : public ISessionOutput {
 public:
  void Send(ConnectionId to, zazadurad::Packet& m) override {
    // Packets for other connections are dropped, so switching watched to 2 captures only the new
    // sign-in's catch-up.
    if (to != watched) return;
    Sent s;
    s.id = m.id;
    if (auto* r = dynamic_cast<protocol::ResUpdateRecord*>(&m)) {
      s.series = r->series;
      s.index = r->index;
    } else if (auto* c = dynamic_cast<protocol::ResBroadcastMsg*>(&m)) {
      s.text = protocol::ToUtf8(c->text);
    }
    sent.push_back(s);
  }
  void Close(ConnectionId) override {}
  // Returns everything recorded and empties the buffer; tests call it right after SignIn to throw
  // away the login's own traffic before checking a step.
  std::vector<Sent> Take() { return std::exchange(sent, {}); }

  // Starts at 1, the connection SignIn logs in.
  ConnectionId watched = 1;
  std::vector<Sent> sent;
};

// After the last slot the first Step starts a pause of this many milliseconds: at 10 kPaused, at
// 1009 kIdle, at 1010 kNewDay.
constexpr std::uint64_t kPauseMs = 1000;

// A replay of generated days (seed 7) with one signed-in connection.
class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Account 100 with password "pw" is the one every login below uses.
    ASSERT_TRUE(store_.Open(":memory:"));
    ASSERT_EQ(store_.Register(100, "pw", "", 0), RegisterResult::kOk);
  }
  void SignIn(Replay& replay) {
    // Sessions reads replay.Feed(), so this must follow Load; calling it again replaces the
    // earlier Sessions.
    sessions_ = std::make_unique<Sessions>(store_, replay.Feed(), out_, work_);
    protocol::ReqUserLogin login;
    login.account = 100;
    std::strcpy(login.password, "pw");
    sessions_->OnRequest(1, login);
    ASSERT_TRUE(sessions_->IsSignedIn(1));
  }
  // Keeps only the record packets and drops comments and clears, so counts come out as slots times
  // eight.
  static std::vector<Sent> Records(const std::vector<Sent>& all) {
    std::vector<Sent> r;
    for (const Sent& s : all)
      if (s.id == protocol::ResUpdateRecord::kId) r.push_back(s);
    return r;
  }

  AccountStore store_{AccountStore::HashLimits::Minimal()};
  Recorder out_;
  InlineWorkRunner work_;
  std::unique_ptr<Sessions> sessions_;
};

TEST_F(ReplayTest, StartSlotIsPublishedBeforeTheFirstStep) {
  // Load(start) publishes slots 0 to start at once; -1 publishes nothing and 240 publishes the
  // whole day.
  for (int start : {-1, 0, 17, 240}) {
    Replay replay({"", 7}, kPauseMs);
    ASSERT_TRUE(replay.Load(start, nullptr));
    EXPECT_EQ(replay.PublishedThrough(), start);
    // For example, start 17 gives 18 slots of 8 records, 144 in all.
    EXPECT_EQ(replay.Feed().RecordsSoFar().size(), static_cast<std::size_t>(start + 1) * 8) << start;
  }
}

TEST_F(ReplayTest, StepPublishesTheNextSlotRecordsThenItsComments) {
  const market::Day day = market::GenerateDay(7);
  ASSERT_FALSE(day.comments.empty());
  const market::DayComment& first = day.comments.front();
  // The comment must sit after slot 0 so that Load can stop one slot before it.
  ASSERT_GT(first.slot, 0);
  Replay replay({"", 7}, kPauseMs);
  ASSERT_TRUE(replay.Load(first.slot - 1, nullptr));
  SignIn(replay);
  out_.Take();

  // Step publishes first.slot: its eight records come first, one per series, and its comment
  // follows as sent[8].
  EXPECT_EQ(replay.Step(*sessions_, 0), Replay::StepResult::kPublished);
  std::vector<Sent> sent = out_.Take();
  // At least nine, because the slot may carry more than one comment.
  ASSERT_GE(sent.size(), 9u);
  for (int series = 0; series < 8; ++series) {
    EXPECT_EQ(sent[series].id, protocol::ResUpdateRecord::kId);
    EXPECT_EQ(sent[series].index, first.slot);
  }
  EXPECT_EQ(sent[8].id, protocol::ResBroadcastMsg::kId);
  EXPECT_EQ(sent[8].text, first.text);
  EXPECT_EQ(replay.PublishedThrough(), first.slot);
}

TEST_F(ReplayTest, DayEndsWithAPauseThenClearsAndStartsTheNextSeed) {
  Replay replay({"", 7}, kPauseMs);
  // 239 leaves only the last slot, 240, for one Step.
  ASSERT_TRUE(replay.Load(239, nullptr));
  SignIn(replay);
  out_.Take();

  EXPECT_EQ(replay.Step(*sessions_, 0), Replay::StepResult::kPublished);  // slot 240
  EXPECT_TRUE(replay.Finished());
  EXPECT_EQ(replay.Step(*sessions_, 10), Replay::StepResult::kPaused);
  EXPECT_EQ(replay.Step(*sessions_, 10 + kPauseMs - 1), Replay::StepResult::kIdle);
  out_.Take();
  // At exactly 10 + kPauseMs the day turns. Only ResClearYestoday is sent, nothing is published
  // yet, the seed goes from 7 to 8 and the day number from 1 to 2.
  EXPECT_EQ(replay.Step(*sessions_, 10 + kPauseMs), Replay::StepResult::kNewDay);
  std::vector<Sent> sent = out_.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, protocol::ResClearYestoday::kId);
  EXPECT_EQ(replay.PublishedThrough(), -1);
  EXPECT_EQ(replay.CurrentSeed(), 8u);
  EXPECT_EQ(replay.DayNumber(), 2u);

  // The new day starts from slot 0, with the next seed's values.
  EXPECT_EQ(replay.Step(*sessions_, 20 + kPauseMs), Replay::StepResult::kPublished);
  std::vector<Sent> slot0 = Records(out_.Take());
  ASSERT_EQ(slot0.size(), 8u);
  EXPECT_EQ(slot0[0].index, 0);
  // The new slot 0 carries seed 8's futures value, not seed 7's.
  EXPECT_EQ(replay.Feed().RecordsSoFar()[0].value,
            *market::GenerateDay(8).slots[0].Value(market::Series::kFutures));
}

TEST_F(ReplayTest, FileDayIsReplayedAgainWithoutTheConsoleComments) {
  const testsupport::TempDir dir("replay_test");
  const auto path = dir.Path() / "day.csv";
  // A seed 3 day is written as CSV, and the replay is given its path with seed 0.
  ASSERT_TRUE(market::WriteDayCsv(market::GenerateDay(3), path));
  Replay replay({path.string(), 0}, kPauseMs);
  ASSERT_TRUE(replay.Load(120, nullptr));
  // Removing the file after Load shows that NewDay replays the day already in memory.
  std::filesystem::remove(path);  // the file is read once
  SignIn(replay);
  const std::vector<DayRecord> before = replay.Feed().RecordsSoFar();
  const std::size_t comments = replay.Feed().CommentsSoFar().size();

  replay.AddComment(*sessions_, "盘中点评");
  EXPECT_EQ(replay.Feed().CommentsSoFar().size(), comments + 1);
  // NewDay replays the same rows but drops the console comment added during the day.
  replay.NewDay(*sessions_);
  // One Step publishes slot 0 again, so RecordsSoFar()[0] can be compared with the first day.
  replay.Step(*sessions_, 0);
  EXPECT_EQ(replay.Feed().RecordsSoFar()[0].value, before[0].value);
  for (const std::string& c : replay.Feed().CommentsSoFar()) EXPECT_NE(c, "盘中点评");
}

TEST_F(ReplayTest, ConsoleCommentIsPushedOnceAndShownToLaterSignIns) {
  Replay replay({"", 7}, kPauseMs);
  ASSERT_TRUE(replay.Load(-1, nullptr));
  SignIn(replay);
  out_.Take();

  // With nothing published yet, the comment goes out at once to the signed-in connection.
  replay.AddComment(*sessions_, "开盘前点评");
  std::vector<Sent> sent = out_.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "开盘前点评");
  replay.Step(*sessions_, 0);
  // The next Step must not send it a second time.
  for (const Sent& s : out_.Take()) EXPECT_NE(s.text, "开盘前点评");

  // A later sign-in gets it with the day so far.
  out_.watched = 2;
  protocol::ReqUserLogin login;
  login.account = 100;
  std::strcpy(login.password, "pw");
  sessions_->OnRequest(2, login);
  const std::vector<Sent> later = out_.Take();
  // The catch-up for connection 2 ends with the day's comments, the console one included.
  EXPECT_EQ(later.back().id, protocol::ResBroadcastMsg::kId);
  EXPECT_EQ(later.back().text, "开盘前点评");
}

TEST_F(ReplayTest, PartialFileDayReplaysTheRowsItHasAtTheirMinutes) {
  // Slot 104 missing, and nothing after 11:30: a day recorded until lunch
  // with one hole.
  market::Day day = market::GenerateDay(3);
  for (int i = 0; i < market::kSlotCount; ++i)
    if (i == 104 || i > 120) day.slots[i].values = {};
  // Comments on those slots are removed too, so the file holds nothing for them.
  std::erase_if(day.comments, [](const market::DayComment& c) { return c.slot == 104 || c.slot > 120; });
  const testsupport::TempDir dir("replay_test");
  const auto path = dir.Path() / "day.csv";
  ASSERT_TRUE(market::WriteDayCsv(day, path));
  Replay replay({path.string(), 0}, kPauseMs);
  std::string error;
  // Publishes slots 0 to 102 at once, which leaves 103 for the first Step.
  ASSERT_TRUE(replay.Load(102, &error)) << error;
  std::filesystem::remove(path);
  SignIn(replay);
  out_.Take();

  replay.Step(*sessions_, 0);  // 103
  EXPECT_EQ(Records(out_.Take()).size(), 8u);
  // A slot without rows still counts as published and moves PublishedThrough to 104, but nothing
  // is sent.
  EXPECT_EQ(replay.Step(*sessions_, 0), Replay::StepResult::kPublished);  // 104: its time passes silently
  EXPECT_TRUE(out_.Take().empty());
  EXPECT_EQ(replay.PublishedThrough(), 104);
  for (int slot = 105; slot <= 110; ++slot) replay.Step(*sessions_, 0);
  out_.Take();

  // A sign-in now receives the day so far: 110 slots of eight records.
  out_.watched = 2;
  protocol::ReqUserLogin login;
  login.account = 100;
  std::strcpy(login.password, "pw");
  sessions_->OnRequest(2, login);
  const std::vector<Sent> later = Records(out_.Take());
  // Slots 0 to 110 make 111, and without 104 that leaves 110 slots, 880 records.
  ASSERT_EQ(later.size(), 110u * 8);
  for (const Sent& s : later) EXPECT_NE(s.index, 104);

  // The rest of the morning, then the afternoon's minutes pass without
  // records, and the day ends as usual.
  out_.watched = 1;
  while (!replay.Finished()) replay.Step(*sessions_, 0);
  const std::vector<Sent> rest = Records(out_.Take());
  // Slots 111 to 120 are ten slots of eight records, and the last index is 120.
  ASSERT_EQ(rest.size(), 10u * 8);
  EXPECT_EQ(rest.back().index, 120);
  // A day that ends without afternoon rows still goes into the usual pause.
  EXPECT_EQ(replay.Step(*sessions_, 0), Replay::StepResult::kPaused);
}

TEST_F(ReplayTest, MissingDayFileIsReported) {
  Replay replay({"/nonexistent/day.csv", 0}, kPauseMs);
  std::string error;
  // A file that cannot be read makes Load fail and fill error.
  EXPECT_FALSE(replay.Load(0, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// The date is a day number, and the minute counts from midnight: hour * 60 + minute.
Replay::WallMinute At(std::int64_t date, int hour, int minute) { return {date, hour * 60 + minute}; }

// DueThrough turns a minute of the day into the last slot due. 9:30 is slot 0 and each later
// minute adds one, so 10:40, 70 minutes on, is slot 70. From 11:30 it holds 120 through lunch
// until 13:00; 13:01 gives 121, and 15:00 onwards gives 240.
TEST(ReplayClockTest, SlotIsDueFromItsOwnMinute) {
  const market::Day day = market::GenerateDay(7);
  const struct {
    int hour, minute, due;
  } cases[] = {
      {0, 0, -1},   {9, 29, -1},  {9, 30, 0},    {10, 40, 70},  {11, 29, 119}, {11, 30, 120},
      {12, 0, 120}, {13, 0, 120}, {13, 1, 121},  {14, 59, 239}, {15, 0, 240},  {23, 59, 240},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Replay::DueThrough(day, c.hour * 60 + c.minute), c.due) << c.hour << ":" << c.minute;
  }
}

TEST(ReplayClockTest, LocalWallMinuteIsTheDateAndMinuteOfTheProcessTimeZone) {
  const char* before = std::getenv("TZ");
  // TZ is saved so it can be restored at the end and later tests run in the process's own zone.
  const std::string saved = before ? before : "";
  // 1700000000 is 2023-11-14 22:13:20 UTC, day 19675 since 1970-01-01.
  const struct {
    const char* tz;
    std::int64_t date;
    int minute;
  } cases[] = {{"UTC0", 19675, 22 * 60 + 13}, {"CST-8", 19676, 6 * 60 + 13}, {"EST5", 19675, 17 * 60 + 13}};
  // These are POSIX TZ strings: CST-8 is UTC+8, so 22:13 becomes 06:13 on the next day, 19676;
  // EST5 is UTC-5, so 17:13 on the same day.
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    // The result follows the zone just set; tzset makes the new TZ take effect.
    const Replay::WallMinute m = Replay::LocalWallMinute(1700000000);
    EXPECT_EQ(m.date, c.date) << c.tz;
    EXPECT_EQ(m.minuteOfDay, c.minute) << c.tz;
  }
  if (before) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(ReplayTest, OnTheWallClockALateStartHasTheDaySoFarThenGoesOnLive) {
  Replay replay({"", 7}, kPauseMs);
  // Load(-1) publishes nothing, so the first FollowClock does all the catching up.
  ASSERT_TRUE(replay.Load(-1, nullptr));
  SignIn(replay);
  out_.Take();

  // Started at 10:40: the morning so far at once, in slot order.
  EXPECT_EQ(replay.FollowClock(*sessions_, At(100, 10, 40)), Replay::StepResult::kPublished);
  // 10:40 is due through slot 70, so one call sends slots 0 to 70, 71 × 8 = 568 records.
  EXPECT_EQ(replay.PublishedThrough(), 70);
  std::vector<Sent> sent = Records(out_.Take());
  ASSERT_EQ(sent.size(), 71u * 8);
  // Record i belongs to slot i / 8, which shows the catch-up goes in slot order.
  for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(sent[i].index, static_cast<int>(i / 8));

  // Within the minute nothing more; the next minute, its slot only.
  EXPECT_EQ(replay.FollowClock(*sessions_, At(100, 10, 40)), Replay::StepResult::kIdle);
  EXPECT_TRUE(out_.Take().empty());
  EXPECT_EQ(replay.FollowClock(*sessions_, At(100, 10, 41)), Replay::StepResult::kPublished);
  sent = Records(out_.Take());
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[0].index, 71);

  // Lunch publishes nothing; the afternoon starts at 13:01.
  replay.FollowClock(*sessions_, At(100, 11, 59));
  // 11:59 is past the morning's last slot, so this catches up to 120 and lunch then holds it
  // there.
  EXPECT_EQ(replay.PublishedThrough(), 120);
  replay.FollowClock(*sessions_, At(100, 13, 0));
  EXPECT_EQ(replay.PublishedThrough(), 120);
  replay.FollowClock(*sessions_, At(100, 13, 1));
  EXPECT_EQ(replay.PublishedThrough(), 121);
  // A minute long after the close publishes the rest of the day and finishes it.
  replay.FollowClock(*sessions_, At(100, 20, 0));
  EXPECT_TRUE(replay.Finished());
  out_.Take();

  // A clock set back to an earlier date changes nothing.
  EXPECT_EQ(replay.FollowClock(*sessions_, At(99, 10, 0)), Replay::StepResult::kIdle);
  EXPECT_TRUE(replay.Finished());
  EXPECT_TRUE(out_.Take().empty());

  // The next date clears yesterday at once and waits for the open, with the
  // next seed's day.
  EXPECT_EQ(replay.FollowClock(*sessions_, At(101, 0, 0)), Replay::StepResult::kNewDay);
  sent = out_.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, protocol::ResClearYestoday::kId);
  EXPECT_EQ(replay.PublishedThrough(), -1);
  EXPECT_EQ(replay.CurrentSeed(), 8u);
  EXPECT_EQ(replay.FollowClock(*sessions_, At(101, 9, 29)), Replay::StepResult::kIdle);
  EXPECT_EQ(replay.FollowClock(*sessions_, At(101, 9, 30)), Replay::StepResult::kPublished);
  EXPECT_EQ(replay.Feed().RecordsSoFar()[0].value,
            *market::GenerateDay(8).slots[0].Value(market::Series::kFutures));
}

TEST_F(ReplayTest, OnTheWallClockAStartBeforeTheOpenWaitsAndOneAfterTheCloseHasTheWholeDay) {
  const struct {
    int hour, minute, through;
  } cases[] = {{6, 0, -1}, {9, 29, -1}, {15, 0, 240}, {18, 30, 240}};
  for (const auto& c : cases) {
    Replay replay({"", 7}, kPauseMs);
    ASSERT_TRUE(replay.Load(-1, nullptr));
    SignIn(replay);
    out_.Take();
    // The first call takes the date: no day turns, whatever it is.
    replay.FollowClock(*sessions_, At(500, c.hour, c.minute));
    EXPECT_EQ(replay.PublishedThrough(), c.through) << c.hour << ":" << c.minute;
    EXPECT_EQ(replay.DayNumber(), 1u);
    for (const Sent& s : out_.Take()) EXPECT_NE(s.id, protocol::ResClearYestoday::kId);
  }
}

}  // namespace
}  // namespace server
