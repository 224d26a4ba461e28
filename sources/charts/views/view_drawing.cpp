/*
 * Drawing helpers shared by the chart views: printf-style formatting, a panel's legend at a chosen
 * minute, the cursor overlay of crosshair, dots and time tip, and the comment column. Everything
 * goes through ui::Graphics, so the same code paints the back buffer, a recording override or a
 * null target. DrawCommentColumn wraps each comment with WrapComment, reusing cached wraps when
 * given a CommentWraps. It lays out the newest comment first in a scrolled band and reports
 * whether text lies beyond it.
 */
#include "charts/views/view_drawing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "charts/chart_renderer.h"

namespace views {

namespace {

constexpr char kCommentTitle[] = "专家点评";
constexpr char kCommentSubtitle[] = "专家意见，仅供参考";
constexpr char kStrengthFormat[] = "力度：%.3f";  // then the arrow
constexpr char kTimeFormat[] = "%02d:%02d";
constexpr int kTitleY = 15;
constexpr int kSubtitleY = 42;
constexpr int kSeparatorY = 60;
constexpr float kSeparatorWidth = 3.0f;
constexpr int kCrosshairBottomMargin = 18;
constexpr int kDotSize = 5;
constexpr int kTipOffset = 11;
constexpr int kTipWidth = 37;
constexpr int kTipHeight = 14;

// Text measurement and drawing take UTF-8.
std::string Utf8(const QString& text) { return text.toStdString(); }

// Offsets are whole pixels: the fraction of each measured height is dropped.
int AddHeight(int offset, float height) {
  const double sum = static_cast<double>(offset) + height;
  // A sum of 1e9 or more, or a NaN height, clamps to 1e9 so that the int cast cannot overflow; an
  // offset of 40 plus a height of 14.7 gives 54.
  if (!(sum < 1e9)) return 1000000000;
  return static_cast<int>(sum);
}

}  // namespace

ui::Font TextFont() { return ui::Font{"Arial", 12.0f, ui::kWeightRegular}; }
ui::Font TitleFont() { return ui::Font{"Arial", 24.0f, ui::kWeightBold}; }

// Formats into a 128-byte stack buffer first. When vsnprintf reports that more is needed, it
// formats again into a string of that size from the copied argument list, because the first pass
// consumed `args`. A negative result gives an empty string.
std::string Format(const char* format, ...) {
  char small[128];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (needed < 0) {
    va_end(again);
    return out;
  }
  if (static_cast<std::size_t>(needed) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(needed));
  } else {
    // One extra byte leaves room for the terminator that vsnprintf writes, and the byte is trimmed
    // afterwards.
    out.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(needed));
  }
  va_end(again);
  return out;
}

// The to_chars path is taken only when the format holds one conversion of the form "%.Nf" with a
// single digit N; "力度：%.3f" with 1.23456 gives "力度：1.235". Any other format goes to Format with
// the value passed as a double.
std::string FormatFixed(const char* format, double value) {
  const std::string_view f(format);
  const std::size_t at = f.find('%');
  const bool fixed = at != std::string_view::npos && at + 3 < f.size() && f[at + 1] == '.' && f[at + 2] >= '0' &&
                     f[at + 2] <= '9' && f[at + 3] == 'f' && f.find('%', at + 4) == std::string_view::npos;
  if (!fixed) return Format(format, value);
  // to_chars in fixed notation with a precision writes what printf's "%.Nf"
  // writes in the C locale, "inf", "-nan" and "-0" included.
  char number[512];  // the largest double with 9 decimals needs 320 characters
  const std::to_chars_result end =
      std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, f[at + 2] - '0');
  std::string out(f.substr(0, at));
  out.append(number, end.ptr);
  out.append(f.substr(at + 4));
  return out;
}

// Returns the panel's last filled minute, or -1 when it has none. While tracking, it returns
// instead the cursor's slot on the reference panel if that slot is at or before the reference's
// last filled minute. The slot is not checked against this panel's own last filled minute.
int LegendSlot(const charts::ChartPanel& panel, const charts::ChartPanel& reference, bool tracking, int cursorX) {
  const int last = charts::ChartPanel::LastFilledIndex(panel.main);
  if (last < 0) return -1;
  if (tracking) {
    const int c = charts::SlotAtX(reference, cursorX);
    if (c >= 0 && c <= charts::ChartPanel::LastFilledIndex(reference.main)) return c;
  }
  return last;
}

// Minute 0 has no earlier value and always shows the buy arrow; equal consecutive values give the
// sell arrow.
const char* StrengthArrow(const charts::Series& series, int sel) {
  if (sel <= 0) return charts::kBuyArrow;
  return series[sel].value > series[sel - 1].value ? charts::kBuyArrow : charts::kSellArrow;
}

