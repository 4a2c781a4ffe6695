// Reading RTF into formatted runs.
#include "controls/RichEdit.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace qor::controls {
namespace {

// Windows-1252 bytes 0x80..0x9F as Unicode; the rest of the code page is Latin-1.
const unsigned short kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Appends one code point as one to four UTF-8 bytes: 0x20AC becomes E2 82 AC. Nothing is checked
// here, so callers must pass values below 0x110000 that are not surrogates; Apply substitutes
// 0xFFFD for those.
void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

unsigned long FromCp1252(unsigned char c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c; }

// Where the text of a group goes. Skip and FieldInstruction both make Emit drop it.
enum class Dest { Text, Skip, FontTable, ColourTable, FieldInstruction };

// What a group inherits and '}' restores. The text member of format stays empty; characters
// collect in m_pending instead.
struct State {
  RichRun format;
  Dest dest = Dest::Text;
  int uc = 1;  // characters to skip after \uN
};

// Single-pass reader, good for one Read. It keeps a reference to the input, so the string must
// outlive it.
class Reader {
 public:
  explicit Reader(const std::string& rtf) : m_in(rtf) {}

  std::vector<RichRun> Read() {
    m_stack.push_back(State{});
    // RichRun's own default, 0, is black, so the "default colour" marker has to be set explicitly.
    m_stack.back().format.colour = 0xFFFFFFFF;
    while (m_pos < m_in.size()) {
      const char c = m_in[m_pos++];
      switch (c) {
        // A group starts as a copy of its parent, so changes inside it vanish at '}'. push_back
        // allows an element of the same vector as its argument, even when it reallocates.
        case '{': m_stack.push_back(m_stack.back()); break;
        case '}': EndGroup(); break;
        case '\\': ControlWord(); break;
        case '\r':
        case '\n': break;
        default: Character(static_cast<unsigned char>(c));
      }
    }
    Flush();
    return std::move(m_runs);
  }

 private:
  const std::string& m_in;
  size_t m_pos = 0;
  std::vector<State> m_stack;
  std::vector<RichRun> m_runs;
  std::string m_pending;  // text of the current format not yet in a run
  // Describes every character in m_pending; Emit flushes before letting it change.
  RichRun m_pendingFormat;
  int m_skipChars = 0;           // fallback characters after \uN still to skip
  unsigned long m_highHalf = 0;  // a \uN high surrogate waiting for its low half
  std::map<int, std::string> m_fonts;
  // -1 means between entries, when Character drops what it reads.
  int m_fontIndex = -1;  // font table entry being read
  std::string m_fontName;
  std::vector<COLORREF> m_colours;
  int m_red = 0, m_green = 0, m_blue = 0;
  bool m_colourSet = false;

  State& Top() { return m_stack.back(); }

  void EndGroup() {
    // Covers an entry closed by '}' without a ';'. After a ';' the index is already -1, so nothing
    // is stored twice.
    if (Top().dest == Dest::FontTable && m_fontIndex >= 0) EndFont();
    // The bottom state is never popped, so a surplus '}' is harmless and Top() always has an
    // element.
    if (m_stack.size() > 1) m_stack.pop_back();
  }

  void EndFont() {
    while (!m_fontName.empty() && (m_fontName.back() == ';' || m_fontName.back() == ' ')) m_fontName.pop_back();
    if (m_fontIndex >= 0) m_fonts[m_fontIndex] = m_fontName;
    m_fontIndex = -1;
    m_fontName.clear();
  }

  static bool Same(const RichRun& a, const RichRun& b) {
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.halfPoints == b.halfPoints &&
           a.colour == b.colour && a.face == b.face;
  }

  void Flush() {
    if (m_pending.empty()) return;
    // Formatting that was switched and switched back without visible effect rejoins the previous
    // run, so neighbouring runs always differ in format.
    if (!m_runs.empty() && Same(m_runs.back(), m_pendingFormat)) {
      m_runs.back().text += m_pending;
    } else {
      RichRun run = m_pendingFormat;
      run.text = std::move(m_pending);
      m_runs.push_back(std::move(run));
    }
    // A moved-from string has no guaranteed content, so it is cleared explicitly.
    m_pending.clear();
  }

