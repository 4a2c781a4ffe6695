// The stand-in print server: its configuration, the bitmaps it takes, its
// jobs and lists, the PDF and PNG pages it writes, and the program started
// on demand for a client that drives it by dispatch id.
#include "PrintSinkJobs.h"

#include "../../platform/desktop/tests/BusFixture.h"
#include "framework/OleDispatch.h"
#include "kernel/Process.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace printsink;
namespace fs = std::filesystem;

// A fresh folder under the test program's own temporary folder.
fs::path NewFolder(const std::string& name) {
  const fs::path folder = fs::path(qor::test::BusTempFolder()) / name;
  // Files left by an earlier run could otherwise satisfy or upset the checks for existence and
  // page counts.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Both helpers write the low byte first, whatever the machine's own byte order: Put16 of 24 stores
// 0x18, 0x00. The string must already be long enough.
void Put16(std::string& s, size_t at, uint32_t v) { s[at] = char(v & 0xFF), s[at + 1] = char((v >> 8) & 0xFF); }
void Put32(std::string& s, size_t at, uint32_t v) {
  // A negative height arrives as its two's complement: -2 becomes 0xFFFFFFFE and is stored as FE
  // FF FF FF.
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// The defaults describe a good file, and each test case changes what it needs. Cases are written
// as brace lists, so the order of the fields matters.
struct BmpShape {
  int width = 4;
  int height = 3;  // negative: rows from the top
  int bits = 24;
  uint32_t compression = 0;
  int sizeChange = 0;  // bytes added to (or cut from) the file, the header's size kept in step
  bool headerSizeLies = false;
};

// A BMP of one colour (blue, green, red) whose top-left pixel is white.
std::string MakeBmp(const BmpShape& shape, uint8_t b, uint8_t g, uint8_t r) {
  // Rows are padded to a multiple of four bytes: width 2 needs 6 bytes and takes 8, width 5 needs
  // 15 and takes 16. Pixels are laid out as three bytes each even when the header claims 32 bits.
  const size_t rows = size_t(std::abs(shape.height)), stride = (size_t(shape.width) * 3 + 3) / 4 * 4;
  // The headers take 54 bytes, 14 for the file and 40 for the picture; the default shape gives 54
  // + 3 * 12 = 90 bytes. Header fields not set below stay zero.
  std::string s(54 + stride * rows, '\0');
  s[0] = 'B', s[1] = 'M';
  Put32(s, 10, 54);
  Put32(s, 14, 40);
  Put32(s, 18, uint32_t(shape.width));
  Put32(s, 22, uint32_t(shape.height));
  Put16(s, 26, 1);
  Put16(s, 28, uint32_t(shape.bits));
  Put32(s, 30, shape.compression);
  for (size_t y = 0; y < rows; ++y)
    for (size_t x = 0; x < size_t(shape.width); ++x) {
      const size_t at = 54 + y * stride + x * 3;
      s[at] = char(b), s[at + 1] = char(g), s[at + 2] = char(r);
    }
  // With a positive height the bottom row comes first in the file, so the top one is the last: for
  // three rows it starts at 54 + 2 * 12 = 78.
  const size_t topRow = shape.height > 0 ? rows - 1 : 0;
  s.replace(54 + topRow * stride, 3, "\xFF\xFF\xFF");
  if (shape.sizeChange > 0) s.append(size_t(shape.sizeChange), '\0');
  if (shape.sizeChange < 0) s.resize(s.size() - size_t(-shape.sizeChange));
  // Written after the size change, so a file cut from 90 to 85 bytes says 85 and has to be refused
  // for its missing pixels, not for a wrong size field. Only headerSizeLies makes the two differ.
  Put32(s, 2, uint32_t(s.size()) + (shape.headerSizeLies ? 2 : 0));
  return s;
}

std::string WriteFile(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream all;
  all << file.rdbuf();
  return all.str();
}

// Page objects of a PDF ("/Type /Page", not "/Type /Pages").
int PdfPages(const fs::path& path) {
  const std::string pdf = ReadText(path);
  int pages = 0;
  // The search text is also the start of "/Type /Pages", so each hit is compared over 12
  // characters and the page tree's own entry adds 0.
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    pages += pdf.compare(at, 12, "/Type /Pages") != 0;
  return pages;
}

TEST(PrintSinkConfig, PrinterLinesKeepTheirTextsAndBadLinesAreSkipped) {
  // The doubled backslash puts a backslash and a t into the text, which the parser has to turn
  // into a tab. Fields are parted by bars, so names may contain blanks.
  const Config config = ParseConfig(
      "# printers\n"
      "printer 1 | Laser A | 1, 2\\t4 | 8.5 | 11 | 300 | 0xFFFFFF | banner flag\n"
      "printer 0 | Skipped | 1 | 8.5 | 11 | 300 | 0\n"
      "printer 3 | Film | | nan | -1 | 150 | 255 | held\n"
      "printer x | Broken | 1 | 1 | 1 | 1 | 1\n"
      "printer 4 | Too few | 1 | 1\n"
      "fail CreateJob\n"
      "fail dispid 17\n"
      "fail dispid\n"
      "nonsense\n");
  // The lines with ids 1, 0 and 3 remain; the id that is no number and the line with too few
  // fields are dropped.
  ASSERT_EQ(config.printers.size(), 3u);
  const Printer& laser = config.printers[0];
  EXPECT_EQ(laser.name, "Laser A");
  EXPECT_EQ(laser.formats, "1, 2\t4");
  EXPECT_FLOAT_EQ(laser.paperWidth, 8.5f);
  EXPECT_EQ(laser.colour, 0xFFFFFF);
  EXPECT_TRUE(laser.banner && laser.flag && !laser.held);
  const Printer& film = config.printers[2];
  EXPECT_EQ(film.formats, "");
  EXPECT_TRUE(std::isnan(film.paperWidth));  // passed on for the client to judge
  EXPECT_FLOAT_EQ(film.paperHeight, -1.0f);
  EXPECT_TRUE(film.held && !film.banner);
  // An id of 0 is kept as an entry, although its name in the text is "Skipped".
  EXPECT_EQ(config.printers[1].id, 0);
  EXPECT_TRUE(config.failCreate);
  EXPECT_FALSE(config.failSubmit);
  // The second dispid line has no number and must add nothing.
  EXPECT_EQ(config.failDispids, (std::vector<long>{17}));
}

TEST(PrintSinkBitmap, OnlyWholeUncompressed24BitBmpsAreRead) {
  const fs::path folder = NewFolder("bitmaps");
  struct Case {
    const char* name;
    BmpShape shape;
    bool good;
  } cases[] = {
      {"bottom-up", {}, true},
      {"top-down", {5, -2}, true},
      {"row padding", {2, 1}, true},
      {"32-bit", {4, 3, 32}, false},
      {"compressed", {4, 3, 24, 1}, false},
      {"truncated", {4, 3, 24, 0, -5}, false},
      {"longer than its pixels", {4, 3, 24, 0, 8}, false},
      {"header size lies", {4, 3, 24, 0, 0, true}, false},
      {"no width", {0, 3}, false},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all cases share the same checks.
    SCOPED_TRACE(c.name);
    const std::string path = WriteFile(folder / (std::string(c.name) + ".bmp"), MakeBmp(c.shape, 10, 20, 30));
    Bitmap bitmap;
    std::string error;
    // An ASSERT, because the checks below read pixels that exist only if the result was the
    // expected one.
    ASSERT_EQ(ReadBitmap(path, &bitmap, &error), c.good) << error;
    if (!c.good) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(bitmap.width, c.shape.width);
    // A top-down file has a negative height in its header, but the bitmap reports the plain number
    // of rows: -2 becomes 2.
    EXPECT_EQ(bitmap.height, std::abs(c.shape.height));
    // The white pixel is the first; the last is the colour.
    EXPECT_EQ(bitmap.bgr[0], 0xFF);
    // Together with the white first pixel this shows that rows come out top first and without
    // padding. For width 2 the file's row is FF FF FF 0A 14 1E 00 00; with the padding kept, the
    // last three bytes would be 1E 00 00.
    EXPECT_EQ(std::vector<uint8_t>(bitmap.bgr.end() - 3, bitmap.bgr.end()), (std::vector<uint8_t>{10, 20, 30}));
  }
  Bitmap bitmap;
  std::string error;
  // The text is 32 bytes long, shorter than the 54 bytes of headers.
  EXPECT_FALSE(ReadBitmap(WriteFile(folder / "text.bmp", "hello, this is no picture at all"), &bitmap, &error));
  EXPECT_FALSE(ReadBitmap((folder / "missing.bmp").string(), &bitmap, &error));
}

// Positions 0, 1 and 2 mean ids 1, 3 and 4, and the tests rely on this. The text must end with a
// line break because some tests append further lines.
const char* kPrinters =
    "printer 1 | Laser A | 1 2 4 | 8.5 | 11 | 300 | 0xFFFFFF\n"
    "printer 0 | Gone | 1 | 8.5 | 11 | 300 | 0\n"
    "printer 3 | Film B | 1 | 8 | 10 | 150 | 0x0000FF | banner\n"
    "printer 4 | Held C | 1 | 8.5 | 11 | 300 | 0 | held\n";

TEST(PrintSinkJobs, PositionsSkipIdZeroAndBitmapsAreTakenWhetherGoodOrNot) {
  const fs::path in = NewFolder("jobs-in"), out = NewFolder("jobs-out");
  Server server(ParseConfig(kPrinters), out.string());
  // The count and PrinterId's index include the entry with id 0, whereas CreateJob's position
  // passes over it. Hence there are 4 printers, yet position 3 is already past the end.
  EXPECT_EQ(server.PrinterCount(), 4);
  EXPECT_EQ(server.PrinterId(1), 0);
  EXPECT_EQ(server.PrinterName(3), "Film B");
  EXPECT_EQ(server.PrinterName(0), "");
  EXPECT_EQ(server.CreateJob(3, 1, 0, 1, "past the end", "u", false, 0), 0);

  // Position 1 is the printer whose id is 3.
  const long printed = server.CreateJob(1, 1, 0, 1, "two pages", "anna", false, 0);
  const std::string good1 = WriteFile(in / "p1.bmp", MakeBmp({}, 0, 0, 255));
  const std::string good2 = WriteFile(in / "p2.bmp", MakeBmp({}, 0, 255, 0));
  const std::string disc = WriteFile(in / "image.dcm", "DICM");
  EXPECT_TRUE(server.AddFile(printed, 5, good1, "IsBitmap "));
  EXPECT_TRUE(server.AddFile(printed, 5, good2, "IsBitmap "));
  EXPECT_TRUE(server.AddFile(printed, 5, disc, "Window=400.000000 Level=40.000000 "));
  EXPECT_EQ(server.SubmitJob(printed), 0);
  EXPECT_FALSE(fs::exists(good1) || fs::exists(good2));
  EXPECT_TRUE(fs::exists(disc));  // only read
  // Read without waiting, so the job must be finished by the time SubmitJob returns.
  EXPECT_EQ(server.JobStatus(printed), kDone);
  EXPECT_EQ(server.AddFile(printed, 5, disc, ""), false);  // submitted jobs take no files
  EXPECT_EQ(server.SubmitJob(printed), 1);

  const long broken = server.CreateJob(0, 1, 0, 1, "broken", "anna", false, 0);
  const std::string bad = WriteFile(in / "bad.bmp", MakeBmp({4, 3, 32}, 0, 0, 0));
  const std::string good3 = WriteFile(in / "p3.bmp", MakeBmp({}, 0, 0, 0));
  server.AddFile(broken, 5, good3, "IsBitmap ");
  // The good bitmap goes first, so the checks below show that a failing job still removes both
  // files and leaves no PDF, not even of the page that could be read.
  server.AddFile(broken, 5, bad, "IsBitmap ");
  EXPECT_NE(server.SubmitJob(broken), 0);
  EXPECT_EQ(server.JobStatus(broken), kFailed);
  EXPECT_NE(server.JobStatusText(broken).find("bad.bmp"), std::string::npos);
  EXPECT_FALSE(fs::exists(bad) || fs::exists(good3));
  EXPECT_FALSE(fs::exists(out / ("job" + std::to_string(broken) + ".pdf")));

  const long unreadable = server.CreateJob(0, 1, 0, 1, "lost", "anna", false, 0);
  // A file not marked as a bitmap is not printed, but it must be readable or the whole job fails.
  server.AddFile(unreadable, 5, (in / "missing.dcm").string(), "");
  EXPECT_NE(server.SubmitJob(unreadable), 0);
  EXPECT_EQ(server.JobStatus(unreadable), kFailed);

  const long held = server.CreateJob(2, 1, 0, 1, "held", "ben", false, 0);
  const std::string heldBitmap = WriteFile(in / "h.bmp", MakeBmp({}, 0, 0, 0));
  server.AddFile(held, 5, heldBitmap, "IsBitmap ");
  EXPECT_EQ(server.SubmitJob(held), 0);
  EXPECT_FALSE(fs::exists(heldBitmap));
  // The held printer accepts the job and takes its bitmap but leaves it queued, which is what
  // allows the cancel further down.
  EXPECT_EQ(server.JobStatus(held), kQueued);

  // Each position lists its own jobs, at most as many as asked for.
  const long list0 = server.GetJobList(0, 100), list1 = server.GetJobList(1, 100), list2 = server.GetJobList(2, 100);
  // Both jobs at position 0 failed, so this also shows that failed jobs stay listed.
  EXPECT_EQ(server.GetJobListCount(list0), 2);
  EXPECT_EQ(server.GetJobListCount(list1), 1);
  EXPECT_EQ(server.GetJobListItem(list1, 0), printed);
  EXPECT_EQ(server.GetJobListItem(list1, 1), 0);
  EXPECT_EQ(server.GetJobListCount(server.GetJobList(0, 1)), 1);
  EXPECT_EQ(server.GetJobListItem(list2, 0), held);
  // The image file that was only read counts along with the two bitmaps.
  EXPECT_EQ(server.JobImageCount(printed), 3);
  EXPECT_EQ(server.JobSubmittedBy(printed), "anna");
  EXPECT_GT(server.JobSubmitTime(printed), 0);
  EXPECT_EQ(server.JobSubmitTime(9999), -1);

  // Only open jobs are cancelled.
  EXPECT_EQ(server.CancelJob(held), 0);
  EXPECT_EQ(server.JobStatus(held), kCancelled);
  EXPECT_NE(server.CancelJob(printed), 0);
  EXPECT_EQ(server.JobStatus(printed), kDone);

  const std::string manifest = ReadText(out / "manifest.txt");
  // The record shows the position as the client passed it, then the printer it was resolved to,
  // here position 1 and "Film B".
  EXPECT_NE(manifest.find("CreateJob(1, 1, 0, 1, \"two pages\", \"anna\") printer \"Film B\" -> " +
                          std::to_string(printed)),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("listed \"" + disc + "\""), std::string::npos);
  // Each call must leave exactly one line, so a line break inside an entry or an unrecorded call
  // breaks the equality.
  EXPECT_EQ(long(std::count(manifest.begin(), manifest.end(), '\n')), server.CallCount());
}

TEST(PrintSinkJobs, InjectedFailuresAnswerAsConfigured) {
  const fs::path in = NewFolder("fail-in");
  Server refusing(ParseConfig(std::string(kPrinters) + "fail CreateJob\nfail dispid 17\n"), "");
  EXPECT_EQ(refusing.CreateJob(0, 1, 0, 1, "j", "u", false, 0), 0);
  EXPECT_EQ(refusing.CreateJob(1, 1, 0, 1, "j", "u", true, 7), 0);
  // Failure by dispatch id depends on the number: 17 is configured and 18 is not.
  EXPECT_TRUE(refusing.Fails(17, "GetJobDescription"));
  EXPECT_FALSE(refusing.Fails(18, "GetJobStatus"));

  // A second server is needed because the first refuses to create the job that this part submits.
  Server notSubmitting(ParseConfig(std::string(kPrinters) + "fail SubmitJob\n"), "");
  const long job = notSubmitting.CreateJob(0, 1, 0, 1, "j", "u", false, 0);
  const std::string bitmap = WriteFile(in / "b.bmp", MakeBmp({}, 0, 0, 0));
  notSubmitting.AddFile(job, 5, bitmap, "IsBitmap ");
  EXPECT_EQ(notSubmitting.SubmitJob(job), 1);
  EXPECT_FALSE(fs::exists(bitmap));  // given to the server all the same
  // A refused job does not appear in its printer's list.
  EXPECT_EQ(notSubmitting.GetJobListCount(notSubmitting.GetJobList(0, 100)), 0);
}

// The zero defaults stand for a page that could not be loaded, so a missing file fails the size
// checks instead of ending the program.
struct Png {
  int width = 0, height = 0;
  uint32_t centre = 0, corner = 0;  // 0x00RRGGBB
};

Png ReadPng(const fs::path& path) {
  Png png;
  // Cairo returns a surface object even on failure; its status tells whether there are pixels, and
  // it has to be destroyed in both cases.
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    png.width = cairo_image_surface_get_width(s);
    png.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Rows are stride bytes apart, which may be more than width * 4. The mask drops the top byte
    // of the pixel, so 0xFFC80000 reads as 0xC80000.
    auto at = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF; };
    png.centre = at(png.width / 2, png.height / 2);
    png.corner = at(1, 1);
  }
  cairo_surface_destroy(s);
  return png;
}

