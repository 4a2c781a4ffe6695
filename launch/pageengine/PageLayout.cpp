/*
 * Lays out and paints a page with litehtml, using GDI for fonts, text, images, boxes and borders.
 * SetMarkup parses HTML whose elements carry numeric ids in an attribute and maps each id to its
 * litehtml element; Render then computes positions, on which Draw, HitTest and GetBox rely.
 * Restyle changes one element and marks the layout stale, so a Render has to follow before
 * positions are right again. While it works, litehtml calls back into CPageContainer, which
 * measures text, loads style sheets and images through the page root, and does the drawing.
 */
#include "PageLayout.h"

#include "PageNode.h"

#include <litehtml.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qor::page {

namespace {

// The default look of HTML elements.
const char kDefaultStyles[] = R"CSS(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, section, article, nav, aside, main, figure,
figcaption, details, summary, legend { display: block; }
head, script, style, title, meta, link, base, noscript, template, iframe[hidden], [hidden] { display: none; }
html { color: black; background-color: white; }
body { margin: 8px; }
li { display: list-item; }
ul, ol, dir, menu { padding-left: 40px; margin-top: 1em; margin-bottom: 1em; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; margin-top: 0; margin-bottom: 0; }
p, dl, blockquote, pre, fieldset, form { margin-top: 1em; margin-bottom: 1em; }
blockquote { margin-left: 40px; margin-right: 40px; }
dd { margin-left: 40px; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; font-weight: bold; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; font-weight: bold; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; font-weight: bold; }
h4 { margin-top: 1.33em; margin-bottom: 1.33em; font-weight: bold; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; font-weight: bold; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; font-weight: bold; }
b, strong, th { font-weight: bold; }
i, em, cite, var, address, dfn { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
center { text-align: center; }
small { font-size: 0.83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: 0.83em; }
sup { vertical-align: super; font-size: 0.83em; }
a:link, a[href] { color: #0000cc; text-decoration: underline; cursor: pointer; }
hr { border: 1px inset #808080; margin-top: 0.5em; margin-bottom: 0.5em; }
br { display: block; }
img { display: inline-block; }
table { display: table; border-spacing: 2px; border-collapse: separate; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
input, select, textarea, button { display: inline-block; }
)CSS";

// The style sheet is parsed once, on first use, and shared by the documents of all layouts. The
// context is never deleted, so it outlives each document that points to it, even during program
// exit.
litehtml::context& SharedContext() {
  static litehtml::context* context = [] {
    auto* c = new litehtml::context;
    c->load_master_stylesheet(kDefaultStyles);
    return c;
  }();
  return *context;
}

// COLORREF has no alpha, so a caller that cares about transparency has to test it before
// converting.
COLORREF ToColor(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

// What a litehtml font handle points to: create_font allocates it and delete_font frees it
// together with its HFONT.
struct Font {
  HFONT hFont = nullptr;
  unsigned decoration = 0;
  int ascent = 0;
  int height = 0;
};

// A cached bitmap. A null hBitmap with a size of 0 by 0 stands for an image that could not be
// loaded.
struct Image {
  HBITMAP hBitmap = nullptr;
  int width = 0;
  int height = 0;
};

}  // namespace

// Serves one CPageLayout. litehtml documents keep a raw pointer to it and return their fonts
// through it, so it has to outlive the document made with it.
class CPageContainer : public litehtml::document_container {
 public:
  // root is kept by reference and must outlive the container. baseFile is the file that relative
  // addresses of images and style sheets are resolved against.
  CPageContainer(const CPageRoot& root, std::string baseFile, std::function<void(const std::string&)> report)
      : m_root(root), m_sBaseFile(std::move(baseFile)), m_report(std::move(report)) {
    m_hMeasure = CreateCompatibleDC(nullptr);
  }
  ~CPageContainer() {
    // Drawing selects the old bitmap back into m_hMemory each time, so none of these is still
    // selected, which would make DeleteObject fail.
    for (auto& [src, image] : m_images)
      if (image.hBitmap) DeleteObject(image.hBitmap);
    if (m_hMemory) DeleteDC(m_hMemory);
    DeleteDC(m_hMeasure);
  }
  CPageContainer(const CPageContainer&) = delete;
  CPageContainer& operator=(const CPageContainer&) = delete;

  void SetViewport(int width, int height) {
    m_nViewWidth = width;
    m_nViewHeight = height;
  }

  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override {
    std::string face = faceName ? faceName : "";
    // Only the first family of a list is used, without quotes and outer blanks: "'Courier New',
    // monospace" gives Courier New. The generic names below are not GDI faces and are replaced by
    // real ones.
    face = face.substr(0, face.find(','));
    face.erase(std::remove(face.begin(), face.end(), '"'), face.end());
    face.erase(std::remove(face.begin(), face.end(), '\''), face.end());
    while (!face.empty() && face.front() == ' ') face.erase(0, 1);
    while (!face.empty() && face.back() == ' ') face.pop_back();
    if (face == "sans-serif") face = "Arial";
    if (face == "serif") face = "Times New Roman";
    if (face == "monospace") face = "Courier New";
    auto font = std::make_unique<Font>();
    // A negative height asks GDI for the character height, which is what a CSS font size means; a
    // positive one would be taken as the cell height and give smaller letters. Underline and
    // strike-through are part of the font, so draw_text needs no lines of its own.
    font->hFont = CreateFont(-size, 0, 0, 0, weight, italic == litehtml::fontStyleItalic,
                             (decoration & litehtml::font_decoration_underline) != 0,
                             (decoration & litehtml::font_decoration_linethrough) != 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             face.c_str());
    font->decoration = decoration;
    HGDIOBJ old = SelectObject(m_hMeasure, font->hFont);
    TEXTMETRIC tm{};
    GetTextMetrics(m_hMeasure, &tm);
    SelectObject(m_hMeasure, old);
    font->ascent = tm.tmAscent;
    font->height = tm.tmHeight;
    if (fm) {
      fm->ascent = tm.tmAscent;
      fm->descent = tm.tmDescent;
      fm->height = tm.tmHeight;
      // TEXTMETRIC has no x-height, so half the ascent serves as an estimate.
      fm->x_height = tm.tmAscent / 2;
      // Blanks must be drawn too when the font is underlined or struck through, or the line would
      // break between words.
      fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    // Ownership passes to litehtml as a plain number until it calls delete_font.
    return reinterpret_cast<litehtml::uint_ptr>(font.release());
  }
  void delete_font(litehtml::uint_ptr hFont) override {
    auto* font = reinterpret_cast<Font*>(hFont);
    if (!font) return;
    DeleteObject(font->hFont);
    delete font;
  }
  // Measures on the private DC, because layout runs without a paint DC. The font is deselected
  // again so that delete_font can delete it.
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override {
    auto* font = reinterpret_cast<Font*>(hFont);
    HGDIOBJ old = SelectObject(m_hMeasure, font->hFont);
    SIZE size{};
    GetTextExtentPoint32(m_hMeasure, text, int(std::strlen(text)), &size);
    SelectObject(m_hMeasure, old);
    return size.cx;
  }
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                 litehtml::web_color color, const litehtml::position& pos) override {
    auto* font = reinterpret_cast<Font*>(hFont);
    HDC dc = reinterpret_cast<HDC>(hdc);
    HGDIOBJ old = SelectObject(dc, font->hFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ToColor(color));
    TextOut(dc, pos.x, pos.y, text, int(std::strlen(text)));
    SelectObject(dc, old);
  }
  // At 96 pixels and 72 points an inch, 12 pt gives 16 px; the integer division cuts 10 pt down
  // from 13.3 to 13 px. The resolution in get_media_features has to agree with the 96.
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "Times New Roman"; }
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    const RECT r{marker.pos.x, marker.pos.y, marker.pos.x + marker.pos.width, marker.pos.y + marker.pos.height};
    HBRUSH brush = CreateSolidBrush(ToColor(marker.color));
    // A circle is shown as an outlined box; the other marker types that arrive here are filled.
    if (marker.marker_type == litehtml::list_style_type_circle)
      FrameRect(dc, &r, brush);
    else
      FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  // Fills the cache early; get_image_size and draw_background later find the image there.
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool) override { LoadImage(src); }
  // Layout may need the size before anything is drawn, so this loads the image if necessary. A
  // failed image reports 0 by 0.
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*, litehtml::size& sz) override {
    const Image& image = LoadImage(src);
    sz.width = image.width;
    sz.height = image.height;
  }
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    // A fully transparent background must be skipped here, since ToColor would turn it into a
    // solid colour.
    if (bg.color.alpha > 0) {
      const RECT r{bg.clip_box.x, bg.clip_box.y, bg.clip_box.x + bg.clip_box.width,
                   bg.clip_box.y + bg.clip_box.height};
      HBRUSH brush = CreateSolidBrush(ToColor(bg.color));
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    }
    if (bg.image.empty()) return;
    const Image& image = LoadImage(bg.image);
    if (!image.hBitmap || bg.image_size.width <= 0 || bg.image_size.height <= 0) return;
    if (!m_hMemory) m_hMemory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(m_hMemory, image.hBitmap);
    // The clip box applies to this image only. SaveDC and RestoreDC bring back the caller's clip
    // region, which IntersectClipRect narrows.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, bg.clip_box.x, bg.clip_box.y, bg.clip_box.x + bg.clip_box.width,
                      bg.clip_box.y + bg.clip_box.height);
    // Scales the whole bitmap to the size litehtml worked out, which may differ from the size of
    // the file.
    StretchBlt(dc, bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height, m_hMemory, 0, 0,
               image.width, image.height, SRCCOPY);
    RestoreDC(dc, saved);
    SelectObject(m_hMemory, old);
  }
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& pos,
                    bool) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    // Fills one edge as a solid bar, whatever its visible style. The bars lie inside pos: with
    // pos.x 10, width 100 and a right border of 3, the right bar covers x 107 to 109. Left and
    // right are drawn last and so own the corners.
    auto side = [&](const litehtml::border& b, int x, int y, int w, int h) {
      if (b.width <= 0 || b.style == litehtml::border_style_none || b.style == litehtml::border_style_hidden) return;
      const RECT r{x, y, x + w, y + h};
      HBRUSH brush = CreateSolidBrush(ToColor(b.color));
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    };
    side(borders.top, pos.x, pos.y, pos.width, borders.top.width);
    side(borders.bottom, pos.x, pos.y + pos.height - borders.bottom.width, pos.width, borders.bottom.width);
    side(borders.left, pos.x, pos.y, borders.left.width, pos.height);
    side(borders.right, pos.x + pos.width - borders.right.width, pos.y, borders.right.width, pos.height);
  }
  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    // The cast to unsigned char is needed because toupper and tolower are undefined for negative
    // values, which bytes of UTF-8 text above 127 can be.
    if (tt == litehtml::text_transform_uppercase)
      for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (tt == litehtml::text_transform_lowercase)
      for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
    std::string path, error, bytes;
    // Read runs only if Resolve succeeded, and error holds the text of the step that failed. On
    // failure text stays as it came, and the page goes on without this sheet.
    if (!m_root.Resolve(url, m_sBaseFile, &path, &error) || !CPageRoot::Read(path, 16u << 20, &bytes, &error)) {
      m_report(error);
      return;
    }
    text = bytes;
    // Addresses inside the imported sheet are then relative to the sheet and not to the page.
    baseurl = path;
  }
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
    m_clips.push_back(pos);
  }
  void del_clip() override {
    if (!m_clips.empty()) m_clips.pop_back();
  }
  void get_client_rect(litehtml::position& client) const override {
    client = litehtml::position(0, 0, m_nViewWidth, m_nViewHeight);
  }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    // Null tells litehtml to create its own element class for the tag.
    return nullptr;
  }
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = m_nViewWidth;
    media.height = media.device_height = m_nViewHeight;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture.clear();
  }

 private:
  // Returns the cached image for an address as written in the page, loading it on first use. The
  // reference stays valid while other images are added, since std::map does not move its entries.
  const Image& LoadImage(const std::string& src) {
    auto it = m_images.find(src);
    if (it != m_images.end()) return it->second;
    // The entry is made before loading, so a failed image stays cached as empty: it is reported
    // once and not read again at each layout or paint.
    Image& image = m_images[src];
    std::string path, error, bytes;
    CPageImage decoded;
    if (!m_root.Resolve(src, m_sBaseFile, &path, &error) || !CPageRoot::Read(path, 64u << 20, &bytes, &error) ||
        !decoded.Decode(bytes, &error)) {
      m_report(error);
      return image;
    }
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = decoded.m_nWidth;
    // A negative height makes the bitmap top-down, matching the decoder's row order; a positive
    // one would show the image upside down.
    bmi.bmiHeader.biHeight = -decoded.m_nHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    image.hBitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!image.hBitmap || !bits) return image;
    // One copy is enough: rows of 32-bit pixels are always a multiple of 4 bytes, so the bitmap
    // adds no padding between them.
    std::memcpy(bits, decoded.m_bgra.data(), decoded.m_bgra.size());
    image.width = decoded.m_nWidth;
    image.height = decoded.m_nHeight;
    return image;
  }

  const CPageRoot& m_root;
  std::string m_sBaseFile;
  std::function<void(const std::string&)> m_report;
  HDC m_hMeasure = nullptr;
  HDC m_hMemory = nullptr;
  std::map<std::string, Image> m_images;
  std::vector<litehtml::position> m_clips;
  // Holds until the first SetViewport. SetMarkup runs litehtml before Render supplies the real
  // size, so a question about the viewport may come this early.
  int m_nViewWidth = 800;
  int m_nViewHeight = 600;
};

