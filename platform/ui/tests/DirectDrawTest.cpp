/*
 * Checks monitor enumeration, clippers and the primary surface against real popup windows on the
 * headless desktop. The helpers make white windows and pump their messages, so a test starts from
 * known pixels and a known stacking order. Clip lists are compared by area and by sample points,
 * which leaves the way a region is split into rectangles open. The surface test writes pixels by
 * screen position under a lock, unlocks, then captures the windows to see which pixels each one
 * received.
 */
#include "ui/DirectDraw.h"
#include "ui/Headless.h"
#include "ui/Message.h"
#include "ui/Paint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The static initialiser registers the class on the first call and later calls reuse the result,
// since registering the same name twice would fail. The white background is what the pixel checks
// read as 0xFFFFFF.
const char* PlainClass() {
  static bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "DirectDrawTestWindow";
    return RegisterClass(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return "DirectDrawTestWindow";
}

// Handles what is already queued and returns when the queue is empty, so it does not block as a
// GetMessage loop would.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// Destroys the window on scope exit, also when a failed ASSERT returns early. A window left behind
// would still cover others in later tests. IsWindow lets a test destroy its window itself first.
struct WindowGuard {
  HWND hwnd;
  ~WindowGuard() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
};

// Holds the one reference that a create call writes through &ref.p. A failed create leaves p null
// and nothing is released. Members of a scope go in reverse order, so a surface declared after its
// IDirectDraw is released before it.
template <typename T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
};

HWND Popup(int x, int y, int cx, int cy) {
  HWND hwnd = CreateWindowEx(WS_EX_TOPMOST, PlainClass(), "", WS_POPUP | WS_VISIBLE, x, y, cx, cy, nullptr, nullptr,
                             nullptr, nullptr);
  Pump();
  return hwnd;
}

// Asks twice: with a null block the call only reports the bytes needed, then the same call fills a
// block of that size. The rectangles follow the header in Buffer, and nCount says how many there
// are. A null clip takes the whole visible region.
std::vector<RECT> ClipList(IDirectDrawClipper* clipper, RECT* clip = nullptr) {
  DWORD size = 0;
  EXPECT_EQ(clipper->GetClipList(clip, nullptr, &size), DD_OK);
  std::vector<BYTE> block(size);
  auto* data = reinterpret_cast<RGNDATA*>(block.data());
  EXPECT_EQ(clipper->GetClipList(clip, data, &size), DD_OK);
  const RECT* r = reinterpret_cast<const RECT*>(data->Buffer);
  return std::vector<RECT>(r, r + data->rdh.nCount);
}

// A plain sum, so it equals the covered area only while the rectangles do not overlap, as in a
// region's list.
long Area(const std::vector<RECT>& rects) {
  long a = 0;
  for (const RECT& r : rects) a += long(r.right - r.left) * long(r.bottom - r.top);
  return a;
}

// Right and bottom edges are outside, so a point on the border of two neighbouring rectangles
// belongs to one of them.
bool Covers(const std::vector<RECT>& rects, POINT pt) {
  for (const RECT& r : rects)
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return true;
  return false;
}

}  // namespace