TEST(PrintSinkOutput, PagesHoldTheBitmapsOnThePaperAndABannerJobStartsWithItsPage) {
  const fs::path in = NewFolder("out-in"), out = NewFolder("out-out");
  Server server(ParseConfig(kPrinters), out.string());
  // File names carry the job id and a running number, so two jobs never write to the same bitmap.
  // The answer is that of SubmitJob.
  auto submit = [&](long job, int bitmaps, uint8_t red) {
    for (int i = 0; i < bitmaps; ++i)
      server.AddFile(job, 5, WriteFile(in / ("b" + std::to_string(job) + "_" + std::to_string(i) + ".bmp"),
                                       MakeBmp({40, 60}, 0, 0, red)),
                     "IsBitmap ");
    return server.SubmitJob(job);
  };
  const long single = server.CreateJob(0, 1, 0, 1, "single", "anna", false, 0);
  ASSERT_EQ(submit(single, 2, 200), 0);
  const long banner = server.CreateJob(1, 4, 0, 1, "with banner", "anna", true, 42);
  ASSERT_EQ(submit(banner, 5, 100), 0);

  const std::string a = "job" + std::to_string(single), b = "job" + std::to_string(banner);
  EXPECT_EQ(PdfPages(out / (a + ".pdf")), 2);
  // Five bitmaps at four to a page need two pages, and the banner adds one.
  EXPECT_EQ(PdfPages(out / (b + ".pdf")), 3);  // the banner, 4 images, 1 image
  // There is one PNG per PDF page, so the first number past the end must not exist.
  EXPECT_FALSE(fs::exists(out / (a + "_page3.png")));
  EXPECT_FALSE(fs::exists(out / (b + "_page4.png")));

  // Letter paper in white at one pixel a point; the bitmap in the middle.
  const Png first = ReadPng(out / (a + "_page1.png"));
  // A point is 1/72 inch: 8.5 * 72 = 612 and 11 * 72 = 792.
  EXPECT_EQ(first.width, 612);
  EXPECT_EQ(first.height, 792);
  EXPECT_EQ(first.corner, 0xFFFFFFu);
  // The bitmaps were made with red 200, which is 0xC8.
  EXPECT_EQ(first.centre, 0xC80000u);
  // 8 x 10 inch film, paper colour red (0x00BBGGRR 0x0000FF).
  const Png bannerPage = ReadPng(out / (b + "_page1.png"));
  EXPECT_EQ(bannerPage.width, 576);
  // The configuration has red in the lowest byte, while Png has it in the highest of its three, so
  // 0x0000FF turns into 0xFF0000.
  EXPECT_EQ(bannerPage.corner, 0xFF0000u);
  EXPECT_EQ(bannerPage.centre, 0xFF0000u);  // text only at the top
  const Png lastPage = ReadPng(out / (b + "_page3.png"));
  EXPECT_EQ(lastPage.height, 720);
  // An image at this point would show its own red of 100, 0x640000, instead of the paper.
  EXPECT_EQ(lastPage.centre, 0xFF0000u);  // one image in the grid's first cell, none in the middle
}

