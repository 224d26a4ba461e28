#include "market/day_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "market/prng.h"

namespace market {

namespace {

constexpr double kTickSteps = 5.0;  // futures quote in 0.2-point ticks

constexpr const char* kCommentTexts[] = {
    "股指期货短线企稳，关注前高压力。",
    "指标一出现底背离，短线可轻仓试多。",
    "量能温和放大，注意追高风险。",
    "上方压力较重，多单逢高减仓。",
    "下探支撑有效，空单注意止盈。",
    "指标二走弱，谨防冲高回落。",
    "震荡格局未改，高抛低吸为主。",
    "波动加大，控制好仓位。",
    "跳空缺口已回补，观望为宜。",
    "指标三转强，回调可关注做多机会。",
};
constexpr int kCommentTextCount = static_cast<int>(std::size(kCommentTexts));

// floor is exact, so the rounding is the same everywhere.
double RoundTo(double value, double stepsPerUnit) { return std::floor(value * stepsPerUnit + 0.5) / stepsPerUnit; }

std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

struct IndicatorModel {
  Series value;
  Series strength;
  double level;     // current value, before rounding
  double gain;      // indicator points per futures point
  double noise;     // per-minute noise, indicator points
  double response;  // this leg's share of the futures move
  double average;   // smoothed level, shown as the strength line
};

}  // namespace

Day GenerateDay(std::uint64_t seed) {
  Prng rng(seed);
  Day day;

  double price = RoundTo(rng.Between(3550.0, 3950.0), kTickSteps);
  std::array<IndicatorModel, 3> indicators = {{
      {Series::kIndicator1, Series::kIndicator1Strength, rng.Between(1100.0, 1300.0), 2.5, 0.8, 1.0, 0.0},
      {Series::kIndicator2, Series::kIndicator2Strength, rng.Between(700.0, 900.0), 1.2, 0.4, 1.0, 0.0},
      {Series::kIndicator3, Series::kIndicator3Strength, rng.Between(2400.0, 2800.0), 4.0, 1.5, 1.0, 0.0},
  }};
  for (IndicatorModel& m : indicators) m.average = m.level;

  std::array<double, kSlotCount> quotes{};
  int legLeft = 0;
  double legStep = 0.0;
  int direction = rng.Uniform() < 0.5 ? 1 : -1;
  for (int i = 0; i < kSlotCount; ++i) {
    if (legLeft == 0) {
      // Mostly alternating legs; now and then a trend carries on.
      if (rng.Uniform() < 0.8) direction = -direction;
      legLeft = rng.Integer(10, 36);
      legStep = direction * price * rng.Between(0.0025, 0.0095) / legLeft;
      for (IndicatorModel& m : indicators) {
        // About one leg in three the indicator lags or overshoots the price:
        // that is what the divergence analysis picks up.
        const double u = rng.Uniform();
        m.response = u < 0.18 ? rng.Between(0.2, 0.6) : u < 0.33 ? rng.Between(1.4, 2.0) : rng.Between(0.9, 1.1);
      }
    }
    --legLeft;
    if (i > 0) price += legStep + rng.Gaussian() * 0.9;
    quotes[i] = RoundTo(price, kTickSteps);
    const double move = i > 0 ? quotes[i] - quotes[i - 1] : 0.0;

    DaySlot& slot = day.slots[i];
    slot.Value(Series::kFutures) = quotes[i];
    const double past = quotes[std::max(0, i - 5)];
    const double momentum = 50.0 + 25.0 * (quotes[i] - past) / (quotes[i] * 0.002);
    slot.Value(Series::kFuturesStrength) = RoundTo(std::clamp(momentum, 0.0, 100.0), 1000.0);
    for (IndicatorModel& m : indicators) {
      m.level += m.gain * m.response * move + rng.Gaussian() * m.noise;
      m.average += 0.2 * (m.level - m.average);
      slot.Value(m.value) = RoundTo(m.level, 100.0);
      slot.Value(m.strength) = RoundTo(m.average, 1000.0);
    }
  }

  // A handful of comments on distinct minutes, in time order.
  const int count = rng.Integer(4, 6);
  std::array<bool, kSlotCount> taken{};
  while (static_cast<int>(day.comments.size()) < count) {
    const int slot = rng.Integer(3, kSlotCount - 4);
    if (taken[slot]) continue;
    taken[slot] = true;
    const DaySlot& s = day.slots[slot];
    day.comments.push_back(
        DayComment{slot, TwoDigits(s.hour) + ":" + TwoDigits(s.minute) + "\n" +
                             kCommentTexts[rng.Integer(0, kCommentTextCount - 1)]});
  }
  std::sort(day.comments.begin(), day.comments.end(),
            [](const DayComment& a, const DayComment& b) { return a.slot < b.slot; });
  return day;
}

}  // namespace market
