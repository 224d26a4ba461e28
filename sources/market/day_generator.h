#pragma once
// GenerateDay: a realistic trading day from a seed, for the server's replay,
// the demo and the tests.
//
// The futures price starts between 3500 and 4000 points and moves in trend
// legs of a quarter to one percent, with noise, on the 0.2-point tick; the
// three indicators follow it with a leg-by-leg varying response, so that now
// and then an indicator gives back or regains less than the price and the
// analysis finds buy and sell divergences. A handful of Chinese expert
// comments ("HH:MM" line break text) fall on random minutes.
//
// Deterministic for a seed on every platform: own PRNG and only correctly
// rounded arithmetic (no library maths functions). Any thread.
#include <cstdint>

#include "market/trading_day.h"

namespace market {

Day GenerateDay(std::uint64_t seed);

}  // namespace market
