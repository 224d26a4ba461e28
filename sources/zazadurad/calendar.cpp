/*
 * Gives month lengths, where February's length depends on the leap-year rule.
 */
#include "zazadurad/calendar.h"

namespace zazadurad {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

int DaysInMonth(int month, int year) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 0 || month > 11) return 0;
  // Month 1 is February; it has 29 days in 2000 but 28 in 1900.
  return month == 1 && IsLeapYear(year) ? 29 : kLengths[month];
}

}  // namespace zazadurad
