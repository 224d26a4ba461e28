#pragma once
// The drawing the two chart views share beyond the panels themselves: the
// legend line of a panel, the cursor overlay (crosshair, dots, time tip) and
// the futures view's comment column with its wrapping. Everything goes through
// ui::Graphics, so tests record it exactly as the back buffer receives it.
//
// Free functions over data the caller owns; UI thread.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "charts/chart_panel.h"
#include "ui/graphics.h"

namespace views {

// ---- Colours and geometry of the views (ARGB, pixels)
inline constexpr ui::Argb kBlack = 0xFF000000;
inline constexpr ui::Argb kWhite = 0xFFFFFFFF;
inline constexpr ui::Argb kCommentRed = 0xFFFF1919;
inline constexpr ui::Argb kSubtitleMagenta = 0xFFFF00FF;
inline constexpr ui::Argb kSeparatorRed = 0xFFFF0000;
inline constexpr ui::Argb kCrosshairGrey = 0xFF505050;
inline constexpr ui::Argb kTimeTipFill = 0x80E63232;  // half-transparent red
inline constexpr ui::Argb kTimeTipFrame = 0xFF961414;

inline constexpr int kLegendLabelX = 55;      // from the panel's left edge
inline constexpr int kLegendStrengthX = 235;  // from the panel's left edge
inline constexpr int kLegendY = 2;            // from the panel's top edge

inline constexpr int kCommentColumnWidth = 180;
inline constexpr int kCommentTextInset = 5;      // text starts this far into the column
inline constexpr float kCommentWrapWidth = 165.0f;
inline constexpr int kCommentBandTop = 64;
inline constexpr int kCommentBandReserve = 80;  // client height minus the band's height
inline constexpr int kCommentBandLimitInitial = 436;
inline constexpr int kCommentGap = 12;          // between two comments

// The 12-pixel regular font of legends, comments and the time tip, and the
// 24-pixel bold title font ("Arial").
ui::Font TextFont();
ui::Font TitleFont();

// printf into a std::string (the views' texts carry doubles from the network,
// so the buffer is sized from the result).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Format for a format with one "%.<digit>f" and no other conversion, such as
// "股指期货：%.1f": the same text, the number through std::to_chars, which
// avoids printf's slow path for very large values. Any other format goes
// through Format; `format` takes one double, as for Format.
std::string FormatFixed(const char* format, double value);

// ---- Legends

// The minute a legend shows: the last filled minute of `panel`, or, while
// tracking, the minute under the cursor when that lies within the reference
// panel's filled minutes. -1: the panel has no data and no legend.
int LegendSlot(const charts::ChartPanel& panel, const charts::ChartPanel& reference, bool tracking, int cursorX);

struct LegendStyle {
  const char* labelFormat;          // e.g. "股指期货：%.1f"
  bool strengthFromFirstMinute;     // strength text from slot 0 on (else from slot 1 on)
  const charts::Series* arrowSeries;  // the series whose rise or fall gives the arrow
};

// The legend line at the top of the panel for minute `sel` (nothing for -1):
// the value in the main colour and, when shown, "力度：" with the strength
// value and an arrow in the strength colour.
void DrawLegend(ui::Graphics& graphics, const charts::ChartPanel& panel, const LegendStyle& style, int sel);

// "↑" when the arrow series rose into minute `sel` (and at minute 0), "↓"
// otherwise.
const char* StrengthArrow(const charts::Series& series, int sel);

// ---- Cursor overlay

// The overlay is drawn while the cursor's x lies over the reference panel's
// plot, axis and right edge included.
bool CursorOverPlot(const charts::ChartPanel& reference, int cursorX);
// Grey crosshair through the cursor across the reference panel's plot and the
// view's height.
void DrawCrosshair(ui::Graphics& graphics, const charts::ChartPanel& reference, int cursorX, int cursorY,
                   int viewHeight);
// The minute under the cursor when it is a filled minute of the reference
// panel, -1 otherwise (then only the crosshair is drawn).
int CursorSlot(const charts::ChartPanel& reference, int cursorX);
// A 5-pixel dot on the value of `series` at minute `slot`.
void DrawCursorDot(ui::Graphics& graphics, const charts::ChartPanel& panel, const charts::Series& series, int slot,
                   ui::Argb color);
// The "HH:MM" tip below right of the cursor.
void DrawTimeTip(ui::Graphics& graphics, int cursorX, int cursorY, const charts::ChartSlot& slot);

// ---- Comment column

// Breaks a comment into lines at about 165 pixels: a line ends with the
// character that first made it wider than that. Always at least one line (an
// empty comment gives one empty line). A surrogate pair counts as one
// character and is never split.
std::vector<QString> WrapComment(ui::Graphics& graphics, const QString& comment);

// Wrapped lines of the comments, kept from frame to frame by a view that
// measures through the same back end every frame (wrapping measures every
// prefix of every comment). An entry is redone when its comment differs.
struct CommentWraps {
  struct Entry {
    QString comment;
    std::vector<QString> lines;
  };
  std::vector<std::optional<Entry>> entries;  // by the comment's index, oldest first
};

struct CommentScroll {
  bool moreAbove = false;  // a line of the newest comment lies above the band
  bool moreBelow = false;  // some line lies below the band
};

// Title, subtitle, separator and the comments, newest first, in the column
// right of x = viewWidth - 180. `scrollOffset` moves the text up by that many
// pixels; `bandLimit` is the visible band's height below y = 64.
// `wraps` (may be null: wrap every comment afresh) must only ever have been
// used with graphics that measure as `graphics` does.
CommentScroll DrawCommentColumn(ui::Graphics& graphics, const std::vector<QString>& comments, int viewWidth,
                                int bandLimit, int scrollOffset, CommentWraps* wraps = nullptr);

}  // namespace views
