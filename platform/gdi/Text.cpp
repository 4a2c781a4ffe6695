// Fonts through FreeType and fontconfig, text output and measuring, and the
// few symbol-font glyphs the system uses, drawn by hand.
#include "gdi/GdiPrivate.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string_view>

namespace qor::gdi {

namespace {

// ---------------------------------------------------------------------------
// Decoding: UTF-8 when the bytes are valid UTF-8, else Windows-1252.

bool DecodeUtf8(std::string_view s, std::u32string& out) {
  // The result counts only when true is returned: on a false return, out may hold the characters
  // decoded before the bad byte. An empty string is valid and gives empty output.
  out.clear();
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    // Lead bytes: C2-DF two bytes, E0-EF three, F0-F4 four; C0, C1 and
    // F5-FF never start a character.
    int n = c >= 0xF5 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
    // n counts the bytes that must follow the lead byte, so a sequence cut off by the end of the
    // string fails here, before the loop below could read past it.
    if (n < 0 || i + size_t(n) >= s.size()) return false;
    // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for n of 1, 2 or
    // 3. For E2 82 AC, n is 2, cp starts at 2, becomes 0x82 and then 0x20AC.
    char32_t cp = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, values above 0x10FFFF and the surrogate range. Two-byte sequences
    // need no overlong test, since C0 and C1 were already turned away as lead bytes.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp < 0xE000))
      return false;
    out.push_back(cp);
    i += size_t(n) + 1;
  }
  return true;
}

// The choice is made for the string as a whole: a single invalid sequence makes every byte be read
// as Windows-1252, one character per byte. Callers can therefore get fewer characters than bytes,
// but never more.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  if (DecodeUtf8(s, out)) return out;
  // Covers bytes 0x80 to 0x9F, where Windows-1252 departs from Latin-1; other bytes already equal
  // their code point. Byte 0x93 takes index 19 and gives 0x201C. The unassigned bytes, such as
  // 0x81, map to themselves.
  static const char16_t cp1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  // The failed UTF-8 attempt may have left leading characters behind, and they would otherwise
  // appear twice.
  out.clear();
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    out.push_back(c >= 0x80 && c < 0xA0 ? char32_t(cp1252[c - 0x80]) : char32_t(c));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The font engine.

struct Glyph {
  // w and h are the bitmap size; left is the offset from the pen to its left edge, and top the
  // height of its first row above the baseline. A blank has an empty alpha and still moves the pen
  // by advance.
  int w = 0, h = 0, left = 0, top = 0, advance = 0;
  // One coverage byte per pixel, w bytes to a row without padding.
  std::vector<BYTE> alpha;
};

// The symbol fonts are not loaded from a file: any value but None sends glyph rendering to
// SymbolGlyph.
enum class Symbol { None, Marlett, Wingdings, Webdings };

// A LOGFONT worked out to a face, sizes and metrics in pixels. It is handed around by value, but
// face is shared by every Realized of the same family and style and belongs to the engine, so
// holders must not free it.
struct Realized {
  FT_Face face = nullptr;
  int pixelSize = 12;
  int pixelWidth = 0;  // the horizontal size when a width was asked for; 0: as tall as wide
  Symbol symbol = Symbol::None;
  // These stay 0 when no face could be opened; text then has no height, and ordinary glyphs are
  // empty with no advance.
  int ascent = 0, descent = 0, internalLeading = 0, aveWidth = 0, maxWidth = 0;
  bool underline = false, strike = false, italic = false;
  int weight = FW_NORMAL;
  std::string faceName;
  int Height() const { return ascent + descent; }
};

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class FontEngine {
 public:
  static FontEngine& Get() {
    static FontEngine* engine = new FontEngine;  // FreeType faces live to the end of the process
    return *engine;
  }

  // Drawing threads look fonts and glyphs up side by side; a miss renders
  // with FreeType, whose faces take one caller at a time, under the lock
  // alone. Entries are never removed, so a glyph's reference stays valid
  // after the lock is let go.
  Realized Realize(const LOGFONT& lf) {
    // The raw bytes are the key, so anything that builds a LOGFONT should zero it first. Stray
    // bytes after the name's terminator do no more than create a second entry for the same font.
    std::string key(reinterpret_cast<const char*>(&lf), sizeof(LOGFONT));
    {
      std::shared_lock<std::shared_mutex> lookUp(m_mutex);
      auto it = m_realized.find(key);
      if (it != m_realized.end()) return it->second;
    }
    std::lock_guard<std::shared_mutex> render(m_mutex);
    // Looked up again because another thread may have added the entry between the release of the
    // shared lock and the taking of this one.
    auto it = m_realized.find(key);
    if (it != m_realized.end()) return it->second;
    Realized r;
    std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    std::string lower = Lower(face);
    if (lower == "marlett") r.symbol = Symbol::Marlett;
    else if (lower == "wingdings" || lower == "wingding") r.symbol = Symbol::Wingdings;
    else if (lower == "webdings") r.symbol = Symbol::Webdings;
    // The requested name does no more than choose between the symbol sets, the monospaced family
    // and the proportional one. With an empty name, the pitch and family bits decide instead.
    bool mono = lower == "courier" || lower == "courier new" || lower == "lucida console" || lower == "fixedsys" ||
                lower == "terminal" || (lower.empty() && (lf.lfPitchAndFamily & 0x03) == FIXED_PITCH) ||
                (lower.empty() && (lf.lfPitchAndFamily & 0xF0) == FF_MODERN);
    r.weight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
    r.italic = lf.lfItalic != 0;
    r.underline = lf.lfUnderline != 0;
    r.strike = lf.lfStrikeOut != 0;
    r.faceName = face.empty() ? "System" : face;
    // Only two weights are asked for, with FW_SEMIBOLD and up taken as bold. r.weight keeps the
    // requested number for GetTextMetrics.
    r.face = Face(mono ? "DejaVu Sans Mono" : "DejaVu Sans", r.weight >= FW_SEMIBOLD, r.italic);
    if (!r.face) {
      // The failure is cached as well, so fontconfig is not searched again for each later use of
      // this font.
      m_realized[key] = r;
      return r;
    }
    FT_Face f = r.face;
    double span = double(f->ascender - f->descender);
    // Sizes are worked out in 64 bits and floating point: any height a
    // caller gives ends within [1, 2000] pixels.
    constexpr int64_t kLargest = 2000;
    int64_t size;
    // A negative height is the em size itself. Widening before the negation matters, as the most
    // negative LONG has no positive counterpart in its own type.
    if (lf.lfHeight < 0) size = -int64_t(lf.lfHeight);
    else if (lf.lfHeight > 0) size = std::llround(std::min(double(lf.lfHeight) * f->units_per_EM / span, 1e6));
    else size = std::llround(16.0 * f->units_per_EM / span);
    r.pixelSize = int(std::clamp<int64_t>(size, 1, kLargest));
    r.pixelWidth = WidthFor(f, lf.lfWidth, kLargest);
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(r.pixelSize));
    // Both parts round up on their own, so the line height can exceed the height asked for. In the
    // example above, 14 pixels give an ascent of 13 and a descent of 4, a height of 17 and an
    // internal leading of 3.
    r.ascent = int(std::ceil(double(f->ascender) * r.pixelSize / f->units_per_EM));
    r.descent = int(std::ceil(double(-f->descender) * r.pixelSize / f->units_per_EM));
    r.internalLeading = std::max(0, r.Height() - r.pixelSize);
    // Calls RenderedGlyph, not GlyphOf, because the lock is already held and cannot be taken twice
    // by one thread. The sizes, the symbol kind and the ascent must be set before this, since
    // rendering reads them.
    r.aveWidth = RenderedGlyph(r, U'x').advance;
    const int horizontal = r.pixelWidth ? r.pixelWidth : r.pixelSize;
    r.maxWidth = int(std::ceil(double(f->max_advance_width) * horizontal / f->units_per_EM));
    m_realized[key] = r;
    return r;
  }

