/*
 * Tests the display layer without an X server: the slot holding the current back end, the monitor
 * list parser, layer composition, PNG reading and writing, and the headless back end. The slot is
 * shared by the whole process, so the test that replaces the back end resets it with null at the
 * end, and the headless test at the bottom relies on finding the headless one there. The parser,
 * composition and PNG tests work on local data, with temporary files for the PNG ones.
 */
#include "display/Backend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace qor::display;

namespace {

// Compares field by field, as RECT is a plain struct without an equality operator.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The process id keeps test runs going on at the same time from overwriting each other's files.
std::string TempPath(const char* name) { return "/tmp/qor_display_" + std::to_string(getpid()) + "_" + name; }

}  // namespace

// A back end whose own thread, as an event thread does, asks for the
// current back end while this one is being replaced, and is joined then.
class AskingBackend final : public Backend {
 public:
  // The join makes destruction wait for the CurrentBackend call. If SetBackend destroyed the old
  // back end while holding a lock which that call needs, neither thread could go on.
  ~AskingBackend() override {
    std::thread asker([] { (void)CurrentBackend().Name(); });
    asker.join();
  }
  const char* Name() const override { return "asking"; }
  std::vector<Monitor> Monitors() const override { return {}; }
  void Present(const std::vector<Layer>&) override {}
  Image Desktop() const override { return {}; }
  POINT CursorPos() const override { return {}; }
  void SetCursorPos(POINT) override {}
  void SetCursorShape(uintptr_t, const CursorImage*) override {}
  void SetCursorVisible(bool) override {}
  void PumpInput() override {}
};

// The second SetBackend destroys the AskingBackend, so a deadlock would show as a hang there, not
// as a failed expectation.
TEST(BackendSlotTest, AReplacedBackEndsThreadMayAskForTheCurrentOne) {
  SetBackend(std::make_unique<AskingBackend>());
  SetBackend(MakeHeadlessBackend());
  EXPECT_STREQ(CurrentBackend().Name(), "headless");
  // Drops the explicit back end; later tests in the same process still expect CurrentBackend to
  // give a headless one.
  SetBackend(nullptr);
}

// An entry without a position goes to the right of the one before it, so the second 800x600 starts
// at x = 800. With a position, right and bottom are origin plus size: 640x480@-640,100 ends at 0
// and 580.
TEST(MonitorListTest, ParsesSizesAndPositions) {
  struct Case {
    const char* text;
    std::vector<RECT> expected;
  } cases[] = {
      {"1280x1024", {{0, 0, 1280, 1024}}},
      {"1280x1024,1024x768@1280,0", {{0, 0, 1280, 1024}, {1280, 0, 2304, 768}}},
      {"800x600,800x600", {{0, 0, 800, 600}, {800, 0, 1600, 600}}},
      {"1024x768,640x480@-640,100", {{0, 0, 1024, 768}, {-640, 100, 0, 580}}},
  };
  for (const Case& c : cases) {
    std::vector<Monitor> monitors;
    std::string error;
    ASSERT_TRUE(ParseMonitorList(c.text, monitors, error)) << c.text << ": " << error;
    ASSERT_EQ(monitors.size(), c.expected.size()) << c.text;
    for (size_t i = 0; i < monitors.size(); ++i) {
      EXPECT_TRUE(SameRect(monitors[i].rcMonitor, c.expected[i])) << c.text << " monitor " << i;
      // The first entry is primary by its place in the list, even when another monitor lies to its
      // left.
      EXPECT_EQ(monitors[i].primary, i == 0);
    }
    EXPECT_EQ(monitors[0].device, "\\\\.\\DISPLAY1");
  }
}

