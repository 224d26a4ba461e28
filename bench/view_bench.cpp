// The futures chart view's full content redraw at 1600x900 after a whole day
// (every minute of the eight series) with 50 expert comments: panels,
// analysis, legends, comment column, and the three signal files it writes
// after each redraw. Its baseline is the render tick itself (33 ms, a
// constant), so the ratio reads as "share of the tick"; the goal is 0.10.
// Timed in the thread's CPU time. The idle frame (nothing changed: no
// redraw, no repaint asked of Qt) is listed beside it.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "charts/signals/day_picture.h"
#include "charts/views/view_environment.h"
#include "charts/views/view_graph.h"
#include "client/packet_window_list.h"
#include "market/day_csv.h"

namespace {

constexpr int kComments = 50;

class BenchEnvironment final : public views::ViewEnvironment {
 public:
  bool IsConnected() override { return false; }
  void SendIfConnected(zazadurad::Packet* request) override { delete request; }
  void CloseServerConnection() override {}
  void PlayCommentSound() override {}
  charts::SignalDate Today() override { return charts::SignalDate{2015, 3, 3}; }
};

// One view fed with the day, kept for every benchmark of the run.
struct FedView {
  FedView() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "view_bench";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    market::DayResult loaded = market::LoadDayCsv(TARVEL_BENCH_DAY);
    if (!loaded) throw std::runtime_error(loaded.error);
    market::Day day = *loaded.day;
    // Up to 50 comments, spread over the day, on slots without one.
    for (int slot = 2; static_cast<int>(day.comments.size()) < kComments && slot < market::kSlotCount; slot += 4) {
      day.comments.push_back({slot, "多单持有，注意" + std::to_string(slot) + "点位附近的压力，回落可加仓"});
    }
    directory = std::filesystem::temp_directory_path() / ("tarvel_view_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    view = std::make_unique<CViewGraph>(windows);
    view->StopTimers();
    view->SetEnvironment(std::make_unique<BenchEnvironment>());
    view->SetSignalDirectory(directory);
    view->resize(1600, 900);
    signals::FeedDay(day, *view);
  }
  ~FedView() {
    view.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::unique_ptr<QApplication> app;
  client::PacketWindowList windows;
  std::unique_ptr<CViewGraph> view;
  std::filesystem::path directory;
};

FedView& View() {
  static FedView fed;
  return fed;
}

void Tick(benchmark::State& state) {
  state.counters["baseline"] = views::ChartView::kRenderTimerMs * 1e6;
  state.SetLabel("goal <= 0.10");
}

// The UI thread's CPU time for the frame: on a machine shared with builds the
// wall time mostly measures how long the thread waited for a core.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_FuturesViewRedraw(benchmark::State& state) {
  CViewGraph& view = *View().view;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    view.Invalidate();
    view.RenderFrame();
    state.SetIterationTime(ThreadSeconds() - start);
  }
  Tick(state);
}
BENCHMARK(BM_FuturesViewRedraw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_FuturesViewIdleFrame(benchmark::State& state) {
  CViewGraph& view = *View().view;
  view.RenderFrame();
  for (auto _ : state) view.RenderFrame();
  Tick(state);
  state.SetLabel("");
}
BENCHMARK(BM_FuturesViewIdleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