  const Glyph& GlyphOf(const Realized& r, char32_t cp) {
    {
      // The usual path for drawing and measuring: glyphs already cached are found by many threads
      // at once under the shared lock.
      std::shared_lock<std::shared_mutex> lookUp(m_mutex);
      auto it = m_glyphs.find(GlyphKey{r.face, r.pixelSize, r.pixelWidth, int(r.symbol), cp});
      if (it != m_glyphs.end()) return it->second;
    }
    std::lock_guard<std::shared_mutex> render(m_mutex);
    // RenderedGlyph repeats the lookup, so a glyph added by another thread between the two locks
    // is found and not rendered again.
    return RenderedGlyph(r, cp);
  }

 private:
  // The glyph from the cache, rendered into it first if missing; the caller
  // holds the lock exclusively.
  const Glyph& RenderedGlyph(const Realized& r, char32_t cp) {
    // Bold and italic are already settled by the face, and the ascent that SymbolGlyph uses
    // follows from the face and size, so none of them needs a place in the key. Underline and
    // strikeout are drawn by DrawRun and never enter a glyph.
    GlyphKey key{r.face, r.pixelSize, r.pixelWidth, int(r.symbol), cp};
    auto it = m_glyphs.find(key);
    if (it != m_glyphs.end()) return it->second;
    Glyph g;
    if (r.symbol != Symbol::None) g = SymbolGlyph(r, cp);
    else if (r.face) {
      // The size is state of the face, which fonts of several sizes share, so it has to be set
      // before each load. A width of 0 makes FreeType use the height for both directions.
      FT_Set_Pixel_Sizes(r.face, FT_UInt(r.pixelWidth), FT_UInt(r.pixelSize));
      // If the load fails, the glyph stays empty with no advance and is cached like that.
      if (FT_Load_Char(r.face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
        FT_GlyphSlot slot = r.face->glyph;
        g.w = int(slot->bitmap.width);
        g.h = int(slot->bitmap.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        // FreeType gives the advance in 1/64 pixel; adding 32 rounds to the nearest whole pixel,
        // so 480 (7.5 pixels) becomes 8.
        g.advance = int((slot->advance.x + 32) >> 6);
        g.alpha.resize(size_t(g.w) * size_t(g.h));
        // Copied row by row because FreeType's rows lie pitch bytes apart, which may be more than
        // the width. The copy is also needed because the next load on this face overwrites the
        // slot.
        for (int y = 0; y < g.h; ++y)
          std::memcpy(g.alpha.data() + size_t(y) * g.w, slot->bitmap.buffer + ptrdiff_t(y) * slot->bitmap.pitch,
                      size_t(g.w));
      }
    }
    return m_glyphs.emplace(key, std::move(g)).first->second;
  }

  // The horizontal pixel size that gives a character width (a font's
  // average: its 'x') of `width` pixels; 0 for no width asked.
  static int WidthFor(FT_Face f, LONG width, int64_t largest) {
    // FT_LOAD_NO_SCALE yields the advance in font units, independent of the size currently set on
    // the face. A missing or zero-width 'x' falls back to 0, which also keeps the division below
    // from dividing by zero.
    if (width == 0 || FT_Load_Char(f, U'x', FT_LOAD_NO_SCALE) != 0 || f->glyph->advance.x <= 0) return 0;
    // With 2048 units per em and an 'x' 1024 units wide, a width of 7 gives 7 * 2048 / 1024 = 14
    // pixels. The sign of the width is ignored.
    const double wanted = std::min(std::abs(double(width)), 1e6) * f->units_per_EM / double(f->glyph->advance.x);
    return int(std::clamp<int64_t>(std::llround(wanted), 1, largest));
  }

  // Everything that changes a glyph's bitmap or advance must be listed here and in the comparison,
  // or two different glyphs would share one cache entry.
  struct GlyphKey {
    FT_Face face;
    int size;
    int width;
    int symbol;
    char32_t cp;
    bool operator<(const GlyphKey& o) const {
      return std::tie(face, size, width, symbol, cp) < std::tie(o.face, o.size, o.width, o.symbol, o.cp);
    }
  };

  FontEngine() {
    FT_Init_FreeType(&m_lib);
    FcInit();
  }

  // Opens the face for a family and style once and keeps it, a null result included. It changes
  // m_faces and uses the FreeType library, so the caller must hold the lock exclusively, as
  // Realize does.
  FT_Face Face(const std::string& family, bool bold, bool italic) {
    std::string key = family + (bold ? "|b" : "|") + (italic ? "i" : "");
    auto it = m_faces.find(key);
    if (it != m_faces.end()) return it->second;
    FT_Face face = nullptr;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
    // Substitution and defaults have to be applied before FcFontMatch. The match is the closest
    // font installed, so the face may come from another family than the one named.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pat, &result)) {
      FcChar8* file = nullptr;
      int index = 0;
      // The file string belongs to match, so the face is opened before the pattern is destroyed.
      // The index picks the face within a file that holds several.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (FT_New_Face(m_lib, reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    m_faces[key] = face;
    return face;
  }

  // Symbol glyphs: shapes in a unit cell, rendered with 4x4 supersampling.
  Glyph SymbolGlyph(const Realized& r, char32_t cp) {
    Glyph g;
    // The cell is a square as high as the ascent, sitting on the baseline. The minimum of 4 keeps
    // the bitmap from being empty when the ascent is tiny or 0.
    int size = std::max(4, r.ascent);
    g.w = g.h = size;
    g.top = r.ascent;
    g.left = 0;
    // Leaves a gap of an eighth of the size, at least one pixel, between neighbours: a size of 13
    // advances by 14.
    g.advance = size + std::max(1, size / 8);
    g.alpha.assign(size_t(size) * size, 0);
    using Pt = std::pair<double, double>;
    // Shapes are closed polygons in coordinates from 0 to 1, with y running downwards from the top
    // of the cell.
    std::vector<std::vector<Pt>> polys;
    auto rect = [&](double x0, double y0, double x1, double y1) {
      polys.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    };
    auto bar = [&](double x0, double y0, double x1, double y1, double t) {  // thick segment
      double dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
      // (nx, ny) is at right angles to the segment and half of t long; adding it to and
      // subtracting it from both ends gives the four corners. The two end points must differ, or
      // the length would be zero.
      double nx = -dy / len * t / 2, ny = dx / len * t / 2;
      polys.push_back({{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}});
    };
    bool disc = false;
    char32_t c = cp;
    if (r.symbol == Symbol::Marlett) {
      switch (c) {
        case U'a':
        case U'b':
          bar(0.2, 0.55, 0.4, 0.75, 0.14);
          bar(0.4, 0.75, 0.8, 0.3, 0.14);
          break;  // check
        case U'r':
          bar(0.25, 0.25, 0.75, 0.75, 0.14);
          bar(0.75, 0.25, 0.25, 0.75, 0.14);
          break;                                                                    // close
        case U'3': polys.push_back({{0.65, 0.2}, {0.65, 0.8}, {0.3, 0.5}}); break;  // left
        case U'4':
        case U'8': polys.push_back({{0.35, 0.2}, {0.35, 0.8}, {0.7, 0.5}}); break;  // right
        case U'5': polys.push_back({{0.2, 0.65}, {0.8, 0.65}, {0.5, 0.3}}); break;  // up
        case U'6':
        case U'u': polys.push_back({{0.2, 0.35}, {0.8, 0.35}, {0.5, 0.7}}); break;  // down
        case U'0': rect(0.2, 0.7, 0.7, 0.8); break;                                 // minimise
        case U'1': rect(0.15, 0.15, 0.85, 0.85); break;                             // maximise
        case U'h':
        case U'i':
        case U'n': disc = true; break;  // bullet
        default: rect(0.2, 0.2, 0.8, 0.8); break;
      }
    } else if (r.symbol == Symbol::Wingdings) {
      switch (c) {
        case U'O':
          rect(0.15, 0.05, 0.25, 0.95);
          rect(0.25, 0.1, 0.85, 0.5);
          break;  // flag
        case 0xFC:
          bar(0.2, 0.55, 0.4, 0.75, 0.14);
          bar(0.4, 0.75, 0.8, 0.3, 0.14);
          break;
        case 0xFB:
          bar(0.25, 0.25, 0.75, 0.75, 0.14);
          bar(0.75, 0.25, 0.25, 0.75, 0.14);
          break;
        case U'l': disc = true; break;
        default: rect(0.2, 0.2, 0.8, 0.8); break;
      }
    } else {
      // Webdings: a film frame for the cine mark, a box otherwise.
      if (c == 0xB9) {
        rect(0.1, 0.2, 0.9, 0.3);
        rect(0.1, 0.7, 0.9, 0.8);
        rect(0.1, 0.2, 0.2, 0.8);
        rect(0.8, 0.2, 0.9, 0.8);
        polys.push_back({{0.4, 0.35}, {0.4, 0.65}, {0.65, 0.5}});
      } else {
        rect(0.2, 0.2, 0.8, 0.8);
      }
    }
    auto inside = [&](double x, double y) {
      // The disc is centred in the cell with radius 0.3, whose square is 0.09. While it is set,
      // the polygons are not looked at.
      if (disc) return (x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5) < 0.09;
      for (auto& poly : polys) {
        bool in = false;
        // Even-odd test: each edge that a ray from the point towards larger x crosses flips the
        // answer. The division is reached only for edges whose ends lie on different sides of y,
        // so the divisor is never zero.
        for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
          if ((poly[i].second > y) != (poly[j].second > y) &&
              x < (poly[j].first - poly[i].first) * (y - poly[i].second) / (poly[j].second - poly[i].second) +
                      poly[i].first)
            in = !in;
        }
        // Each polygon is tested by itself, so overlapping shapes add up. One parity over all of
        // them would punch a hole where the two bars of the cross meet.
        if (in) return true;
      }
      return false;
    };
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) hits += inside((x + (sx + 0.5) / 4) / size, (y + (sy + 0.5) / 4) / size);
        // All 16 samples inside would give 256, which does not fit a byte, hence the limit of 255;
        // 8 samples give 128.
        g.alpha[size_t(y) * size + x] = BYTE(std::min(255, hits * 16));
      }
    return g;
  }

  std::shared_mutex m_mutex;
  FT_Library m_lib = nullptr;
  std::map<std::string, FT_Face> m_faces;
  std::map<std::string, Realized> m_realized;
  std::map<GlyphKey, Glyph> m_glyphs;
};