  void Emit(unsigned long cp) {
    // This comes before the surrogate check so that the fallback character after a high half is
    // swallowed without breaking up the pair.
    if (m_skipChars > 0) {
      --m_skipChars;
      return;
    }
    if (m_highHalf) {
      // A high surrogate that no low one followed stands for nothing.
      m_highHalf = 0;
      Emit(0xFFFD);
    }
    const State& s = Top();
    if (s.dest == Dest::FontTable) {
      if (cp == ';') EndFont();
      else if (cp >= 0x20) AppendUtf8(m_fontName, cp);
      return;
    }
    if (s.dest == Dest::ColourTable) {
      if (cp == ';') {
        // "\red255\green0\blue0;" stores RGB(255, 0, 0). A bare ';' sets no component and stores
        // the default colour marker, yet still takes an index, which keeps \cf numbers aligned.
        m_colours.push_back(m_colourSet ? RGB(m_red, m_green, m_blue) : 0xFFFFFFFF);
        m_red = m_green = m_blue = 0;
        m_colourSet = false;
      }
      return;
    }
    if (s.dest != Dest::Text) return;
    // Formats are compared only when a character arrives, so "\b\b0" with no text between makes no
    // run.
    if (!m_pending.empty() && !Same(m_pendingFormat, s.format)) Flush();
    m_pendingFormat = s.format;
    AppendUtf8(m_pending, cp);
  }

  void Character(unsigned char c) {
    if (Top().dest == Dest::FontTable && m_fontIndex < 0) return;
    Emit(FromCp1252(c));
  }