TEST(DirectDrawTest, EveryMonitorIsEnumeratedWithItsOwnDescriptionAndCanBeOpened) {
  setenv("QOR_HEADLESS_MONITORS", "800x600,640x480", 1);
  qor::display::SetBackend(nullptr);
  struct Seen {
    bool nullGuid;
    GUID guid;
    std::string description;
  };
  std::vector<Seen> seen;
  ASSERT_EQ(DirectDrawEnumerate(
                [](GUID* guid, LPSTR description, LPSTR, LPVOID context) -> BOOL {
                  // The GUID and the description are copied here, so the checks after the
                  // enumeration do not lean on pointers passed to the callback.
                  static_cast<std::vector<Seen>*>(context)->push_back(
                      Seen{guid == nullptr, guid ? *guid : GUID{}, description});
                  // TRUE asks for the next monitor; FALSE would end the enumeration after the
                  // first.
                  return TRUE;
                },
                &seen),
            DD_OK);
  // Comes before the ASSERT, which may return early and would leave the variable set for later
  // tests.
  unsetenv("QOR_HEADLESS_MONITORS");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].nullGuid) << "the primary comes first, without a GUID";
  EXPECT_FALSE(seen[1].nullGuid);
  EXPECT_NE(seen[0].description, seen[1].description);
  for (Seen& s : seen) {
    Ref<IDirectDraw> dd;
    EXPECT_EQ(DirectDrawCreate(s.nullGuid ? nullptr : &s.guid, &dd.p, nullptr), DD_OK) << s.description;
    EXPECT_NE(dd.p, nullptr);
  }
  // Matches neither monitor. The out pointer has to stay null as well, or Ref would release
  // something that was not made.
  GUID bogus{99, 0, 0, {}};
  Ref<IDirectDraw> none;
  EXPECT_EQ(DirectDrawCreate(&bogus, &none.p, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(none.p, nullptr);

  // A surface made for the two-monitor desktop is lost once the desktop changes.
  setenv("QOR_HEADLESS_MONITORS", "800x600,640x480", 1);
  qor::display::SetBackend(nullptr);
  Ref<IDirectDraw> dd;
  ASSERT_EQ(DirectDrawCreate(nullptr, &dd.p, nullptr), DD_OK);
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
  Ref<IDirectDrawSurface> surface;
  ASSERT_EQ(dd.p->CreateSurface(&desc, &surface.p, nullptr), DD_OK);
  unsetenv("QOR_HEADLESS_MONITORS");
  qor::display::SetBackend(nullptr);
  DDSURFACEDESC locked{};
  locked.dwSize = sizeof locked;
  EXPECT_EQ(surface.p->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr), DDERR_SURFACELOST);
}

TEST(DirectDrawTest, ClipListHoldsOnlyWhatIsVisibleOfTheWindow) {
  HWND below = Popup(100, 100, 200, 100);
  WindowGuard g1{below};
  Ref<IDirectDrawClipper> clipper;
  ASSERT_EQ(DirectDrawCreateClipper(0, &clipper.p, nullptr), DD_OK);
  DWORD size = 0;
  EXPECT_EQ(clipper.p->GetClipList(nullptr, nullptr, &size), DDERR_NOCLIPLIST) << "no window bound yet";
  ASSERT_EQ(clipper.p->SetHWnd(0, below), DD_OK);
  auto whole = ClipList(clipper.p);
  ASSERT_EQ(whole.size(), 1u);
  // The window is at (100,100) and 200 by 100, so its bottom is 200: the list is in screen
  // coordinates, not client ones.
  EXPECT_EQ(whole[0].left, 100);
  EXPECT_EQ(whole[0].bottom, 200);

  // A window above covers the middle: the list is the pieces around it.
  HWND above = Popup(150, 120, 50, 50);
  WindowGuard g2{above};
  auto pieces = ClipList(clipper.p);
  EXPECT_GT(pieces.size(), 1u);
  // 20000 less the covered 2500 leaves 17500. The upper window lies wholly inside the lower one,
  // so all of its area is taken off.
  EXPECT_EQ(Area(pieces), 200L * 100L - 50L * 50L);
  EXPECT_FALSE(Covers(pieces, POINT{160, 130}));
  EXPECT_TRUE(Covers(pieces, POINT{120, 130}));
  EXPECT_TRUE(Covers(pieces, POINT{250, 190}));

  // Cut to a destination rectangle.
  RECT dest{90, 90, 160, 125};
  auto cut = ClipList(clipper.p, &dest);
  // The destination meets the window in 100..160 by 100..125, which is 60 by 25. The upper window
  // starts at (150,120) and takes 10 by 5 of that, so 1500 - 50 = 1450 remain.
  EXPECT_EQ(Area(cut), 60L * 25L - 10L * 5L);

  // A block too small for the list is refused and told the size needed.
  DWORD needed = 0;
  clipper.p->GetClipList(nullptr, nullptr, &needed);
  // Room for the header alone, without a single rectangle.
  std::vector<BYTE> small(sizeof(RGNDATAHEADER));
  DWORD smallSize = DWORD(small.size());
  EXPECT_EQ(clipper.p->GetClipList(nullptr, reinterpret_cast<RGNDATA*>(small.data()), &smallSize),
            DDERR_REGIONTOOSMALL);
  EXPECT_EQ(smallSize, needed);
}

