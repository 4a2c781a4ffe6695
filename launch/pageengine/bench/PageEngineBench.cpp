// The page engine's costs on the full sample disc's index page: a whole load
// (parse, scripts, layout, paint at 800x600), the host's title-and-click
// delivery with its events, and one row's style changed on a 300-row page
// and painted again.
#include "PageView.h"

#include "SampleDisc/SdRecords.h"

#include "ui/Message.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Counts events instead of handling them, so delivery is measured with almost no host cost.
class CQuietEvents : public IPageEvents {
 public:
  void OnStatusTextChange(const std::string&) override { ++m_nEvents; }
  void OnTitleChange(const std::string&) override { ++m_nEvents; }
  void OnDownloadComplete() override { ++m_nEvents; }
  void OnScriptError(const std::string&) override { ++m_nEvents; }
  int m_nEvents = 0;
};

// A folder with the full disc's pages and a 300-row page; removed at exit.
struct CBenchRoot {
  std::string path;
  CBenchRoot() {
    char pattern[] = "/tmp/pagebench-XXXXXX";
    // mkdtemp writes the final name into its argument, so the pattern has to be a writable array.
    path = mkdtemp(pattern);
    // The rfind with position 0 is a prefix test: only entries below pages/ are written out.
    for (const auto& [file, bytes] : sampledisc::SdTextFiles(sampledisc::SdBuildDisc(sampledisc::SdSize::Full)))
      if (file.rfind("pages/", 0) == 0) Write(file, bytes);
    std::string rows;
    for (int i = 0; i < 300; ++i)
      rows += "<tr id=r" + std::to_string(i) + " onclick='pick(this)'><td>Patient " + std::to_string(i) +
              "</td><td>ID" + std::to_string(i) + "</td><td>2023-01-17</td><td>CT</td><td>Study</td></tr>\n";
    Write("pages/rows.htm", "<html><head><style>td { border: 1px solid #a0a0a0; padding: 3px 8px; }</style>"
                            "<script>function pick(r) { window.status = r.id; }</script></head><body><table>" +
                                rows + "</table></body></html>");
  }
  ~CBenchRoot() { std::filesystem::remove_all(path); }
  void Write(const std::string& file, const std::string& bytes) const {
    const std::filesystem::path p = std::filesystem::path(path) / file;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
};

const CBenchRoot& Root() {
  // Built on the first call and shared by the benchmarks, so the disc is generated once. Its
  // destructor removes the folder at exit.
  static CBenchRoot root;
  return root;
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

struct CBenchView {
  CWnd frame;
  CPageView view;
  CQuietEvents events;
  CBenchView() {
    frame.CreateEx(0, nullptr, "Bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    view.Create(WS_VISIBLE, RECT{0, 0, 800, 600}, &frame, 1000);
    view.SetRoot(Root().path);
    view.SetEvents(&events);
  }
  // The child window goes before its parent, and both go while the events object that the view
  // points to is still alive. The pump then drains what is left in the queue.
  ~CBenchView() {
    view.DestroyWindow();
    frame.DestroyWindow();
    Pump();
  }
};

void BM_LoadIndexPage(benchmark::State& state) {
  CBenchView b;
  for (auto _ : state) {
    if (!b.view.Navigate("pages/index.htm")) state.SkipWithError("index page not loaded");
    // Navigate only invalidates the window. UpdateWindow paints at once, which brings the paint
    // into the measured iteration.
    UpdateWindow(b.view.m_hWnd);  // painted at 800x600
    Pump();
  }
}
BENCHMARK(BM_LoadIndexPage)->Unit(benchmark::kMillisecond);

void BM_SetTitleAndClickBody(benchmark::State& state) {
  CBenchView b;
  b.view.Navigate("pages/index.htm");
  // Delivers the load's own events before timing starts, so the first iteration does not pay for
  // them.
  Pump();
  for (auto _ : state) {
    b.view.GetDocument()->SetTitle("#COMMAND#InitializeDll()");
    b.view.GetDocument()->ClickBody();
    // SetTitle and ClickBody only queue their events. Pumping here makes the delivery part of the
    // measured time.
    Pump();
  }
  // kAvgIterations divides the total by the number of iterations, so the counter reads as events
  // per iteration.
  state.counters["events"] = benchmark::Counter(b.events.m_nEvents, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SetTitleAndClickBody)->Unit(benchmark::kMicrosecond);

void BM_RowStyleOn300Rows(benchmark::State& state) {
  CBenchView b;
  b.view.Navigate("pages/rows.htm");
  UpdateWindow(b.view.m_hWnd);
  Pump();
  int i = 0;
  for (auto _ : state) {
    std::string ignored;
    // The colour alternates, yellow for odd i and cyan for even, so each iteration really changes
    // the style and has something to repaint.
    b.view.GetDocument()->ExecScript("document.getElementById('r150').style.backgroundColor = '" +
                                         std::string(++i % 2 ? "#ffff00" : "#00ffff") + "'",
                                     &ignored);
    UpdateWindow(b.view.m_hWnd);
    Pump();
  }
}
BENCHMARK(BM_RowStyleOn300Rows)->Unit(benchmark::kMillisecond);

}  // namespace