CPageLayout::CPageLayout(const CPageRoot& root, std::string baseFile, std::function<void(const std::string&)> report)
    : m_pContainer(std::make_unique<CPageContainer>(root, std::move(baseFile), std::move(report))) {}

// The document goes first, while the container still exists, because its destruction calls
// delete_font there.
CPageLayout::~CPageLayout() {
  m_elements.clear();
  m_pDoc.reset();
}

// Replaces the whole document, so elements found earlier are gone and ids map to the new tree.
// Nothing has a position until the next Render.
void CPageLayout::SetMarkup(const std::string& taggedHtml) {
  m_elements.clear();
  m_pDoc.reset();
  m_pDoc = litehtml::document::createFromUTF8(taggedHtml.c_str(), m_pContainer.get(), &SharedContext());
  // No real size equals -1, so the next Render cannot take its early return.
  m_nWidth = m_nHeight = -1;
  MapElements();
}

// Walks the tree with its own stack instead of recursion, so deep nesting cannot exhaust the call
// stack. Elements without the id attribute are passed over, but their children are still visited.
void CPageLayout::MapElements() {
  if (!m_pDoc || !m_pDoc->root()) return;
  std::vector<litehtml::element::ptr> stack{m_pDoc->root()};
  while (!stack.empty()) {
    litehtml::element::ptr el = stack.back();
    stack.pop_back();
    if (const char* tag = el->get_attr(CPageTree::kTagAttr)) m_elements[std::atoi(tag)] = el;
    // Pushed last to first so that the first child is popped first, which gives document order. If
    // an id occurred twice, the later element would win.
    for (size_t i = el->get_children_count(); i-- > 0;) stack.push_back(el->get_child(int(i)));
  }
}