void DrawLegend(ui::Graphics& graphics, const charts::ChartPanel& panel, const LegendStyle& style, int sel) {
  if (sel < 0 || sel >= charts::SLOT_COUNT) return;
  const ui::Font font = TextFont();
  const float x = static_cast<float>(panel.rect.x);
  const float y = static_cast<float>(panel.rect.y + kLegendY);
  graphics.DrawString(FormatFixed(style.labelFormat, panel.main[sel].value), font, panel.mainBrush,
                      x + kLegendLabelX, y);
  // sel is already known to be non-negative here, so strengthFromFirstMinute shows the strength
  // from minute 0; otherwise it starts at minute 1.
  const bool strengthShown = style.strengthFromFirstMinute ? sel >= 0 : sel > 0;
  if (!strengthShown || style.arrowSeries == nullptr) return;
  // "力度：%.3f%s" with the arrow.
  graphics.DrawString(FormatFixed(kStrengthFormat, panel.strength[sel].value) + StrengthArrow(*style.arrowSeries, sel),
                      font, panel.strengthBrush, x + kLegendStrengthX, y);
}

// Both bounds are inclusive, from the axis offset to the reference panel's right edge.
bool CursorOverPlot(const charts::ChartPanel& reference, int cursorX) {
  return cursorX >= charts::kAxisOffset && cursorX <= reference.rect.x + reference.rect.width;
}

void DrawCrosshair(ui::Graphics& graphics, const charts::ChartPanel& reference, int cursorX, int cursorY,
                   int viewHeight) {
  const ui::Pen pen{kCrosshairGrey, 1.0f};
  graphics.DrawLine(pen, charts::kAxisOffset + 1, cursorY, reference.rect.x + reference.rect.width - 1, cursorY);
  graphics.DrawLine(pen, cursorX, 1, cursorX, viewHeight - kCrosshairBottomMargin);
}

// Returns -1 when the cursor is on no slot or lies beyond the last filled minute of the futures
// data.
int CursorSlot(const charts::ChartPanel& reference, int cursorX) {
  const int c = charts::SlotAtX(reference, cursorX);
  if (c < 0 || c > charts::ChartPanel::LastFilledIndex(reference.main)) return -1;
  return c;
}

void DrawCursorDot(ui::Graphics& graphics, const charts::ChartPanel& panel, const charts::Series& series, int slot,
                   ui::Argb color) {
  graphics.FillEllipse(color, charts::SlotX(panel, slot) - 1, charts::ValueY(panel, series[slot].value) - 2, kDotSize,
                       kDotSize);
}

// The tip box sits 11 pixels right of and below the cursor; its frame is drawn one pixel narrower
// than the fill.
void DrawTimeTip(ui::Graphics& graphics, int cursorX, int cursorY, const charts::ChartSlot& slot) {
  const int x = cursorX + kTipOffset;
  const int y = cursorY + kTipOffset;
  graphics.FillRectangle(kTimeTipFill, x, y, kTipWidth, kTipHeight);
  graphics.DrawRectangle(ui::Pen{kTimeTipFrame, 1.0f}, x, y, kTipWidth - 1, kTipHeight);
  graphics.DrawString(Format(kTimeFormat, slot.hour, slot.minute), TextFont(), kWhite, static_cast<float>(x),
                      static_cast<float>(y));
}

// Grows a piece one character at a time and closes a line as soon as the piece measures wider than
// kCommentWrapWidth. The character that crossed the width therefore stays on that line. The
// remainder is always pushed last, so an empty comment yields one empty line. Every step measures
// the whole piece again.
std::vector<QString> WrapComment(ui::Graphics& graphics, const QString& comment) {
  const ui::Font font = TextFont();
  std::vector<QString> lines;
  const qsizetype length = comment.size();
  // What is measured is a piece's UTF-8. Without surrogates every UTF-16 unit
  // has UTF-8 bytes of its own, so a piece's text is a slice of the whole
  // comment's, from offsets[first unit] to offsets[one past the last]; a
  // comment with surrogates has each piece converted on its own.
  bool slices = std::none_of(comment.begin(), comment.end(), [](QChar c) { return c.isSurrogate(); });
  const std::string utf8 = slices ? Utf8(comment) : std::string();
  std::vector<std::size_t> offsets;
  if (slices) {
    offsets.reserve(static_cast<std::size_t>(length) + 1);
    offsets.push_back(0);
    for (const QChar c : comment) {
      const char16_t unit = c.unicode();
      // Byte counts for units outside the surrogate range: 1 below 0x80, 2 below 0x800, else 3.
      // For "A中" the offsets are 0, 1, 4.
      offsets.push_back(offsets.back() + (unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3));
    }
    // Slicing is kept only when these counts add up to the converted string's length; otherwise
    // each piece is converted on its own.
    slices = offsets.back() == utf8.size();
  }
  std::string piece;
  qsizetype start = 0;
  qsizetype end = 0;  // one past the characters measured so far
  while (end < length) {
    // Take one more character; a surrogate pair is one character.
    end += (comment[end].isHighSurrogate() && end + 1 < length && comment[end + 1].isLowSurrogate()) ? 2 : 1;
    std::string_view text;
    if (slices) {
      const std::size_t from = offsets[static_cast<std::size_t>(start)];
      text = std::string_view(utf8).substr(from, offsets[static_cast<std::size_t>(end)] - from);
    } else {
      piece = Utf8(comment.mid(start, end - start));
      text = piece;
    }
    const ui::TextSize size = graphics.MeasureString(text, font);
    if (size.width > kCommentWrapWidth) {
      lines.push_back(comment.mid(start, end - start));
      start = end;
    }
  }
  lines.push_back(comment.mid(start));
  return lines;
}

