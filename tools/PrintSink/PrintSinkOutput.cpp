// A job's output: one PDF of paper-size pages and a PNG of each page (one
// pixel a point), the bitmaps laid out images-per-page in a grid of cells,
// each fitted to its cell; a banner job starts with a page of its texts.
#include "PrintSinkJobs.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace printsink {
namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kMargin = 18.0;  // points around the page's grid
// Paper the printer gives no usable size of: letter.
constexpr double kDefaultWidth = 8.5, kDefaultHeight = 11.0;

// Returns points. NaN, infinity, zero, a negative size and anything from 200 inches up take the
// fallback, so the later surface sizes stay finite and positive. A width of 8.5 inches gives 612
// points.
double PaperPoints(float inches, double fallback) {
  return (std::isfinite(inches) && inches > 0 && inches < 200 ? inches : fallback) * kPointsPerInch;
}

// A range into PrintOutput::bitmaps, not a copy of them; a banner page has an empty range.
struct Page {
  bool banner = false;
  size_t first = 0;  // the page's first bitmap
  size_t count = 0;
};

// Cuts the bitmaps into consecutive ranges, with the banner in front. Ten bitmaps at four a page
// give counts 4, 4 and 2. With neither bitmaps nor a banner the result is empty, which WriteOutput
// takes as nothing to do.
std::vector<Page> Paginate(const PrintOutput& output) {
  std::vector<Page> pages;
  if (output.job->banner) pages.push_back({true, 0, 0});
  // The lower bound of 1 also makes the loop advance; a step of 0 would not end.
  const size_t perPage = size_t(std::clamp(output.job->imagesPerPage, 1L, 100L));
  for (size_t i = 0; i < output.bitmaps.size(); i += perPage)
    pages.push_back({false, i, std::min(perPage, output.bitmaps.size() - i)});
  return pages;
}

// The colour has red in its lowest byte, then green, then blue: 0x0000FF is red, 0xFF0000 blue.
void FillPaper(cairo_t* cr, long colour, double width, double height) {
  cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
}

void DrawBanner(cairo_t* cr, const PrintOutput& output) {
  const Job& job = *output.job;
  const std::string lines[] = {job.name, "User: " + job.user, "Study: " + std::to_string(job.studyFormalId),
                               "Printer: " + output.printer->name};
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  // The y given to cairo is the text's baseline; the lines stand at 42, 64, 86 and 108 points.
  double y = kMargin + 24;
  for (const std::string& line : lines) {
    cairo_move_to(cr, kMargin, y);
    cairo_show_text(cr, line.c_str());
    y += 22;
  }
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Expands packed three-byte BGR rows into cairo's 32-bit pixels. Cairo rows may be longer than
// their pixels, so the target advances by its stride and the source by width * 3.
SurfacePtr MakeImage(const Bitmap& bitmap) {
  SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.width, bitmap.height), cairo_surface_destroy);
  cairo_surface_flush(image.get());
  unsigned char* pixels = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  // The data pointer is null when the surface could not be made; the loop then copies nothing.
  for (int y = 0; pixels && y < bitmap.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(stride));
    const uint8_t* from = &bitmap.bgr[size_t(y) * size_t(bitmap.width) * 3];
    for (int x = 0; x < bitmap.width; ++x, from += 3) row[x] = uint32_t(from[2]) << 16 | uint32_t(from[1]) << 8 | from[0];
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

// The page's bitmaps in a grid of cells, each kept in proportion.
void DrawBitmaps(cairo_t* cr, const PrintOutput& output, const Page& page, double width, double height) {
  // Must stay the same clamp as in Paginate, or a page could hold more bitmaps than the grid has
  // cells.
  const size_t perPage = size_t(std::clamp(output.job->imagesPerPage, 1L, 100L));
  // The grid is as square as it can be, with any surplus in columns: 6 a page gives 3 columns and
  // 2 rows. It depends on the job's setting, so a part-filled last page keeps the same cell size.
  const size_t columns = size_t(std::ceil(std::sqrt(double(perPage))));
  const size_t rows = (perPage + columns - 1) / columns;
  const double cellW = (width - 2 * kMargin) / double(columns), cellH = (height - 2 * kMargin) / double(rows);
  for (size_t i = 0; i < page.count; ++i) {
    const Bitmap& bitmap = output.bitmaps[page.first + i];
    // The smaller ratio makes both sides fit, and small bitmaps are enlarged too; the halves added
    // below centre what is left over.
    const double scale = std::min(cellW / bitmap.width, cellH / bitmap.height);
    const double x = kMargin + double(i % columns) * cellW + (cellW - bitmap.width * scale) / 2;
    const double y = kMargin + double(i / columns) * cellH + (cellH - bitmap.height * scale) / 2;
    SurfacePtr image = MakeImage(bitmap);
    // Without the save and restore, each bitmap's translation and scale would add to those of the
    // one before.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
}

void DrawPage(cairo_t* cr, const PrintOutput& output, const Page& page, double width, double height) {
  FillPaper(cr, output.printer->colour, width, height);
  if (page.banner) DrawBanner(cr, output);
  else DrawBitmaps(cr, output, page, width, height);
}

}  // namespace

// Returns the number of PNG files written, or 0 when there are no pages or the PDF failed, even if
// PNGs were written by then.
int WriteOutput(const std::string& folder, const PrintOutput& output) {
  const std::vector<Page> pages = Paginate(output);
  if (pages.empty()) return 0;
  const double width = PaperPoints(output.printer->paperWidth, kDefaultWidth);
  const double height = PaperPoints(output.printer->paperHeight, kDefaultHeight);
  const std::string base = folder + "/job" + std::to_string(output.job->id);

  SurfacePtr pdf(cairo_pdf_surface_create((base + ".pdf").c_str(), width, height), cairo_surface_destroy);
  cairo_t* pdfCr = cairo_create(pdf.get());
  int written = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    DrawPage(pdfCr, output, pages[i], width, height);
    cairo_show_page(pdfCr);

    // The image has whole pixels, so a fraction of a point is cut off: 595.44 becomes 595. Drawing
    // still uses the full size, which keeps the layout equal to the PDF's.
    SurfacePtr png(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height)), cairo_surface_destroy);
    cairo_t* pngCr = cairo_create(png.get());
    DrawPage(pngCr, output, pages[i], width, height);
    cairo_destroy(pngCr);
    const std::string name = base + "_page" + std::to_string(i + 1) + ".png";
    if (cairo_surface_write_to_png(png.get(), name.c_str()) == CAIRO_STATUS_SUCCESS) ++written;
  }
  // The context's status has to be read before it is destroyed. Finishing the surface writes out
  // the rest of the PDF, so the surface's own status is read after that.
  const bool pdfGood = cairo_status(pdfCr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(pdfCr);
  cairo_surface_finish(pdf.get());
  return pdfGood && cairo_surface_status(pdf.get()) == CAIRO_STATUS_SUCCESS ? written : 0;
}

}  // namespace printsink