// Does nothing when the size is unchanged and no SetMarkup or Restyle came in between, so it is
// cheap to call before each paint.
void CPageLayout::Render(int width, int height) {
  if (!m_pDoc || (width == m_nWidth && height == m_nHeight)) return;
  // Has to precede media_changed, which asks the container for the viewport to decide which media
  // queries apply.
  m_pContainer->SetViewport(width, height);
  m_pDoc->media_changed();
  m_pDoc->render(std::max(width, 1));
  m_nWidth = width;
  m_nHeight = height;
}

// Gives one element a new inline style without parsing the page again. Returns false if the id is
// unknown or its element no longer exists.
bool CPageLayout::Restyle(int nodeId, const std::string& style) {
  auto it = m_elements.find(nodeId);
  litehtml::element::ptr el = it == m_elements.end() ? nullptr : it->second.lock();
  if (!el) return false;
  // The order matters: the attribute is stored first, refresh_styles starts over from the style
  // sheet rules, and parse_styles then applies the attribute on top and computes the values.
  el->set_attr("style", style.c_str());
  el->refresh_styles();
  el->parse_styles(true);
  m_nWidth = m_nHeight = -1;
  return true;
}

int CPageLayout::GetWidth() const { return m_pDoc ? m_pDoc->width() : 0; }
int CPageLayout::GetHeight() const { return m_pDoc ? m_pDoc->height() : 0; }

