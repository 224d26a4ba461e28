#include "server/replay.h"

#include <utility>

#include "market/day_csv.h"
#include "market/day_generator.h"
#include "server/sessions.h"
#include "zazadurad/log_mgr.h"

namespace server {

namespace {
// Log texts of this unit.
constexpr const char* kLogDayFile = "交易日文件 %s 已载入，从第 %d 个时段开始回放";
constexpr const char* kLogDaySeed = "按种子 %u 生成交易日，从第 %d 个时段开始回放";
constexpr const char* kLogDayEnd = "第 %u 个交易日推送完毕";
constexpr const char* kLogNewDayFile = "第 %u 个交易日开始（重放交易日文件）";
constexpr const char* kLogNewDaySeed = "第 %u 个交易日开始（种子 %u）";
}  // namespace

Replay::Replay(Source source, std::uint64_t pauseMs) : source_(std::move(source)), pauseMs_(pauseMs) {}

bool Replay::Load(int startSlot, std::string* error) {
  if (!source_.dayFile.empty()) {
    market::DayResult r = market::LoadDayCsv(source_.dayFile);
    if (!r) {
      if (error) *error = r.error;
      return false;
    }
    pristine_ = std::move(*r.day);
    day_ = pristine_;
    ZLOG_INFO(kLogDayFile, source_.dayFile.c_str(), startSlot);
  } else {
    seed_ = source_.seed;
    day_ = market::GenerateDay(seed_);
    ZLOG_INFO(kLogDaySeed, seed_, startSlot);
  }
  feed_.SetPublishedThrough(startSlot);
  pausing_ = false;
  return true;
}

Replay::StepResult Replay::Step(Sessions& sessions, std::uint64_t nowMs) {
  if (!Finished()) {
    const int slot = PublishedThrough() + 1;
    feed_.SetPublishedThrough(slot);
    for (const DayRecord& r : feed_.RecordsOf(slot)) sessions.PushRecord(r);
    for (const std::string& text : feed_.CommentsOf(slot)) sessions.PushComment(text);
    return StepResult::kPublished;
  }
  if (!pausing_) {
    ZLOG_INFO(kLogDayEnd, dayNumber_);
    pausing_ = true;
    pauseStart_ = nowMs;
    return StepResult::kPaused;
  }
  if (nowMs - pauseStart_ < pauseMs_) return StepResult::kIdle;
  StartNextDay(sessions);
  return StepResult::kNewDay;
}

void Replay::NewDay(Sessions& sessions) { StartNextDay(sessions); }

void Replay::StartNextDay(Sessions& sessions) {
  ++dayNumber_;
  if (!source_.dayFile.empty()) {
    day_ = pristine_;
    ZLOG_INFO(kLogNewDayFile, dayNumber_);
  } else {
    ++seed_;
    day_ = market::GenerateDay(seed_);
    ZLOG_INFO(kLogNewDaySeed, dayNumber_, seed_);
  }
  feed_.SetPublishedThrough(-1);
  pausing_ = false;
  sessions.PushNewDay();
}

void Replay::AddComment(Sessions& sessions, const std::string& utf8) {
  // Kept with the last published slot: CommentsSoFar includes it from now on,
  // and CommentsOf never meets it again, so it is not pushed twice.
  day_.comments.push_back(market::DayComment{PublishedThrough(), utf8});
  sessions.PushComment(utf8);
}

}  // namespace server
