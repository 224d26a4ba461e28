// A sample day through both kinds of view, painted for real: the pictures are
// written as artefacts for people to look at (build/.../tests/chart_views/
// artefacts), and the futures view's marks must be those of the headless
// replay, since both run the same analysis minute by minute.
#include "charts/signals/day_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "charts/chart_renderer.h"
#include "charts/signals/day_replay.h"
#include "charts/views/view_graph.h"
#include "charts/views/view_graph2.h"
#include "client/packet_window_list.h"
#include "market/day_csv.h"
#include "view_test_support.h"

namespace {

std::filesystem::path ArtefactDirectory() {
  const std::filesystem::path dir = TARVEL_ARTEFACT_DIR;
  // Creates any missing directories; one that already exists is kept as it is.
  std::filesystem::create_directories(dir);
  return dir;
}

market::Day SampleDay() {
  const market::DayResult loaded = market::LoadDayCsv(std::string(TARVEL_DATA_DIR) + "/day_seed_5.csv");
  // EXPECT rather than ASSERT: a load failure marks the test as failed, and the test goes on with
  // an empty Day.
  EXPECT_TRUE(loaded) << loaded.error;
  return loaded ? *loaded.day : market::Day();
}

TEST(DayPictureTest, FuturesViewMarksEqualTheHeadlessReplayAndThePictureIsWritten) {
  const market::Day day = SampleDay();
  client::PacketWindowList windows;
  CViewGraph view(windows);
  viewtest::UseFake(view);
  view.SetSignalDirectory(viewtest::TestDirectory("picture_futures"));
  // Sized before the day is fed in, so the back buffer checked below is painted at the picture
  // size.
  view.resize(signals::kPictureWidth, signals::kPictureHeight);
  signals::FeedDay(day, view);

  charts::FuturesChart headless;
  signals::ReplayDay(day, headless);
  // Every slot of all four panels must carry the same mark in the view as in the headless replay.
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < charts::SLOT_COUNT; ++i)
      EXPECT_EQ(view.Chart().panels[k].main[i].mark, headless.panels[k].main[i].mark) << k << " " << i;
  EXPECT_FALSE(view.Comments().empty());

  const QImage& image = view.BackBuffer();
  ASSERT_EQ(image.size(), QSize(signals::kPictureWidth, signals::kPictureHeight));
  EXPECT_TRUE(image.save(QString::fromStdString((ArtefactDirectory() / "futures_view.png").string()), "PNG"));

  // Tracking, the cursor at 10:30 on the futures panel: the picture shown is
  // the overlay on a copy; the back buffer has none.
  const int x = charts::SlotX(view.Chart().panels[0], 60) + 1;
  const QPoint at(x, charts::ValueY(view.Chart().panels[0], view.Chart().panels[0].main[60].value));
  viewtest::Click(view, at);
  view.RenderFrame();
  ASSERT_TRUE(view.OverlayShown());
  // Row 5 in the tracked column must differ between the two images, which shows the overlay is
  // drawn on the shown copy only.
  EXPECT_NE(view.ShownImage().pixel(x, 5), view.BackBuffer().pixel(x, 5));
  EXPECT_TRUE(view.ShownImage().save(
      QString::fromStdString((ArtefactDirectory() / "futures_view_tracking.png").string()), "PNG"));
}

TEST(DayPictureTest, IndicatorViewPicturesAreWritten) {
  const market::Day day = SampleDay();
  // Each view count from 1 to 3 gets its own window list and view, so no state carries from one
  // picture to the next.
  for (int n = 1; n <= 3; ++n) {
    client::PacketWindowList windows;
    CViewGraph2 view(n, windows);
    viewtest::UseFake(view);
    view.resize(1200, 700);
    signals::FeedDay(day, view);
    const QImage& image = view.BackBuffer();
    ASSERT_EQ(image.size(), QSize(1200, 700));
    const std::string name = "indicator_view_" + std::to_string(n) + ".png";
    EXPECT_TRUE(image.save(QString::fromStdString((ArtefactDirectory() / name).string()), "PNG"));
  }
}

TEST(DayPictureTest, RenderDayPictureWritesThePngAndTheSignalFiles) {
  const market::Day day = SampleDay();
  const std::filesystem::path dir = viewtest::TestDirectory("picture_tool");
  signals::PictureOptions options;
  options.size = QSize(800, 450);
  options.date = charts::SignalDate{2015, 3, 3};
  options.signalDirectory = dir;
  std::string error;
  // The same directory takes the PNG and the signal files checked below.
  ASSERT_TRUE(signals::RenderDayPicture(day, dir / "day.png", options, error)) << error;
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString((dir / "day.png").string())));
  EXPECT_EQ(image.size(), QSize(800, 450));
  for (const char* name : charts::kSignalFileNames) EXPECT_TRUE(std::filesystem::exists(dir / std::filesystem::u8path(name)));
  // A target whose directory does not exist makes RenderDayPicture return false instead of
  // creating that directory.
  EXPECT_FALSE(signals::RenderDayPicture(day, dir / "no_such_dir" / "day.png", options, error));
}

}  // namespace