  void ControlWord() {
    if (m_pos >= m_in.size()) return;
    const char c = m_in[m_pos];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++m_pos;
      switch (c) {
        case '\\':
        case '{':
        case '}': Character(static_cast<unsigned char>(c)); return;
        case '~': Emit(0xA0); return;
        case '_': Emit('-'); return;
        // Only the current group is affected, and '}' restores the parent's destination. Apply
        // tests destination words before it gives up on skipped groups, so "\*\fldinst" is still
        // recognised.
        case '*': Top().dest = Dest::Skip; return;  // an optional destination we do not know
        case '\'': {
          if (m_pos + 2 > m_in.size()) return;
          const std::string hex = m_in.substr(m_pos, 2);
          m_pos += 2;
          char* end = nullptr;
          const long value = std::strtol(hex.c_str(), &end, 16);
          if (*end == 0) Character(static_cast<unsigned char>(value));
          return;
        }
        case '\r':
        // For a CR LF pair the CR makes the paragraph and Read drops the LF, so only one break
        // results.
        case '\n': Emit('\n'); return;  // "\" then a line end is a paragraph
        default: return;                // \- \| \: and the like
      }
    }
    const size_t start = m_pos;
    while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos]))) ++m_pos;
    const std::string word = m_in.substr(start, m_pos - start);
    bool hasParam = false;
    long param = 0;
    if (m_pos < m_in.size() && (m_in[m_pos] == '-' || std::isdigit(static_cast<unsigned char>(m_in[m_pos])))) {
      const size_t p = m_pos;
      if (m_in[m_pos] == '-') ++m_pos;
      while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos])) && m_pos - p < 10) ++m_pos;
      while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos]))) ++m_pos;  // overlong
      // strtol clamps to the range of long instead of overflowing.
      param = std::strtol(m_in.substr(p, std::min<size_t>(m_pos - p, 11)).c_str(), nullptr, 10);
      // A '-' with no digits after it does not count as a parameter.
      hasParam = m_pos - p > (m_in[p] == '-' ? 1u : 0u);
    }
    // One space belongs to the control word as its delimiter; a second one is text, so "\b  x"
    // yields " x".
    if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;
    Apply(word, hasParam, param);
  }

  void Apply(const std::string& word, bool hasParam, long param) {
    // These references point into m_stack, so nothing called from here may push or pop a group.
    State& s = Top();
    RichRun& f = s.format;
    // "\b" and "\b1" switch on, "\b0" switches off.
    const bool on = !hasParam || param != 0;
    // Tested before the destination, because raw bytes inside a skipped picture may contain braces
    // that would upset the group stack. The count is clamped between zero and the input left.
    if (word == "bin") {
      // Binary data is skipped whole.
      m_pos += size_t(std::max(0L, std::min<long>(param, long(m_in.size() - m_pos))));
      return;
    }
    if (s.dest == Dest::ColourTable) {
      if (word == "red") m_red = int(param), m_colourSet = true;
      else if (word == "green") m_green = int(param), m_colourSet = true;
      else if (word == "blue") m_blue = int(param), m_colourSet = true;
      return;
    }
    if (s.dest == Dest::FontTable) {
      if (word == "f" && hasParam) {
        if (m_fontIndex >= 0) EndFont();
        m_fontIndex = int(param);
      }
      return;
    }
    if (word == "fonttbl") s.dest = Dest::FontTable;
    else if (word == "colortbl") s.dest = Dest::ColourTable;
    else if (word == "pict" || word == "object" || word == "objdata" || word == "stylesheet" || word == "info" ||
             word == "header" || word == "footer" || word == "headerl" || word == "headerr" || word == "footerl" ||
             word == "footerr" || word == "footnote" || word == "xe" || word == "tc" || word == "pn" ||
             word == "listtable" || word == "listoverridetable" || word == "rsidtbl" || word == "generator" ||
             word == "themedata" || word == "colorschememapping" || word == "latentstyles" || word == "datastore" ||
             word == "nonshppict" || word == "shp")
      s.dest = Dest::Skip;
    else if (word == "fldinst") s.dest = Dest::FieldInstruction;
    else if (s.dest != Dest::Text) return;
    else if (word == "par" || word == "sect" || word == "page") Emit('\n');
    else if (word == "line") Emit('\v');
    else if (word == "tab") Emit('\t');
    else if (word == "emdash") Emit(0x2014);
    else if (word == "endash") Emit(0x2013);
    else if (word == "bullet") Emit(0x2022);
    else if (word == "lquote") Emit(0x2018);
    else if (word == "rquote") Emit(0x2019);
    else if (word == "ldblquote") Emit(0x201C);
    else if (word == "rdblquote") Emit(0x201D);
    else if (word == "b") f.bold = on;
    else if (word == "i") f.italic = on;
    else if (word == "ul") f.underline = on;
    else if (word == "ulnone") f.underline = false;
    else if (word == "fs" && hasParam && param > 0 && param < 3276) f.halfPoints = int(param);
    else if (word == "cf" && hasParam)
      f.colour = param >= 0 && size_t(param) < m_colours.size() ? m_colours[size_t(param)] : 0xFFFFFFFF;
    else if (word == "f" && hasParam) {
      // Fonts and colours are resolved as the word is read, so the tables must precede the text
      // using them. An unknown number gives the control's face.
      auto it = m_fonts.find(int(param));
      f.face = it == m_fonts.end() ? std::string() : it->second;
    } else if (word == "plain") {
      const std::string face = f.face;
      f = RichRun{};
      f.colour = 0xFFFFFFFF;
      (void)face;
    } else if (word == "uc" && hasParam) s.uc = int(std::max(0L, std::min(param, 8L)));
    else if (word == "u" && hasParam) {
      // The parameter is often written as a signed 16-bit number: -10179 becomes 55357, which is
      // 0xD83D.
      const long cp = param < 0 ? param + 65536 : param;
      if (cp >= 0xD800 && cp < 0xDC00) {
        // UTF-16 text gives characters past U+FFFF as two \uN in a row.
        if (m_highHalf) {
          m_highHalf = 0;
          Emit(0xFFFD);  // the earlier high half had no low one
        }
        m_highHalf = static_cast<unsigned long>(cp);
      } else if (cp >= 0xDC00 && cp < 0xE000) {
        // The high half is cleared before Emit, which would otherwise put out 0xFFFD first. 0xD83D
        // then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        const unsigned long high = std::exchange(m_highHalf, 0);
        Emit(high ? 0x10000 + ((high - 0xD800) << 10) + (static_cast<unsigned long>(cp) - 0xDC00) : 0xFFFD);
      } else {
        Emit(cp > 0 && cp < 0x110000 ? static_cast<unsigned long>(cp) : 0xFFFD);
      }
      // Set after Emit, or the character itself would be skipped as its own fallback.
      m_skipChars = s.uc;
    }
    // Any other control word changes nothing here.
  }
};

}  // namespace

std::vector<RichRun> ParseRtf(const std::string& rtf) { return Reader(rtf).Read(); }

}  // namespace qor::controls