// Draws the title, the subtitle and the separator at fixed heights in the right-hand column. Below
// them it draws the comments, newest first, with scrollOffset moving all comment text up.
CommentScroll DrawCommentColumn(ui::Graphics& graphics, const std::vector<QString>& comments, int viewWidth,
                                int bandLimit, int scrollOffset, CommentWraps* wraps) {
  const ui::Font title = TitleFont();
  const ui::Font text = TextFont();
  const int left = viewWidth - kCommentColumnWidth;
  const auto centred = [&](float width) { return static_cast<float>(left + (kCommentColumnWidth - width) * 0.5); };

  const ui::TextSize titleSize = graphics.MeasureString(kCommentTitle, title);
  graphics.DrawString(kCommentTitle, title, kWhite, centred(titleSize.width), static_cast<float>(kTitleY));
  const ui::TextSize subtitleSize = graphics.MeasureString(kCommentSubtitle, text);
  graphics.DrawString(kCommentSubtitle, text, kSubtitleMagenta, centred(subtitleSize.width),
                      static_cast<float>(kSubtitleY));
  graphics.DrawLine(ui::Pen{kSeparatorRed, kSeparatorWidth}, left, kSeparatorY, viewWidth, kSeparatorY);

  CommentScroll scroll;
  // The band runs from kCommentBandTop down to bandLimit below it; a string is drawn when its top
  // falls in this range.
  const int bandBottom = bandLimit + kCommentBandTop;
  const float textX = static_cast<float>(left + kCommentTextInset);
  int offset = 0;
  int count = 0;
  // Draws one string when its top lies in the band, else notes what lies
  // outside; either way the offset moves down by the string's height.
  const auto place = [&](const QString& line, ui::Argb color) {
    const int py = offset - scrollOffset + kCommentBandTop;
    const std::string utf8 = Utf8(line);
    const ui::TextSize size = graphics.MeasureString(utf8, text);
    if (py >= kCommentBandTop && py <= bandBottom) {
      graphics.DrawString(utf8, text, color, textX, static_cast<float>(py));
    } else {
      // Only lines of the newest comment (count is 1) that are scrolled above the band set
      // moreAbove.
      if (py < kCommentBandTop && count == 1) scroll.moreAbove = true;
      if (py > bandBottom) scroll.moreBelow = true;
    }
    // The offset advances whether or not the string was drawn, so positions do not depend on what
    // is visible.
    offset = AddHeight(offset, size.height);
  };
  // The cache is indexed like `comments`. Resizing drops entries past the end and adds empty ones
  // for new comments.
  if (wraps != nullptr) wraps->entries.resize(comments.size());
  std::vector<QString> fresh;
  // Walks from the last comment to the first; the post-decrement test also handles an empty list.
  for (std::size_t index = comments.size(); index-- > 0;) {
    ++count;
    const QString& comment = comments[index];
    const std::vector<QString>* wrapped = &fresh;
    if (wraps == nullptr) {
      fresh = WrapComment(graphics, comment);
    } else {
      std::optional<CommentWraps::Entry>& entry = wraps->entries[index];
      // A comment is wrapped again only when the text at its index changed.
      if (!entry || entry->comment != comment) entry = CommentWraps::Entry{comment, WrapComment(graphics, comment)};
      wrapped = &entry->lines;
    }
    const std::vector<QString>& lines = *wrapped;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i == 0) {
        // "10:31\ntext": the time is the heading, white; without a line break
        // the whole first line is both heading and text.
        const qsizetype brk = lines[0].indexOf(QLatin1Char('\n'));
        // Each place call advances the offset, so a first line without a break takes two line
        // heights.
        const QString heading = brk < 0 ? lines[0] : lines[0].left(brk);
        const QString rest = brk < 0 ? lines[0] : lines[0].mid(brk + 1);
        place(heading, kWhite);
        place(rest, kCommentRed);
      } else {
        place(lines[i], kCommentRed);
      }
    }
    // Each comment, including the last, is followed by this gap.
    offset += kCommentGap;
  }
  return scroll;
}

}  // namespace views