// Width of a decoded run in the font (tabs expanded to `tabWidth` stops when nonzero).
// The width of a run that starts `start` pixels into its line (tabs stop
// at multiples of tabWidth from the line's start).
int RunWidthFrom(FontEngine& fe, const Realized& r, const std::u32string& s, int tabWidth, int start) {
  // The count begins at start, so the result is the end position in the line, not the run's own
  // width. DrawText relies on this by passing each result back in as the next start.
  int64_t w = start;
  for (char32_t c : s) {
    // A tab moves to the next stop strictly beyond the current position: with stops every 56
    // pixels, 10 goes to 56 and 56 goes to 112.
    if (c == U'\t' && tabWidth > 0) w = (w / tabWidth + 1) * tabWidth;
    else w += fe.GlyphOf(r, c).advance;
    // Capped after every character, so the final conversion to int cannot overflow however long
    // the text is.
    w = std::min<int64_t>(w, INT_MAX / 2);
  }
  return int(w);
}

int RunWidth(FontEngine& fe, const Realized& r, const std::u32string& s, int tabWidth = 0) {
  return RunWidthFrom(fe, r, s, tabWidth, 0);
}

Realized RealizeFor(const DC& dc) {
  FontEngine& fe = FontEngine::Get();
  // With no font selected, a zeroed LOGFONT gives the default: the proportional family, regular
  // weight, a 16 pixel cell and the name "System".
  LOGFONT lf = dc.st.font ? dc.st.font->lf : LOGFONT{};
  return fe.Realize(lf);
}