// The program as a client meets it: registered by a plain start, started
// for the client, answering by dispatch id.
class QorPrintSinkProgram : public ::testing::Test {
 protected:
  // Runs once before the tests of this fixture. OLE has to be initialised before a test calls
  // CreateDispatch.
  static void SetUpTestSuite() {
    qor::test::BusTempFolder();
    ASSERT_TRUE(qor::test::RegisterByPlainStart("QorPrintSink"));
    ASSERT_TRUE(AfxOleInit());
  }
};

// InvokeHelper reads as many arguments as the type string names: none for VTS_NONE, only a for a
// single VTS_I4. Passing both each time is therefore harmless.
long Call(COleDispatchDriver& d, DISPID id, const BYTE* types, long a = 0, long b = 0) {
  long result = 0;
  d.InvokeHelper(id, DISPATCH_METHOD, VT_I4, &result, types, a, b);
  return result;
}

TEST_F(QorPrintSinkProgram, StartsForItsClientRecordsEveryCallAndFailsWhereTold) {
  const fs::path in = NewFolder("program-in"), out = NewFolder("program-out");
  const std::string config = WriteFile(in / "printers.txt", std::string(kPrinters) + "fail dispid 17\n");
  // Both variables are set before CreateDispatch starts the program, whose answers below depend on
  // this configuration.
  setenv("QOR_PRINT_SINK_CONFIG", config.c_str(), 1);
  setenv("QOR_PRINT_SINK_OUTPUT", out.c_str(), 1);

  COleDispatchDriver sink;
  COleException error;
  ASSERT_TRUE(sink.CreateDispatch("QOR.PrintTool", &error)) << std::hex << error.m_sc;
  BOOL registered = FALSE;
  // Variadic arguments are not converted to the type the string names, so the process id is cast
  // to long here, and the constants below carry an L.
  sink.InvokeHelper(1, DISPATCH_METHOD, VT_BOOL, &registered, reinterpret_cast<const BYTE*>(VTS_I4), long(getpid()));
  EXPECT_TRUE(registered);
  const auto* i4 = reinterpret_cast<const BYTE*>(VTS_I4);
  EXPECT_EQ(Call(sink, 3, reinterpret_cast<const BYTE*>(VTS_NONE)), 4);
  // Index 2 counts the entry with id 0 and so reaches the printer with id 3.
  EXPECT_EQ(Call(sink, 4, i4, 2), 3);
  CString text;
  sink.InvokeHelper(8, DISPATCH_METHOD, VT_BSTR, &text, i4, 1L);
  EXPECT_STREQ(text, "1 2 4");
  float width = 0;
  // This argument is a printer id, not an index: id 3 is the film, 8 inches wide.
  sink.InvokeHelper(31, DISPATCH_METHOD, VT_R4, &width, i4, 3L);
  EXPECT_FLOAT_EQ(width, 8.0f);

  long job = 0;
  sink.InvokeHelper(9, DISPATCH_METHOD, VT_I4, &job,
                    reinterpret_cast<const BYTE*>(VTS_I4 VTS_I4 VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR), 0L, 1L, 0L, 1L,
                    "Two pages", "anna");
  ASSERT_GT(job, 0);
  const auto* addTypes = reinterpret_cast<const BYTE*>(VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR);
  BOOL added = FALSE;
  for (const char* name : {"page1.bmp", "page2.bmp"}) {
    const std::string path = WriteFile(in / name, MakeBmp({}, 0, 0, 0));
    sink.InvokeHelper(26, DISPATCH_METHOD, VT_BOOL, &added, addTypes, job, 5L, path.c_str(), "IsBitmap ");
    EXPECT_TRUE(added);
  }
  EXPECT_EQ(Call(sink, 11, i4, job), 0);
  EXPECT_EQ(PdfPages(out / ("job" + std::to_string(job) + ".pdf")), 2);
  EXPECT_FALSE(fs::exists(in / "page1.bmp"));

  // The injected failure reaches the client as the server's error.
  bool failed = false;
  // A server error surfaces as an MFC exception thrown by pointer, which the handler must delete.
  // If nothing is thrown, failed stays false and the check below reports it.
  try {
    sink.InvokeHelper(17, DISPATCH_METHOD, VT_BSTR, &text, i4, job);
  } catch (COleDispatchException* e) {
    failed = std::string(e->m_strDescription).find("injected") != std::string::npos;
    e->Delete();
  }
  EXPECT_TRUE(failed);
  // The next call succeeds, so the injected failure affects its own dispatch id and leaves the
  // connection usable.
  EXPECT_EQ(Call(sink, 18, i4, job), kDone);
  sink.ReleaseDispatch();

  const std::string manifest = ReadText(out / "manifest.txt");
  EXPECT_NE(manifest.find("RegisterClient(" + std::to_string(getpid()) + ") -> 1"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("printer \"Laser A\" -> " + std::to_string(job)), std::string::npos) << manifest;
  // The failed call is recorded too, with the failure in place of a result.
  EXPECT_NE(manifest.find("GetJobDescription -> injected automation error"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("SubmitJob(" + std::to_string(job) + ") pages 2"), std::string::npos) << manifest;
}

}  // namespace