void CPageLayout::Draw(HDC hdc, int x, int y, const RECT& clip) {
  if (!m_pDoc) return;
  // litehtml compares the clip with boxes already moved by (x, y): device units.
  const litehtml::position pos(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
  // x and y say where the page's top left corner lands on the DC, so a page scrolled down by 30 is
  // drawn with y 30 less.
  m_pDoc->draw(reinterpret_cast<litehtml::uint_ptr>(hdc), x, y, &pos);
}

// Returns the id of the innermost tagged element at a point of the page, or 0 if there is none.
// Text and other untagged elements have no id, so the search climbs to the nearest ancestor that
// has one.
int CPageLayout::HitTest(int x, int y) const {
  if (!m_pDoc || !m_pDoc->root()) return 0;
  for (litehtml::element::ptr el = m_pDoc->root()->get_element_by_point(x, y, x, y); el; el = el->parent())
    if (const char* tag = el->get_attr(CPageTree::kTagAttr)) return std::atoi(tag);
  return 0;
}

// True means the element exists, not that it takes up space: one that is not displayed can yield
// an empty box.
bool CPageLayout::GetBox(int nodeId, RECT* box) const {
  auto it = m_elements.find(nodeId);
  if (it == m_elements.end()) return false;
  // The map holds weak references, so an element that litehtml has dropped shows up as null here.
  litehtml::element::ptr el = it->second.lock();
  if (!el) return false;
  const litehtml::position p = el->get_placement();
  *box = RECT{p.x, p.y, p.x + p.width, p.y + p.height};
  if (p.width > 0 || p.height > 0) return true;
  // Table rows get no box of their own: theirs is the union of their cells.
  bool any = false;
  for (size_t i = 0; i < el->get_children_count(); ++i) {
    const litehtml::position c = el->get_child(int(i))->get_placement();
    if (c.width <= 0 && c.height <= 0) continue;
    const RECT r{c.x, c.y, c.x + c.width, c.y + c.height};
    // The first cell replaces the row's own empty box, which would otherwise pull the union
    // towards its position. Cells at x 2 to 52 and 54 to 104 give a row from 2 to 104.
    if (!any) {
      *box = r;
    } else {
      box->left = std::min(box->left, r.left);
      box->top = std::min(box->top, r.top);
      box->right = std::max(box->right, r.right);
      box->bottom = std::max(box->bottom, r.bottom);
    }
    any = true;
  }
  return true;
}

}  // namespace qor::page