TEST(DirectDrawTest, WhatIsWrittenIntoThePrimarySurfaceReachesTheWindowsUnderIt) {
  HWND below = Popup(100, 100, 200, 100);
  WindowGuard g1{below};
  HWND above = Popup(150, 120, 50, 50);
  WindowGuard g2{above};
  Ref<IDirectDraw> dd;
  ASSERT_EQ(DirectDrawCreate(nullptr, &dd.p, nullptr), DD_OK);
  ASSERT_EQ(dd.p->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
  Ref<IDirectDrawSurface> surface;
  ASSERT_EQ(dd.p->CreateSurface(&desc, &surface.p, nullptr), DD_OK);

  DDSURFACEDESC locked{};
  locked.dwSize = sizeof locked;
  ASSERT_EQ(surface.p->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr), DD_OK);
  RECT screen;
  GetWindowRect(GetDesktopWindow(), &screen);
  EXPECT_EQ(LONG(locked.dwWidth), screen.right - screen.left);
  EXPECT_EQ(LONG(locked.dwHeight), screen.bottom - screen.top);
  EXPECT_EQ(locked.ddpfPixelFormat.dwRGBBitCount, 32u);
  // The pitch is in bytes and may exceed the visible width, so rows have to be stepped by lPitch.
  ASSERT_GE(locked.lPitch, LONG(locked.dwWidth * 4));

  // Locking again on the thread that holds the lock is turned away, also
  // when asked to wait (it would wait for itself).
  DDSURFACEDESC again{};
  again.dwSize = sizeof again;
  EXPECT_EQ(surface.p->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);

  // The surface is locked: another thread that does not wait is turned away.
  std::thread([&] {
    DDSURFACEDESC other{};
    other.dwSize = sizeof other;
    EXPECT_EQ(surface.p->Lock(nullptr, &other, DDLOCK_WRITEONLY, nullptr), DDERR_SURFACEBUSY);
  }).join();

  // A green band across both windows, the desktop around them included.
  auto* bits = static_cast<BYTE*>(locked.lpSurface);
  // Rows 130 to 139 are rows 30 to 39 of the lower window and 10 to 19 of the upper one. Columns
  // 50 to 349 reach 50 pixels past the lower window on both sides.
  for (int y = 130; y < 140; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bits + size_t(y) * size_t(locked.lPitch));
    for (int x = 50; x < 350; ++x) row[x] = 0x00FF00;
  }
  ASSERT_EQ(surface.p->Unlock(nullptr), DD_OK);
  EXPECT_EQ(surface.p->Unlock(nullptr), DDERR_NOTLOCKED);

  // Captured after Unlock, with window coordinates: (10,35) in the lower window is (110,135) on
  // the screen, and (60,35) is (160,135), which lies under the upper window.
  auto lower = qor::ui::CaptureWindow(below);
  auto upper = qor::ui::CaptureWindow(above);
  EXPECT_EQ(lower.At(10, 35), 0x00FF00u) << "uncovered part of the lower window";
  EXPECT_EQ(lower.At(150, 35), 0x00FF00u);
  EXPECT_EQ(lower.At(60, 35), 0xFFFFFFu) << "the covered part keeps its pixels";
  EXPECT_EQ(lower.At(10, 50), 0xFFFFFFu) << "unwritten rows keep their pixels";
  EXPECT_EQ(upper.At(10, 15), 0x00FF00u) << "the covering window gets its share";
  auto desktop = qor::ui::CaptureDesktop();
  EXPECT_EQ(desktop.At(160, 135), 0x00FF00u);
  EXPECT_NE(desktop.At(60, 135), 0x00FF00u) << "nothing lands on the bare desktop";
}