TEST(MonitorListTest, RejectsMalformedText) {
  for (const char* text : {"", "1280", "1280x", "x1024", "1280x1024@5", "1280x1024,", "1280x1024;800x600", "0x0",
                           "100000x10", "1280x1024@1,2x"}) {
    // Starts with one monitor in the output, so the size check below can tell a parser that clears
    // or appends before it fails.
    std::vector<Monitor> monitors{Monitor{}};
    std::string error;
    EXPECT_FALSE(ParseMonitorList(text, monitors, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(monitors.size(), 1u) << "output left alone for " << text;
  }
}

TEST(ComposeTest, LaterLayersCoverEarlierOnesAndAreClippedToTheDesktop) {
  // Two 4x4 layers; the upper one overlaps the lower and hangs off the desktop.
  std::vector<uint32_t> red(16, 0xFF0000), blue(16, 0x0000FF);
  auto layer = [](RECT r, std::vector<uint32_t>& px) {
    Layer l;
    l.rect = r;
    // The pixels are captured by reference, so red and blue must outlive Compose. The stride of 16
    // bytes is four pixels of four bytes.
    l.read = [&px](const Layer::PixelSink& sink) { sink(reinterpret_cast<const uint8_t*>(px.data()), 16); };
    return l;
  };
  std::vector<Layer> layers{layer({1, 1, 5, 5}, red), layer({3, 3, 7, 7}, blue)};
  // Right and bottom edges are exclusive: red covers 1 to 4 on both axes, and blue 3 to 6, cut to
  // 3 to 5 by the 6x6 desktop. At (3,3) both are present and the later layer wins; (0,5) lies in
  // neither and keeps the background.
  Image image = Compose(layers, RECT{0, 0, 6, 6}, 0x123456);
  ASSERT_EQ(image.width, 6);
  ASSERT_EQ(image.height, 6);
  EXPECT_EQ(image.At(0, 0), 0x123456u);
  EXPECT_EQ(image.At(1, 1), 0xFF0000u);
  EXPECT_EQ(image.At(2, 4), 0xFF0000u);
  EXPECT_EQ(image.At(3, 3), 0x0000FFu);
  EXPECT_EQ(image.At(5, 5), 0x0000FFu);
  EXPECT_EQ(image.At(0, 5), 0x123456u);
}

TEST(PngTest, RoundTripKeepsEveryPixel) {
  Image image(7, 3);
  // Each channel stays within a byte and the top byte stays zero: the last pixel, (6,2), is
  // 0xDEB608.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) image.At(x, y) = uint32_t(x * 37) << 16 | uint32_t(y * 91) << 8 | uint32_t(x + y);
  const std::string path = TempPath("roundtrip.png");
  std::string error;
  ASSERT_TRUE(WritePng(image, path, &error)) << error;
  Image back;
  ASSERT_TRUE(ReadPng(path, back, &error)) << error;
  std::remove(path.c_str());
  ASSERT_EQ(back.width, 7);
  ASSERT_EQ(back.height, 3);
  EXPECT_EQ(back.pixels, image.pixels);
}

// Goes through a missing file, a wrong signature, truncated data and two failing writes. The same
// image is passed to each read, so its zero width at the end covers all three failures.
TEST(PngTest, BrokenFilesGiveErrors) {
  const std::string path = TempPath("broken.png");
  Image image;
  std::string error;
  EXPECT_FALSE(ReadPng(path + ".missing", image, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);

  {
    std::ofstream out(path, std::ios::binary);
    out << "not a png at all";
  }
  EXPECT_FALSE(ReadPng(path, image, &error));
  EXPECT_NE(error.find("not a PNG"), std::string::npos);

  // A valid file cut short in its image data.
  Image big(64, 64, 0x445566);
  for (int i = 0; i < 64; ++i) big.At(i, i) = 0xFFFFFF;
  ASSERT_TRUE(WritePng(big, path));
  truncate(path.c_str(), 60);
  EXPECT_FALSE(ReadPng(path, image, &error));
  EXPECT_EQ(image.width, 0) << "nothing handed out from a damaged file";
  std::remove(path.c_str());

  // An empty image is refused even though the path is writable.
  EXPECT_FALSE(WritePng(Image(), path, &error));
  EXPECT_FALSE(WritePng(big, "/nonexistent-folder/x.png", &error));
}

TEST(HeadlessBackendTest, DefaultsToOneMonitorAndKeepsTheCursorOnTheDesktop) {
  // The test runs without QOR_HEADLESS_MONITORS, or with whatever the caller set.
  Backend& backend = CurrentBackend();
  EXPECT_STREQ(backend.Name(), "headless");
  auto monitors = backend.Monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_TRUE(monitors[0].primary);
  // Expectations come from the reported monitors, not fixed sizes, so they hold for whatever
  // layout is configured.
  RECT v = VirtualScreen(monitors);
  // Aims beyond the top right corner. The right edge is exclusive, so x is clamped to right - 1,
  // while y is clamped to top itself.
  backend.SetCursorPos(POINT{v.right + 100, v.top - 100});
  POINT pt = backend.CursorPos();
  EXPECT_EQ(pt.x, v.right - 1);
  EXPECT_EQ(pt.y, v.top);
  Image desktop = backend.Desktop();
  EXPECT_EQ(desktop.width, v.right - v.left);
  EXPECT_EQ(desktop.height, v.bottom - v.top);
}