// native: the colour as the canvas stores it (for a palette a search of
// every entry, so it is found once a run, not once a glyph).
void BlendGlyph(Canvas& c, const Glyph& g, int gx, int gy, COLORREF color, uint32_t native, const RECT* clip) {
  Pixmap& pm = *c.pm;
  BYTE cr = GetRValue(color), cg = GetGValue(color), cb = GetBValue(color);
  for (int y = 0; y < g.h; ++y) {
    int py = gy + y;
    int x0 = gx, x1 = gx + g.w;
    if (clip) {
      // The optional clip is applied here in canvas pixels; ClipRun is then handed the remaining
      // span of the row and calls back with the parts to draw.
      if (py < clip->top || py >= clip->bottom) continue;
      x0 = std::max(x0, int(clip->left));
      x1 = std::min(x1, int(clip->right));
    }
    ClipRun(c, py, x0, x1, [&](int yy, int a, int b) {
      // Shifted back by gx so that the loop can index the glyph's row directly with the canvas
      // column x.
      const BYTE* alpha = g.alpha.data() + size_t(y) * g.w - gx;
      for (int x = a; x < b; ++x) {
        unsigned al = alpha[x];
        if (!al) continue;
        if (pm.bpp >= 24) {
          uint32_t d = pm.Get(x, yy);
          // Weighted mean of text and background, with 127 added so the division rounds to
          // nearest. At coverage 0 it would give the background, at 255 exactly the text colour.
          auto mix = [&](unsigned dv, unsigned sv) { return (sv * al + dv * (255 - al) + 127) / 255; };
          uint32_t v = mix((d >> 16) & 0xFF, cr) << 16 | mix((d >> 8) & 0xFF, cg) << 8 | mix(d & 0xFF, cb);
          pm.Put(x, yy, v);
        } else if (pm.bpp == 16) {
          // Fields of a 16-bit pixel are too narrow to mix in place, so it is widened to a
          // COLORREF, blended and converted back.
          COLORREF d = pm.ToColor(pm.Get(x, yy));
          auto mix = [&](unsigned dv, unsigned sv) { return BYTE((sv * al + dv * (255 - al) + 127) / 255); };
          pm.Put(x, yy, pm.FromColor(RGB(mix(GetRValue(d), cr), mix(GetGValue(d), cg), mix(GetBValue(d), cb))));
        } else if (al >= 128) {
          pm.Put(x, yy, native);
        }
      }
    });
  }
}

