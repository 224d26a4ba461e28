/*
 * Tests the seeded generator: Prng's exact output for a seed and the bounds of its helpers, and
 * that GenerateDay depends only on its seed. It also checks that a generated day looks like a
 * trading session (price range, tick, swings, strength range, time-stamped comments), and that the
 * sample CSV files in the data directory match its output byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "market/day_csv.h"
#include "market/day_generator.h"
#include "market/prng.h"

namespace {

using market::Series;

TEST(Prng, KnownSequenceForASeed) {
  // SplitMix64 reference values for seed 0: the generator must not drift.
  market::Prng rng(0);
  EXPECT_EQ(rng.Next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(rng.Next(), 0x6E789E6AA1B965F4ull);
  market::Prng other(7);
  for (int i = 0; i < 1000; ++i) {
    // Integer's bounds are both inclusive, while Uniform stays in [0, 1).
    const int n = other.Integer(3, 9);
    EXPECT_GE(n, 3);
    EXPECT_LE(n, 9);
    const double u = other.Uniform();
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST(GenerateDay, SameSeedSameDayOtherSeedOtherDay) {
  // Comparing formatted text compares every slot value and comment at once.
  EXPECT_EQ(market::FormatDayCsv(market::GenerateDay(42)), market::FormatDayCsv(market::GenerateDay(42)));
  EXPECT_NE(market::FormatDayCsv(market::GenerateDay(42)), market::FormatDayCsv(market::GenerateDay(43)));
}

TEST(GenerateDay, LooksLikeATradingDay) {
  for (std::uint64_t seed : {1u, 2u, 3u, 99u}) {
    const market::Day day = market::GenerateDay(seed);
    const double open = *day.slots[0].Value(Series::kFutures);
    EXPECT_GE(open, 3500.0);
    EXPECT_LE(open, 4000.0);
    // Swings: reversals by more than a thousandth from the running extreme.
    int swings = 0;
    int direction = 0;
    double high = open, low = open;
    for (int i = 0; i < market::kSlotCount; ++i) {
      const market::DaySlot& slot = day.slots[i];
      EXPECT_EQ((market::SlotTime{slot.hour, slot.minute}), market::StandardSlotTime(i));
      for (const auto& value : slot.values) EXPECT_TRUE(value.has_value()) << seed << " " << i;
      const double p = *slot.Value(Series::kFutures);
      // Prices must be multiples of 0.2: p × 5 rounded to the nearest whole number must equal p ×
      // 5 itself, as 3700.2 × 5 = 18501 does.
      EXPECT_EQ(p * 5, static_cast<double>(static_cast<long long>(p * 5 + 0.5))) << "0.2 tick " << p;
      high = std::max(high, p);
      low = std::min(low, p);
      // A fall of more than a thousandth below the running high turns the direction down and
      // restarts both extremes at p. With a high of 3700, that means a price under 3696.3. Rises
      // are counted the same way against the low.
      if (direction >= 0 && p < high - high / 1000) {
        direction = -1;
        high = low = p;
        ++swings;
      } else if (direction <= 0 && p > low + low / 1000) {
        direction = 1;
        high = low = p;
        ++swings;
      }
      const double strength = *slot.Value(Series::kFuturesStrength);
      EXPECT_GE(strength, 0.0);
      EXPECT_LE(strength, 100.0);
    }
    EXPECT_GE(swings, 4) << seed;
    ASSERT_GE(day.comments.size(), 4u) << seed;
    EXPECT_LE(day.comments.size(), 6u) << seed;
    for (const market::DayComment& c : day.comments) {
      const market::SlotTime t = market::StandardSlotTime(c.slot);
      char time[8];
      // Eight bytes hold the six characters of HH:MM plus line feed, and the terminator.
      std::snprintf(time, sizeof time, "%02d:%02d\n", t.hour, t.minute);
      // rfind at position 0 only checks whether the text starts with the stamp.
      EXPECT_EQ(c.text.rfind(time, 0), 0u) << c.text;
      // More than twelve bytes means some text follows the stamp.
      EXPECT_GT(c.text.size(), 12u);
    }
  }
}

TEST(GenerateDay, SampleDaysAreTheirSeedsOutput) {
  // data/day_seed_<n>.csv is GenerateDay(n) written out: this pins the generator
  // to the same bytes on every platform.
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TARVEL_DATA_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("day_seed_", 0) != 0 || entry.path().extension() != ".csv") continue;
    // substr(9) drops the nine letters of day_seed_; stoull reads the digits and stops at .csv.
    const std::uint64_t seed = std::stoull(name.substr(9));
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string file(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(file == market::FormatDayCsv(market::GenerateDay(seed))) << name;
    ++checked;
  }
  // At least two sample files must be found, so an empty or wrong data directory fails.
  EXPECT_GE(checked, 2);
}

}  // namespace
