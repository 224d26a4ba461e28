#pragma once
// Day files: one trading day as UTF-8 CSV with the header
//   index,hour,minute,futures,futures_strength,ind1,ind1_strength,ind2,ind2_strength,ind3,ind3_strength,comment
// and at most one row per slot, in increasing slot order, each row at its
// slot's standard time. A day may be partial: a missing row is a minute
// without records (a day recorded so far, or one with a hole), and a file of
// the header alone is an empty day. An empty cell means no value for that
// series; the comment is optional and may be quoted (RFC 4180), holding
// commas, doubled quotes and line breaks. Lines may end in LF or CR LF.
//
// Reading never trusts the file: every malformed row gives an error naming the
// line where the row starts; nothing is partly applied.
//
// Free functions, no shared state; any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "market/trading_day.h"

namespace market {

// A day, or the reason there is none.
struct DayResult {
  std::optional<Day> day;
  std::string error;  // empty when day holds a value

  explicit operator bool() const { return day.has_value(); }
};

inline constexpr char kDayCsvHeader[] =
    "index,hour,minute,futures,futures_strength,ind1,ind1_strength,ind2,ind2_strength,ind3,ind3_strength,comment";

// Files larger than this are refused rather than read into memory.
inline constexpr std::size_t kMaxDayFileSize = 16u << 20;

DayResult ParseDayCsv(std::string_view text);
DayResult LoadDayCsv(const std::filesystem::path& path);

// The file text of a day (LF line ends); slots without values and comment get
// no row. Empty with `error` set when the day cannot be written: a comment
// slot outside 0 to 240, two comments on one slot, a value that is not finite,
// or a slot written at a time other than its standard one.
std::string FormatDayCsv(const Day& day, std::string* error = nullptr);
bool WriteDayCsv(const Day& day, const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace market
