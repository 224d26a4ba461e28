#include "charts/chart_analysis.h"

#include <cstddef>
#include <limits>

namespace charts {

namespace {

// double -> float as the hardware rounds it; values beyond float's range
// become infinities explicitly, since that conversion is undefined in C++.
float ToFloat(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// IEEE division spelled out for a zero divisor (equal swing values give one),
// so the result does not depend on sanitizer settings: +-inf, or NaN for 0/0,
// whose comparisons are all false.
double Ratio(double numerator, double denominator) {
  if (denominator != 0.0) return numerator / denominator;
  if (numerator > 0.0) return std::numeric_limits<double>::infinity();
  if (numerator < 0.0) return -std::numeric_limits<double>::infinity();
  return std::numeric_limits<double>::quiet_NaN();
}

std::optional<Swing> Scan(const Series& s, int start, SwingKind kind, float& t, bool rebase) {
  if (start < 1 || start >= SLOT_COUNT || !s[start].IsFilled()) return std::nullopt;
  int e = start - 1;
  for (int i = start; i < SLOT_COUNT; ++i) {
    if (!s[i].IsFilled()) return Swing{e, i + 1};
    const double d = s[i].value - s[e].value;
    if (kind == SwingKind::kPeak) {
      if (d >= 0) {
        e = i;
      } else if (-d > t) {
        return Swing{e, i + 1};
      }
    } else {
      if (d <= 0) {
        e = i;
        if (rebase && -d >= t) t = SwingThreshold(s[i].value);
      } else if (d > t) {
        return Swing{e, i + 1};
      }
    }
  }
  return std::nullopt;
}

// A swing result is usable when it exists and its extreme holds data (the
// first candidate, start - 1, may be an empty slot).
bool Usable(const Series& s, const std::optional<Swing>& swing) {
  return swing && swing->extreme >= 0 && swing->extreme < SLOT_COUNT && s[swing->extreme].IsFilled();
}

// The indicator's three values at the reference swing indices must all be
// there. A deliberate choice: comparing them regardless would read an empty
// slot as 0, and a swing measured against that 0 passes the ratio test
// easily, so an indicator minute the server has not sent yet could get an
// arrow (and a buy or sell line in the signal files) that the real value
// would not give. Skipping the comparison leaves that swing unmarked until
// the value arrives; the next analysis compares it then.
bool AllFilled(const Series& b, int i, int j, int k) {
  return b[i].IsFilled() && b[j].IsFilled() && b[k].IsFilled();
}

// The buy pass's rounds: a trough, the peak after it and the trough after
// that; the next round starts from that trough with its thousandth. Every
// round starts its search strictly behind the previous trough, so the loop
// ends with the data (the sell pass's likewise behind the previous peak).
// Room for the rounds of a lively day without growing the vector on the way.
constexpr std::size_t kUsualRounds = 64;

std::vector<ReferenceRounds::Round> BuyRounds(const Series& r) {
  std::vector<ReferenceRounds::Round> rounds;
  rounds.reserve(kUsualRounds);
  float t = SwingThreshold(r[1].value);
  std::optional<Swing> t0 = FindTrough(r, 1, t);
  while (Usable(r, t0)) {
    const std::optional<Swing> peak = FindSwing(r, t0->next, SwingKind::kPeak, t);
    if (!Usable(r, peak)) break;
    const std::optional<Swing> trough = FindSwing(r, peak->next, SwingKind::kTrough, t);
    if (!Usable(r, trough)) break;
    const int T = trough->extreme;
    rounds.push_back(ReferenceRounds::Round{t0->extreme, peak->extreme, T, trough->next});
    t = SwingThreshold(r[T].value);
    t0 = FindTrough(r, T, t);
  }
  return rounds;
}

// The sell pass's rounds: a peak, the trough after it and the peak after
// that; the next round starts from that peak with its thousandth.
std::vector<ReferenceRounds::Round> SellRounds(const Series& r) {
  std::vector<ReferenceRounds::Round> rounds;
  rounds.reserve(kUsualRounds);
  float t = SwingThreshold(r[1].value);
  std::optional<Swing> p0 = FindSwing(r, 1, SwingKind::kPeak, t);
  while (Usable(r, p0)) {
    const std::optional<Swing> trough = FindTrough(r, p0->next, t);
    if (!Usable(r, trough)) break;
    const std::optional<Swing> peak = FindSwing(r, trough->next, SwingKind::kPeak, t);
    if (!Usable(r, peak)) break;
    const int P = peak->extreme;
    rounds.push_back(ReferenceRounds::Round{p0->extreme, trough->extreme, P, peak->next});
    t = SwingThreshold(r[P].value);
    p0 = FindSwing(r, P, SwingKind::kPeak, t);
  }
  return rounds;
}

// Buy pass: at a reference trough after a peak, the indicator gave back a
// smaller share of its previous rise than the reference did.
void FindBuys(const Series& r, const std::vector<ReferenceRounds::Round>& rounds, const Series& b,
              std::vector<Divergence>& out) {
  for (const ReferenceRounds::Round& round : rounds) {
    const int T0 = round.first, P = round.middle, T = round.last;
    if (!AllFilled(b, T0, P, T)) continue;
    const double rA = Ratio(r[P].value - r[T].value, r[P].value - r[T0].value);
    const double rB = Ratio(b[P].value - b[T].value, b[P].value - b[T0].value);
    if (rB < rA && b[T0].value < b[P].value) out.push_back(Divergence{T, MarkBuy});
  }
}

// Sell pass: at a reference peak after a trough, the indicator regained a
// smaller share of its previous height than the reference did.
void FindSells(const Series& r, const std::vector<ReferenceRounds::Round>& rounds, const Series& b,
               std::vector<Divergence>& out) {
  for (const ReferenceRounds::Round& round : rounds) {
    const int P0 = round.first, T = round.middle, P = round.last;
    if (!AllFilled(b, P0, T, P)) continue;
    const double rA = Ratio(r[P].value - r[T].value, r[P0].value - r[T].value);
    const double rB = Ratio(b[P].value - b[T].value, b[P0].value - b[T].value);
    if (rB < rA && b[P0].value > b[T].value) out.push_back(Divergence{P, MarkSell});
  }
}

std::vector<SwingPoint> SwingPoints(const Series& s, const std::vector<ReferenceRounds::Round>& rounds) {
  std::vector<SwingPoint> points;
  points.reserve(2 * rounds.size());
  for (const ReferenceRounds::Round& round : rounds) {
    const int P = round.middle, T = round.last;
    points.push_back(SwingPoint{P, SwingKind::kPeak, PeakConfirmed(s, P)});
    points.push_back(SwingPoint{T, SwingKind::kTrough, TroughConfirmed(s, T, round.lastNext)});
  }
  return points;
}

std::vector<Divergence> Divergences(const Series& reference, const ReferenceRounds& rounds, const Series& indicator) {
  std::vector<Divergence> divergences;
  FindBuys(reference, rounds.buys, indicator, divergences);
  FindSells(reference, rounds.sells, indicator, divergences);
  return divergences;
}

}  // namespace

float SwingThreshold(double price) { return ToFloat(price / 1000); }

std::optional<Swing> FindSwing(const Series& series, int start, SwingKind kind, float t) {
  return Scan(series, start, kind, t, false);
}

std::optional<Swing> FindTrough(const Series& series, int start, float& t) {
  return Scan(series, start, SwingKind::kTrough, t, true);
}

bool PeakConfirmed(const Series& s, int peak) {
  if (peak < 0 || peak >= SLOT_COUNT) return false;
  const double v = s[peak].value;
  const float limit = ToFloat(v - ToFloat(v) / 1000);
  for (int i = peak + 1; i < SLOT_COUNT && s[i].IsFilled(); ++i)
    if (ToFloat(s[i].value) < limit) return true;
  return false;
}

bool TroughConfirmed(const Series& s, int trough, int next) {
  if (trough < 0 || trough >= SLOT_COUNT || next < 0) return false;
  const double v = s[trough].value;
  const float limit = ToFloat(v + ToFloat(v) / 1000);
  // Slot 240's time, not the last filled one's: a rise in the day's final
  // minute cannot confirm anything.
  const int dayEnd = s[SLOT_COUNT - 1].Minutes();
  for (int i = next; i < SLOT_COUNT; ++i) {
    if (!s[i].IsFilled() || !(s[i].value > v)) return false;
    if (ToFloat(s[i].value) > limit && dayEnd - s[i].Minutes() > 1) return true;
  }
  return false;
}

std::vector<SwingPoint> FindSwingPoints(const Series& s) { return SwingPoints(s, BuyRounds(s)); }

std::vector<Divergence> FindDivergences(const Series& reference, const Series& indicator) {
  return Divergences(reference, WalkReference(reference), indicator);
}

ReferenceRounds WalkReference(const Series& reference) {
  return ReferenceRounds{BuyRounds(reference), SellRounds(reference)};
}

PanelAnalysis AnalysePanel(const ChartPanel& panel, const ChartPanel& reference) {
  if (!panel.showMain) return PanelAnalysis{};
  return AnalysePanel(panel, reference, WalkReference(reference.main));
}

PanelAnalysis AnalysePanel(const ChartPanel& panel, const ChartPanel& reference, const ReferenceRounds& rounds) {
  PanelAnalysis analysis;
  if (!panel.showMain) return analysis;
  if (&reference == &panel) {
    analysis.swings = SwingPoints(panel.main, rounds.buys);
  } else {
    analysis.divergences = Divergences(reference.main, rounds, panel.main);
  }
  return analysis;
}

void ApplyMarks(Series& main, const PanelAnalysis& analysis) {
  for (const SwingPoint& p : analysis.swings)
    if (p.confirmed) main[p.index].mark = p.kind == SwingKind::kPeak ? MarkPeak : MarkTrough;
  for (const Divergence& d : analysis.divergences) main[d.index].mark = d.mark;
}

}  // namespace charts
