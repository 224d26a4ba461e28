#pragma once
// Calendar arithmetic of the proleptic Gregorian calendar, apart from the
// timer managers so that a program needing only month lengths (the signals
// tool checking a date) does not pull them in.
//
// Pure functions; any thread.

namespace zazadurad {

// Days of `month` (0..11) in calendar year `year` (e.g. 2024); 0 for a month
// outside 0..11.
int DaysInMonth(int month, int year);

}  // namespace zazadurad
