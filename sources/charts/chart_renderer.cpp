#include "charts/chart_renderer.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace charts {

namespace {

// Conversion toward zero, saturating instead of overflowing: a pushed value
// is network input, and a NaN or an enormous value must not reach an
// undefined double-to-int conversion.
int TruncToCoordinate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= kCoordinateLimit) return kCoordinateLimit;
  if (v <= -kCoordinateLimit) return -kCoordinateLimit;
  return static_cast<int>(v);
}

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

std::string FormatLabel(double value) {
  char buffer[512];  // "%.0f" of the largest double needs 310 characters
  std::snprintf(buffer, sizeof buffer, "%.0f", value);
  return buffer;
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

// ---- Drawing phases ------------------------------------------------------------

void DrawBackground(const ChartPanel& p, ui::Graphics& g) {
  g.FillRectangle(kBackgroundColor, p.rect.x, p.rect.y, p.rect.width, p.rect.height);
}

void DrawFrame(const ChartPanel& p, ui::Graphics& g) {
  const ui::Pen pen{kFrameColor, 1.0f};
  const PanelRect& r = p.rect;
  // No line on the left edge: the labels sit open left of the axis.
  g.DrawLine(pen, r.x + kAxisOffset, r.y, r.x + kAxisOffset, r.y + r.height);
  g.DrawLine(pen, r.x + r.width, r.y, r.x + r.width, r.y + r.height);
  g.DrawLine(pen, r.x, r.y, r.x + r.width, r.y);
  g.DrawLine(pen, r.x, r.y + r.height, r.x + r.width, r.y + r.height);
}

void DrawValueLabels(const ChartPanel& p, ui::Graphics& g) {
  const ui::Font font = ChartFont();
  const PanelRect& r = p.rect;
  const int step = (r.height - 2 * kPlotMargin) / 5;
  const double bottom = static_cast<double>(r.y) + r.height - kPlotMargin;
  for (int k = 0; k <= 5; ++k) {
    const std::string text = FormatLabel(p.minValue + k * ((p.maxValue - p.minValue) / 5.0));
    const ui::TextSize size = g.MeasureString(text, font);
    const int top = TruncToCoordinate((bottom - static_cast<double>(k) * step) - size.height * 0.5);
    // Right-aligned one pixel left of the axis.
    const double left = static_cast<double>(r.x) + kAxisOffset - size.width - 1.0;
    g.DrawString(text, font, kLabelColor, static_cast<float>(left), static_cast<float>(top));
  }
}

// Only the leading run is drawn: a value behind a gap waits for the gap.
void DrawSeriesLine(const ChartPanel& p, const Series& s, const ui::Pen& pen, ui::Graphics& g) {
  const int last = ChartPanel::LastFilledIndex(s);
  for (int i = 1; i <= last; ++i)
    g.DrawLine(pen, SlotX(p, i - 1), ValueY(p, s[i - 1].value), SlotX(p, i), ValueY(p, s[i].value));
}

// ---- Analysis phases -----------------------------------------------------------

// Reference panel: dots on the confirmed peaks and troughs, circles on the
// others. A mark once set stays even when later data moves the swings.
void MarkSwings(ChartPanel& p, ui::Graphics& g) {
  Series& s = p.main;
  const ui::Pen peakPen{kPeakColor, 1.0f};
  const ui::Pen troughPen{kTroughColor, 1.0f};
  float t = SwingThreshold(s[1].value);
  std::optional<Swing> t0 = FindTrough(s, 1, t);
  // Every round starts its search strictly behind the previous trough, so the
  // loop ends with the data.
  while (Usable(s, t0)) {
    const std::optional<Swing> peak = FindSwing(s, t0->next, SwingKind::kPeak, t);
    if (!Usable(s, peak)) return;
    const std::optional<Swing> trough = FindSwing(s, peak->next, SwingKind::kTrough, t);
    if (!Usable(s, trough)) return;

    const int P = peak->extreme;
    const int px = SlotX(p, P) - 4, py = ValueY(p, s[P].value) - 10;
    if (PeakConfirmed(s, P)) {
      g.FillEllipse(kPeakColor, px, py, 8, 8);
      s[P].mark = MarkPeak;
    } else {
      g.DrawEllipse(peakPen, px, py, 8, 8);
    }

    const int T = trough->extreme;
    const int tx = SlotX(p, T) - 4, ty = ValueY(p, s[T].value) + 4;
    if (TroughConfirmed(s, T, trough->next)) {
      g.FillEllipse(kTroughColor, tx, ty, 8, 8);
      s[T].mark = MarkTrough;
    } else {
      g.DrawEllipse(troughPen, tx, ty, 8, 8);
    }

    t = SwingThreshold(s[T].value);
    t0 = FindTrough(s, T, t);
  }
}

// The indicator's three values at the reference swing indices must all be
// there. A deliberate departure from the algorithm as the product first had
// it, which compared them regardless: an empty slot reads as 0, and a swing
// measured against that 0 passes the ratio test easily, so an indicator
// minute the server has not sent yet could get an arrow (and a buy or sell
// line in the signal files) that the real value would not give. Skipping the
// comparison leaves that swing unmarked until the value arrives; the next
// redraw compares it then.
bool AllFilled(const Series& b, int i, int j, int k) {
  return b[i].IsFilled() && b[j].IsFilled() && b[k].IsFilled();
}

// "↑" at a futures trough after a peak, when the indicator gave back a smaller
// share of its previous rise than the futures did.
void MarkUpwardDivergences(ChartPanel& p, const Series& r, ui::Graphics& g) {
  Series& b = p.main;
  const ui::Font font = ChartFont();
  float t = SwingThreshold(r[1].value);
  std::optional<Swing> t0 = FindTrough(r, 1, t);
  while (Usable(r, t0)) {
    const std::optional<Swing> peak = FindSwing(r, t0->next, SwingKind::kPeak, t);
    if (!Usable(r, peak)) return;
    const std::optional<Swing> trough = FindSwing(r, peak->next, SwingKind::kTrough, t);
    if (!Usable(r, trough)) return;
    const int T0 = t0->extreme, P = peak->extreme, T = trough->extreme;
    if (AllFilled(b, T0, P, T)) {
      const double rA = Ratio(r[P].value - r[T].value, r[P].value - r[T0].value);
      const double rB = Ratio(b[P].value - b[T].value, b[P].value - b[T0].value);
      if (rB < rA && b[T0].value < b[P].value) {
        g.DrawString(kBuyArrow, font, kBuyArrowColor, static_cast<float>(SlotX(p, T) - 2),
                     static_cast<float>(ValueY(p, b[T].value) + 2));
        b[T].mark = MarkBuy;
      }
    }
    t = SwingThreshold(r[T].value);
    t0 = FindTrough(r, T, t);
  }
}

// "↓" at a futures peak after a trough, when the indicator regained a smaller
// share of its previous height than the futures did.
void MarkDownwardDivergences(ChartPanel& p, const Series& r, ui::Graphics& g) {
  Series& b = p.main;
  const ui::Font font = ChartFont();
  float t = SwingThreshold(r[1].value);
  std::optional<Swing> p0 = FindSwing(r, 1, SwingKind::kPeak, t);
  while (Usable(r, p0)) {
    const std::optional<Swing> trough = FindTrough(r, p0->next, t);
    if (!Usable(r, trough)) return;
    const std::optional<Swing> peak = FindSwing(r, trough->next, SwingKind::kPeak, t);
    if (!Usable(r, peak)) return;
    const int P0 = p0->extreme, T = trough->extreme, P = peak->extreme;
    if (AllFilled(b, P0, T, P)) {
      const double rA = Ratio(r[P].value - r[T].value, r[P0].value - r[T].value);
      const double rB = Ratio(b[P].value - b[T].value, b[P0].value - b[T].value);
      if (rB < rA && b[P0].value > b[T].value) {
        g.DrawString(kSellArrow, font, kSellArrowColor, static_cast<float>(SlotX(p, P) - 4),
                     static_cast<float>(ValueY(p, b[P].value) - 17));
        b[P].mark = MarkSell;
      }
    }
    t = SwingThreshold(r[P].value);
    p0 = FindSwing(r, P, SwingKind::kPeak, t);
  }
}

}  // namespace

