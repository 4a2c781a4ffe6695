// The annotation kit's costs on one core with a 512 x 512 16-bit cell: the
// hit test of a hovering move over 200 mixed marks that it misses, and one
// editing step of a 128 x 128 ellipse region with its statistics renewed.
#include "BenchSupport.h"
#include "GLAnnotation.h"
#include "GLCommand.h"
#include "GLMark.h"
#include "GLSeries.h"
#include "GLTokenArray.h"
#include "GLWindow.h"
#include "GTAnnotateKit.h"

#include <benchmark/benchmark.h>

namespace {

// An engine window (no drawing thread) showing one slice, and an annotation
// kit bound to its cell in the given function.
struct World {
  bench::HeadlessDesktop desktop{"1280x1024", 1280, 1024};
  bench::ScopedConfig config;
  CGLWindow* pWindow = new CGLWindow;
  CGLSeries* pSeries = nullptr;
  CGLImage* pImage = nullptr;
  CGTAnnotateKit kit;
  int nMode;

  explicit World(int nFunc) : nMode(GL_CMD_ANNOTATE | nFunc) {
    pWindow->SetOwned(TRUE);
    pWindow->Create(&desktop.top, CRect(0, 0, 512, 512));
    pSeries = new CGLSeries(pWindow);
    pSeries->Attach();
    pImage = bench::MakeSlice(1, 512, false);
    pImage->AddBuffer(new CGLAnnotation);
    pSeries->AddImage(pImage);
    pWindow->SetRegion(pSeries);
    pSeries->SetRect(CRect(0, 0, 512, 512), CSize(0, 0));
    pSeries->SetLayout(1, 1);
    kit.Create(&desktop.top, CRect(600, 0, 800, 130));
    kit.Attach(nMode, Cell());
  }
  ~World() {
    int nRelease = 0;
    kit.Release(nRelease, nullptr);
    kit.DestroyWindow();
    desktop.top.DestroyWindow();
    delete pWindow;
    pSeries->Release();
  }
  CGLToken* Cell() { return pSeries->GetTokens()->GetToken(0); }
  CGLMark* AddMark(int nKind, std::initializer_list<CPoint> points) {
    auto* pMark = new CGLMark;
    pMark->SetImageSize(CRect(0, 0, 512, 512), 0);
    pMark->SetSpace(CRect(0, 0, 512, 512));
    pMark->SetShape(nKind);
    pMark->SetCount(int(points.size()));
    int i = 0;
    for (const CPoint& point : points) pMark->SetPoint(i++, point, 0);
    static_cast<CGLAnnotation*>(pImage->GetBuffer(13, -1))->AddMark(pMark);
    return pMark;
  }
};

// 200 marks of five kinds over the upper part of the image, the mouse below them.
void BM_FindMark200(benchmark::State& state) {
  World world(CGTAnnotateKit::FUNC_DISTANCE);
  for (int i = 0; i < 40; i++) {
    const int x = 10 + (i % 10) * 45, y = 10 + (i / 10) * 70;
    world.AddMark(CGTAnnotateKit::KIND_DISTANCE, {CPoint(x, y), CPoint(x + 30, y + 20)});
    world.AddMark(CGTAnnotateKit::KIND_ANGLE, {CPoint(x, y + 30), CPoint(x + 15, y + 40), CPoint(x + 30, y + 30)});
    world.AddMark(CGTAnnotateKit::KIND_ELLIPSE_REGION, {CPoint(x, y + 5), CPoint(x + 30, y + 25)});
    world.AddMark(CGTAnnotateKit::KIND_RECT_REGION, {CPoint(x + 5, y), CPoint(x + 25, y + 20)});
    world.AddMark(CGTAnnotateKit::KIND_TEXT, {CPoint(x, y + 50)});
  }
  CPoint mouse(250, 480);
  world.Cell()->OrgToScr(mouse);
  for (auto _ : state) benchmark::DoNotOptimize(world.kit.FindMark(mouse, 0));
}
BENCHMARK(BM_FindMark200);

// One drag step of a corner of a 128 x 128 ellipse region: a copy of the
// mark, its minimum, maximum, mean, deviation and pixel count.
void BM_RoiEditStep(benchmark::State& state) {
  World world(CGTAnnotateKit::FUNC_ELLIPSE_REGION);
  CGLMark* pRegion = world.AddMark(CGTAnnotateKit::KIND_ELLIPSE_REGION, {CPoint(100, 100), CPoint(228, 228)});
  pRegion->SetFocus(1);
  CPoint corner(228, 228);
  world.Cell()->OrgToScr(corner);
  if (world.kit.FindMark(corner, 0) != pRegion) {
    state.SkipWithError("the corner was not grabbed");
    return;
  }
  CPoint point = corner;
  double dx = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(world.kit.ProcessData(world.nMode, world.Cell(), point, dx, 0.0, MK_LBUTTON));
    point.x += int(dx);
    dx = -dx;
  }
}
BENCHMARK(BM_RoiEditStep);

}  // namespace
