// The market-day CSV reader on arbitrary text. A text it accepts must be a
// day the writer can write (values finite, slots at their times, at most one
// comment per slot), and writing it and reading that back must give the same
// day and, written again, the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "market/day_csv.h"

namespace {

bool SameDay(const market::Day& a, const market::Day& b) {
  for (std::size_t i = 0; i < a.slots.size(); ++i) {
    const market::DaySlot& x = a.slots[i];
    const market::DaySlot& y = b.slots[i];
    if (x.hour != y.hour || x.minute != y.minute || x.values != y.values) return false;
  }
  return a.comments == b.comments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const market::DayResult read = market::ParseDayCsv(text);
  if (!read) {
    if (read.error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  std::string error;
  const std::string written = market::FormatDayCsv(*read.day, &error);
  if (!error.empty() || written.empty()) std::abort();
  const market::DayResult again = market::ParseDayCsv(written);
  if (!again || !SameDay(*read.day, *again.day)) std::abort();
  if (market::FormatDayCsv(*again.day) != written) std::abort();
  return 0;
}