// Draws a decoded run with its baseline-left at (x, baseline) in pixel coordinates.
void DrawRun(DC& dc, Canvas& c, const Realized& r, int x, int baseline, const std::u32string& s, const INT* dx,
             const RECT* clip, int tabWidth = 0) {
  FontEngine& fe = FontEngine::Get();
  COLORREF color = dc.Resolve(dc.st.text);
  const uint32_t native = c.pm->FromColor(color);
  int pen = x;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t ch = s[i];
    int start = pen;
    if (ch == U'\t' && tabWidth > 0) {
      // Stops are counted from the start of the run, just as RunWidth counts from 0, so drawn and
      // measured widths agree. With x at 100, stops of 56 and the pen at 130, the tab goes to 156.
      pen = x + ((pen - x) / tabWidth + 1) * tabWidth;
    } else {
      const Glyph& g = fe.GlyphOf(r, ch);
      if (!g.alpha.empty()) BlendGlyph(c, g, pen + g.left, baseline - g.top, color, native, clip);
      // Given advances replace the font's own and are indexed by decoded character, so dx must
      // hold at least s.size() entries.
      pen += dx ? dx[i] : g.advance;
    }
    (void)start;
  }
  // Line thickness grows with the font: 1 pixel below a size of 28, then 2, and so on.
  int thick = std::max(1, r.pixelSize / 14);
  Paint line = SolidPaint(*c.pm, color);
  // The rule runs from the start to the final pen position, so it must come after the loop and
  // also covers blanks and tabs.
  auto rule = [&](int y) {
    RECT rc{x, y, pen, y + thick};
    if (clip)
      rc = RECT{std::max(rc.left, clip->left), std::max(rc.top, clip->top), std::min(rc.right, clip->right),
                std::min(rc.bottom, clip->bottom)};
    FillRop2(c, rc, line, R2_COPYPEN);
  };
  if (r.underline) rule(baseline + std::max(1, r.descent / 2));
  if (r.strike) rule(baseline - r.ascent / 3);
  c.Touch(RECT{x, baseline - r.ascent, pen, baseline + r.descent});
}

// The device-side text output shared by TextOut, ExtTextOut and DrawText.
BOOL TextOutCore(DcRef& dc, int x, int y, UINT options, const RECT* lprect, const std::u32string& s, const INT* lpDx,
                 const RECT* extraClip = nullptr, int tabWidth = 0) {
  FontEngine& fe = FontEngine::Get();
  Canvas c;
  PrepareCanvas(*dc.dc, c);
  if (!c.Valid()) return FALSE;
  Realized r = RealizeFor(*dc.dc);
  int width = 0;
  // The width must be summed from the same advances DrawRun will use, or alignment and the
  // background cell would not match the drawn text.
  if (lpDx)
    for (size_t i = 0; i < s.size(); ++i) width += lpDx[i];
  else width = RunWidth(fe, r, s, tabWidth);
  bool updateCp = dc->st.align & TA_UPDATECP;
  // With TA_UPDATECP the caller's x and y are ignored and the current position is used. The origin
  // is copied here, so moving the position further down does not shift this run.
  POINT origin = updateCp ? dc->st.pos : POINT{x, y};
  POINT p = dc->ToDevice(origin.x, origin.y);
  int px = p.x + c.org.x, py = p.y + c.org.y;
  // TA_CENTER includes the bit of TA_RIGHT, so the masked value is compared whole; testing single
  // bits would take centred text for right-aligned. The same holds for TA_BASELINE and TA_BOTTOM
  // below.
  UINT h = dc->st.align & TA_CENTER;
  if (h == TA_CENTER) px -= width / 2;
  else if (h == TA_RIGHT) px -= width;
  UINT v = dc->st.align & TA_BASELINE;
  int baseline = v == TA_BASELINE ? py : v == TA_BOTTOM ? py - r.descent : py + r.ascent;
  // Left-aligned text moves the position past its end, right-aligned text back to its beginning,
  // and centred text leaves it where it was.
  if (updateCp) {
    if (h == TA_LEFT) dc->st.pos.x += width;
    else if (h == TA_RIGHT) dc->st.pos.x -= width;
  }
  RECT box{0, 0, 0, 0};
  if (lprect) {
    POINT a = dc->ToDevice(lprect->left, lprect->top), b = dc->ToDevice(lprect->right, lprect->bottom);
    box = RECT{a.x + c.org.x, a.y + c.org.y, b.x + c.org.x, b.y + c.org.y};
  }
  // Starts practically unbounded so that extraClip can be intersected with it whether or not
  // ETO_CLIPPED set a box. Halved limits leave room for arithmetic on the edges.
  RECT clip{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
  bool clipped = false;
  if (lprect && (options & ETO_CLIPPED)) {
    clip = box;
    clipped = true;
  }
  if (extraClip) {
    clip = RECT{std::max(clip.left, extraClip->left), std::max(clip.top, extraClip->top),
                std::min(clip.right, extraClip->right), std::min(clip.bottom, extraClip->bottom)};
    clipped = true;
  }
  Paint bk = SolidPaint(*c.pm, dc->Resolve(dc->st.bk));
  // Backgrounds go down before the glyphs, because BlendGlyph mixes the text colour with whatever
  // pixels are already there.
  if (lprect && (options & ETO_OPAQUE)) FillRop2(c, box, bk, R2_COPYPEN);
  if (dc->st.bkMode == OPAQUE) {
    RECT cell{px, baseline - r.ascent, px + width, baseline + r.descent};
    if (clipped)
      cell = RECT{std::max(cell.left, clip.left), std::max(cell.top, clip.top), std::min(cell.right, clip.right),
                  std::min(cell.bottom, clip.bottom)};
    FillRop2(c, cell, bk, R2_COPYPEN);
  }
  DrawRun(*dc.dc, c, r, px, baseline, s, lpDx, clipped ? &clip : nullptr, tabWidth);
  return TRUE;
}

}  // namespace

}  // namespace qor::gdi

