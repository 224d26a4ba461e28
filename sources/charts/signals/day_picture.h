#pragma once
// A recorded day as the chart views show it: feeds a market day into a view
// the way the main window forwards the server's pushes (each minute's records,
// then its comments, then one frame, so the analysis marks build up exactly as
// on screen), and renders the futures chart view as it stands after the last
// minute into a PNG.
//
// Qt: needs a QApplication (RenderDayPicture makes one on the offscreen
// platform when none exists). UI thread only.
#include <QSize>
#include <filesystem>
#include <string>

#include "charts/signal_files.h"
#include "charts/views/chart_view.h"
#include "market/trading_day.h"

namespace signals {

inline constexpr int kPictureWidth = 1600;
inline constexpr int kPictureHeight = 900;

// Feeds the whole day into `view`, one frame per minute that had a value or a
// comment. Frames of the earlier minutes are computed without painting; the
// last one is painted into the back buffer.
void FeedDay(const market::Day& day, views::ChartView& view);

struct PictureOptions {
  QSize size{kPictureWidth, kPictureHeight};
  charts::SignalDate date;
  std::filesystem::path signalDirectory = ".";  // the view writes its signal files here
};

// Renders the futures chart view after the day's last minute into `png`.
// False with `error` set when the picture cannot be written.
bool RenderDayPicture(const market::Day& day, const std::filesystem::path& png, const PictureOptions& options,
                      std::string& error);

}  // namespace signals