ui::Font ChartFont() { return ui::Font{"Arial", 12.0f, ui::kWeightRegular}; }

int SlotX(const ChartPanel& panel, int index) {
  const double axis = static_cast<double>(panel.rect.x) + kAxisOffset;
  return TruncToCoordinate(axis + index * ((panel.rect.width - kAxisOffset) / 240.0));
}

int ValueY(const ChartPanel& panel, double value) {
  const PanelRect& r = panel.rect;
  const double bottom = static_cast<double>(r.y) + r.height - kPlotMargin;
  const double range = panel.maxValue - panel.minValue;
  double share = range == 0.0 ? 0.5 : (value - panel.minValue) / range;
  if (std::isnan(share)) share = 0.5;
  return TruncToCoordinate(bottom - share * (r.height - 2 * kPlotMargin));
}

int SlotAtX(const ChartPanel& panel, int px) {
  const double slotWidth = (panel.rect.width - kAxisOffset) / 240.0;
  if (slotWidth <= 0.0) return -1;
  const double axis = static_cast<double>(panel.rect.x) + kAxisOffset;
  return TruncToCoordinate((px - axis) / slotWidth);
}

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

void ChartPanel::Draw(ui::Graphics& graphics, const ChartPanel& reference) {
  DrawBackground(*this, graphics);
  DrawFrame(*this, graphics);
  DrawValueLabels(*this, graphics);
  if (showMain) {
    DrawSeriesLine(*this, main, mainPen, graphics);
    if (&reference == this) {
      MarkSwings(*this, graphics);
    } else {
      MarkUpwardDivergences(*this, reference.main, graphics);
      MarkDownwardDivergences(*this, reference.main, graphics);
    }
  }
  if (showStrength) DrawSeriesLine(*this, strength, strengthPen, graphics);
}

}  // namespace charts