using namespace qor::gdi;

HFONT CreateFontIndirect(const LOGFONT* lplf) {
  if (!lplf) return nullptr;
  auto f = std::make_shared<Font>();
  f->lf = *lplf;
  // Ends a name that fills the whole array; GetTextFace later reads it as a C string.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return AddAs<HFONT>(f);
}

HFONT CreateFont(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                 DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                 DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName) {
  // Zeroed because the bytes of the LOGFONT serve as the cache key in Realize, and because strncpy
  // below leaves the last byte of the name untouched as its terminator.
  LOGFONT lf{};
  lf.lfHeight = cHeight;
  lf.lfWidth = cWidth;
  lf.lfEscapement = cEscapement;
  lf.lfOrientation = cOrientation;
  lf.lfWeight = cWeight;
  lf.lfItalic = BYTE(bItalic != 0);
  lf.lfUnderline = BYTE(bUnderline != 0);
  lf.lfStrikeOut = BYTE(bStrikeOut != 0);
  lf.lfCharSet = BYTE(iCharSet);
  lf.lfOutPrecision = BYTE(iOutPrecision);
  lf.lfClipPrecision = BYTE(iClipPrecision);
  lf.lfQuality = BYTE(iQuality);
  lf.lfPitchAndFamily = BYTE(iPitchAndFamily);
  if (pszFaceName) std::strncpy(lf.lfFaceName, pszFaceName, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

namespace {
// A negative count means the text runs to its terminating zero. The view does not own the bytes,
// so they must outlive it.
std::string_view Bytes(LPCSTR s, int c) {
  if (!s) return {};
  return c < 0 ? std::string_view(s) : std::string_view(s, size_t(c));
}
}  // namespace

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString, UINT c, const INT* lpDx) {
  DcRef dc = LockDc(hdc);
  if (!dc) return FALSE;
  std::u32string s = Decode(Bytes(lpString, lpString ? int(c) : 0));
  // Advances given per byte apply per character only when the bytes were single-byte text.
  const INT* dx = (lpDx && s.size() == c) ? lpDx : nullptr;
  return TextOutCore(dc, x, y, options, lprect, s, dx);
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  // Must be refused here: ExtTextOut would turn a negative count back into an int, and Bytes would
  // read it as "up to the terminator".
  if (c < 0) return FALSE;
  return ExtTextOut(hdc, x, y, 0, nullptr, lpString, UINT(c), nullptr);
}

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
  DcRef dc = LockDc(hdc);
  if (!dc || !psizl || c < 0 || (!lpString && c > 0)) return FALSE;
  FontEngine& fe = FontEngine::Get();
  Realized r = RealizeFor(*dc.dc);
  // No tab width is passed, so a tab is measured as an ordinary glyph, the same way TextOut draws
  // it.
  psizl->cx = RunWidth(fe, r, Decode(Bytes(lpString, c)));
  psizl->cy = r.Height();
  return TRUE;
}

BOOL GetTextExtentPoint(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
  return GetTextExtentPoint32(hdc, lpString, c, psizl);
}

BOOL GetTextExtentExPoint(HDC hdc, LPCSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit, LPINT lpnDx,
                          LPSIZE lpSize) {
  DcRef dc = LockDc(hdc);
  if (!dc || cchString < 0 || (!lpszString && cchString > 0)) return FALSE;
  FontEngine& fe = FontEngine::Get();
  Realized r = RealizeFor(*dc.dc);
  std::u32string s = Decode(Bytes(lpszString, cchString));
  int w = 0, fit = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    w += fe.GlyphOf(r, s[i]).advance;
    if (lpnDx) lpnDx[i] = w;
    // With advances of 7 and a limit of 20, the running widths are 7, 14 and 21, so fit ends at 2.
    // The loop goes on past the limit because lpSize reports the whole string.
    if (w <= nMaxExtent) fit = int(i) + 1;
  }
  if (lpnFit) *lpnFit = fit;
  if (lpSize) *lpSize = SIZE{w, r.Height()};
  return TRUE;
}

BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC lptm) {
  DcRef dc = LockDc(hdc);
  if (!dc || !lptm) return FALSE;
  Realized r = RealizeFor(*dc.dc);
  *lptm = TEXTMETRIC{};
  lptm->tmHeight = r.Height();
  lptm->tmAscent = r.ascent;
  lptm->tmDescent = r.descent;
  lptm->tmInternalLeading = r.internalLeading;
  lptm->tmExternalLeading = 0;
  lptm->tmAveCharWidth = r.aveWidth;
  lptm->tmMaxCharWidth = r.maxWidth;
  lptm->tmWeight = r.weight;
  lptm->tmDigitizedAspectX = 96;
  lptm->tmDigitizedAspectY = 96;
  lptm->tmFirstChar = 0x20;
  lptm->tmLastChar = 0xFF;
  lptm->tmDefaultChar = 0x1F;
  lptm->tmBreakChar = 0x20;
  lptm->tmItalic = r.italic;
  lptm->tmUnderlined = r.underline;
  lptm->tmStruckOut = r.strike;
  // The font's high four bits are kept and the low four replaced by 6, so 0x31 is reported as
  // 0x36. Without a selected font the value is fixed.
  lptm->tmPitchAndFamily = BYTE(dc->st.font ? (dc->st.font->lf.lfPitchAndFamily & 0xF0) | 0x06 : 0x26);
  lptm->tmCharSet = r.symbol != Symbol::None ? SYMBOL_CHARSET : ANSI_CHARSET;
  return TRUE;
}

int GetTextFace(HDC hdc, int c, LPSTR lpName) {
  DcRef dc = LockDc(hdc);
  if (!dc) return 0;
  std::string name = dc->st.font ? std::string(dc->st.font->lf.lfFaceName) : std::string("System");
  if (name.empty()) name = "System";
  // Without a buffer the answer is the size needed, terminator included; with one it is the count
  // of characters copied, terminator excluded. A buffer of 4 receives "Sys" from "System" and the
  // result is 3.
  if (!lpName) return int(name.size()) + 1;
  if (c <= 0) return 0;
  size_t n = std::min(name.size(), size_t(c - 1));
  std::memcpy(lpName, name.data(), n);
  lpName[n] = 0;
  return int(n);
}

// ---------------------------------------------------------------------------
// DrawText.

namespace {

struct TextLine {
  // Holds the text with its prefixes already removed, so underline is an index into this text and
  // not into the caller's string.
  std::u32string text;
  int underline = -1;  // index of the prefixed character
  int width = 0;
};

// Removes '&' prefixes: "&&" stands for '&', "&x" underlines x.
TextLine StripPrefix(const std::u32string& s, bool noPrefix) {
  TextLine line;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!noPrefix && s[i] == U'&') {
      if (i + 1 < s.size() && s[i + 1] == U'&') {
        line.text.push_back(U'&');
        ++i;
      } else if (i + 1 < s.size()) {
        // Points at the character about to be appended, which is why the '&' must have a
        // successor; a lone '&' at the end is just dropped. With several prefixes the last one
        // wins.
        line.underline = int(line.text.size());
      }
      continue;
    }
    line.text.push_back(s[i]);
  }
  return line;
}

}  // namespace

int DrawText(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  DcRef dc = LockDc(hdc);
  if (!dc || !lprc || (!lpchText && cchText != 0)) return 0;
  std::u32string all = Decode(Bytes(lpchText, cchText));
  FontEngine& fe = FontEngine::Get();
  const Realized r = RealizeFor(*dc.dc);
  // Tab stops are eight average characters apart. The minimum of 1 matters because a tab width of
  // 0 means tabs are not expanded.
  const int tab = (format & DT_EXPANDTABS) ? 8 * std::max(1, r.aveWidth) : 0;
  int lineHeight = r.Height();
  int maxWidth = lprc->right - lprc->left;
  bool noPrefix = format & DT_NOPREFIX;

  // Split into lines, then break long lines at blanks.
  std::vector<std::u32string> raw;
  if (format & DT_SINGLELINE) {
    std::u32string one;
    for (char32_t ch : all)
      if (ch != U'\r' && ch != U'\n') one.push_back(ch);
    raw.push_back(one);
  } else {
    std::u32string cur;
    for (size_t i = 0; i < all.size(); ++i) {
      // Skips the CR of a CR LF pair so the LF alone ends the line; a CR or LF by itself also ends
      // one.
      if (all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') continue;
      if (all[i] == U'\n' || all[i] == U'\r') {
        raw.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(all[i]);
      }
    }
    // The rest after the last break is added even if empty, so empty text gives one line and "a\n"
    // gives two.
    raw.push_back(cur);
  }
  std::vector<TextLine> lines;
  for (const std::u32string& line : raw) {
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
      lines.push_back(StripPrefix(line, noPrefix));
      continue;
    }
    size_t pos = 0;
    // The test comes last so that an empty line still yields one entry and keeps its height.
    do {
      // Take words while they fit; a word wider than the rectangle stands
      // alone. Each word is measured once, on from the width before it.
      size_t end = pos, lastFit = std::u32string::npos, measured = pos;
      int width = 0;
      while (end <= line.size()) {
        size_t next = line.find(U' ', end);
        if (next == std::u32string::npos) next = line.size();
        // Measured without prefixes, since they take no space. With 7 pixels a character and 40
        // available, "one two three" goes 21, then 49, so "one" stands alone; "two" goes 21, then
        // 63, and "three" takes the third line.
        width = RunWidthFrom(fe, r, StripPrefix(line.substr(measured, next - measured), noPrefix).text, tab, width);
        measured = next;
        if (width > maxWidth && lastFit != std::u32string::npos) break;
        lastFit = next;
        end = next + 1;
        if (next == line.size()) break;
      }
      if (lastFit == std::u32string::npos) lastFit = line.size();
      lines.push_back(StripPrefix(line.substr(pos, lastFit - pos), noPrefix));
      // The blanks at a break belong to neither line, so the next one starts at a word.
      pos = lastFit;
      while (pos < line.size() && line[pos] == U' ') ++pos;
    } while (pos < line.size());
  }
  for (TextLine& l : lines) {
    l.width = RunWidth(fe, r, l.text, tab);
    // Skipped with DT_CALCRECT, so that the rectangle is computed from the full text and not from
    // a shortened one.
    if ((format & DT_END_ELLIPSIS) && l.width > maxWidth && !(format & DT_CALCRECT)) {
      const std::u32string dots = U"...";
      const int dotsWidth = RunWidth(fe, r, dots);
      // The widths of every prefix, in one pass; the longest that leaves
      // room for the dots is found by binary search.
      std::vector<int> upTo(l.text.size() + 1, 0);
      for (size_t i = 0; i < l.text.size(); ++i) upTo[i + 1] = RunWidthFrom(fe, r, l.text.substr(i, 1), tab, upTo[i]);
      const auto fits =
          std::partition_point(upTo.begin(), upTo.end(), [&](int w) { return int64_t(w) + dotsWidth <= maxWidth; });
      // upTo[0] stands for the empty prefix, hence the minus 1. With 7 pixels a character, dots of
      // 9 and 30 available, the prefixes 0, 7, 14 and 21 fit, so three characters stay. If the
      // dots alone are too wide, they are all that is left.
      l.text.resize(fits == upTo.begin() ? 0 : size_t(fits - upTo.begin()) - 1);
      // The underlined character may have been cut away; without this the underline would land
      // under one of the dots.
      if (l.underline >= int(l.text.size())) l.underline = -1;
      l.text += dots;
      l.width = RunWidth(fe, r, l.text, tab);
    }
  }
  int total = lineHeight * int(lines.size());
  // Only the right and bottom edges are changed and nothing is drawn.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const TextLine& l : lines) widest = std::max(widest, l.width);
    lprc->right = lprc->left + widest;
    lprc->bottom = lprc->top + total;
    return total;
  }
  int y = lprc->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = lprc->top + (lprc->bottom - lprc->top - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = lprc->bottom - lineHeight;
  }
  // TextOutCore takes its alignment from the DC, and x and y here are top-left corners. A
  // TA_UPDATECP left set would even make it ignore them. The old value is put back after the loop,
  // so an early return added in between would have to restore it too.
  UINT savedAlign = dc->st.align;
  dc->st.align = TA_LEFT | TA_TOP;
  RECT clipPx{};
  const RECT* clip = nullptr;
  if (!(format & DT_NOCLIP)) {
    // TextOutCore expects its extra clip in canvas pixels, so the rectangle is converted and moved
    // by the canvas origin, which the probe canvas is prepared to supply.
    POINT a = dc->ToDevice(lprc->left, lprc->top), b = dc->ToDevice(lprc->right, lprc->bottom);
    Canvas probe;
    PrepareCanvas(*dc.dc, probe);
    clipPx = RECT{a.x + probe.org.x, a.y + probe.org.y, b.x + probe.org.x, b.y + probe.org.y};
    clip = &clipPx;
  }
  for (const TextLine& l : lines) {
    int x = lprc->left;
    if (format & DT_CENTER) x = lprc->left + (maxWidth - l.width) / 2;
    else if (format & DT_RIGHT) x = lprc->right - l.width;
    // With DT_PREFIXONLY the text is left out but the underline below is still drawn.
    if (!(format & DT_PREFIXONLY)) TextOutCore(dc, x, y, 0, nullptr, l.text, nullptr, clip, tab);
    if (l.underline >= 0 && !(format & DT_HIDEPREFIX)) {
      // The offset is the width of the text before the marked character, measured with the same
      // tab stops as the drawing so that the line sits under it.
      const int ux = RunWidth(fe, r, l.text.substr(0, size_t(l.underline)), tab);
      const int uw = fe.GlyphOf(r, l.text[size_t(l.underline)]).advance;
      Canvas c;
      PrepareCanvas(*dc.dc, c);
      if (c.Valid()) {
        // y plus the ascent is the baseline, so the underline is a single row of pixels starting
        // one below it.
        POINT p = dc->ToDevice(x + ux, y + r.ascent + 1);
        RECT rc{p.x + c.org.x, p.y + c.org.y, p.x + c.org.x + uw, p.y + c.org.y + 1};
        if (clip)
          rc = RECT{std::max(rc.left, clip->left), std::max(rc.top, clip->top), std::min(rc.right, clip->right),
                    std::min(rc.bottom, clip->bottom)};
        FillRop2(c, rc, SolidPaint(*c.pm, dc->Resolve(dc->st.text)), R2_COPYPEN);
      }
    }
    y += lineHeight;
  }
  dc->st.align = savedAlign;
  return total;
}

// Fontconfig keeps a few blocks of its configuration parse unreachable for
// the life of the process; the leak checker of the sanitizer build is told so.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // The LeakSanitizer runtime finds this function by its name and calls it itself, so the name and
  // the exported linkage must stay as they are. Each line of the string is one suppression,
  // matched against the module in a leak's stack.
  return "leak:libfontconfig.so\n";
}
