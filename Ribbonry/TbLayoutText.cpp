// Layout texts of the managed toolbars.
#include "TbLayoutText.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tblayout {

namespace {

// Turns a toolbar layout into named text entries and back, and reads the numbers, button lists and
// node names they use. FormatLayout writes the entries that ReadLayout later fetches by the same
// names, so both must change together. Numbers go through a strict parser that refuses trailing
// text and values outside the int range. Bad input does not stop the reading: the field concerned
// falls back to a default.
std::optional<long> ParseInt(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < -0x7FFFFFFFL || value > 0x7FFFFFFFL) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return std::nullopt;
  return value;
}

// Whole comma-separated numbers, exactly `count` of them.
std::optional<std::vector<int>> ParseInts(const std::string& text, size_t count) {
  std::vector<int> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // An empty piece fails like any other non-number, so "1,,2" is refused as a whole.
    const auto value = ParseInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!value) return std::nullopt;
    out.push_back(int(*value));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

}  // namespace

// Each number is followed by a comma, the last one too: 5, 0, 7 becomes "5,0,7,". ParseItems
// relies on this.
std::string FormatItems(const std::vector<int>& ids) {
  std::string text;
  for (int id : ids) text += std::to_string(id) + ",";
  return text;
}

std::vector<int> ParseItems(const std::string& text) {
  std::vector<int> ids;
  std::string rest = text;
  // Stops at an empty piece or when no comma is left, so "5,0,7" without its final comma gives
  // only 5 and 0.
  for (size_t comma = rest.find(','); comma != std::string::npos && comma > 0; comma = rest.find(',')) {
    int id = 0;
    // A piece that does not start with a number is skipped and the rest is still read: "5,x,7,"
    // gives 5 and 7.
    if (std::sscanf(rest.substr(0, comma).c_str(), "%d", &id) == 1) ids.push_back(id);
    rest = rest.substr(comma + 1);
  }
  return ids;
}

// Takes the part after the last backtick, or the whole text if there is none: "Bars`12" gives 12,
// "224" gives -1.
int IndexOfNode(const char* node) {
  if (!node) return -1;
  const char* name = std::strrchr(node, '`');
  name = name ? name + 1 : node;
  // At most three digits pass, so atoi cannot overflow.
  if (!*name || std::strspn(name, "0123456789") != std::strlen(name) || std::strlen(name) > 3) return -1;
  const int index = std::atoi(name);
  return index <= 223 ? index : -1;
}

std::vector<std::pair<std::string, std::string>> FormatLayout(const Layout& layout) {
  char text[128];
  std::vector<std::pair<std::string, std::string>> entries;
  auto add = [&](const char* entry, std::string value) { entries.emplace_back(entry, std::move(value)); };
  std::snprintf(text, sizeof text, "%d", layout.width);
  add("Width", text);
  std::snprintf(text, sizeof text, "%d", layout.dockId);
  add("DockID", text);
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", int(layout.rect.left), int(layout.rect.top), int(layout.rect.right),
                int(layout.rect.bottom));
  add("Rect", text);
  std::snprintf(text, sizeof text, "%d", layout.floatStyle);
  add("FloatStyle", text);
  std::snprintf(text, sizeof text, "%d,%d", int(layout.floatPos.x), int(layout.floatPos.y));
  add("FloatPos", text);
  std::snprintf(text, sizeof text, "%f", double(layout.scale));
  // Six decimals are kept, so 0.1234567 comes back as 0.123457.
  add("Scale", text);
  // The name and the items are added directly, as their length is not bound by the text buffer.
  add("Name", layout.name);
  add("Items", layout.items);
  std::snprintf(text, sizeof text, "%d", layout.visible);
  add("Visible", text);
  return entries;
}

Layout ReadLayout(CCfList& list, const char* node, const char* displayNode) {
  // Each entry is looked up on its own, first under the display node and then under the plain
  // node, so one layout can mix values from both.
  auto get = [&](const char* entry) -> std::optional<std::string> {
    CString value;
    if (displayNode && *displayNode && list.GetStringEx(value, displayNode, nullptr, entry))
      return std::string(value.GetString());
    if (list.GetStringEx(value, node, nullptr, entry)) return std::string(value.GetString());
    return std::nullopt;
  };
  Layout layout;
  // A missing entry keeps the default of Layout, while an unreadable number becomes 0.
  if (auto v = get("Width")) layout.width = int(ParseInt(*v).value_or(0));
  if (auto v = get("DockID")) layout.dockId = int(ParseInt(*v).value_or(0));
  // All four numbers must be readable, otherwise the default rectangle stays whole.
  if (auto v = get("Rect"))
    if (auto r = ParseInts(*v, 4)) layout.rect = CRect((*r)[0], (*r)[1], (*r)[2], (*r)[3]);
  if (auto v = get("FloatStyle")) layout.floatStyle = int(ParseInt(*v).value_or(0));
  if (auto v = get("FloatPos"))
    if (auto p = ParseInts(*v, 2)) layout.floatPos = CPoint((*p)[0], (*p)[1]);
  if (auto v = get("Items")) {
    layout.items = *v;
    // Tells a stored but empty button list from one that was never stored.
    layout.hasItems = true;
  }
  if (auto v = get("Scale")) {
    char* end = nullptr;
    const double scale = std::strtod(v->c_str(), &end);
    // A stretch divides the bitmap's height: only finite values above 0 will do.
    if (end != v->c_str() && *end == '\0' && std::isfinite(scale) && scale > 0.0 && scale < 1000.0)
      layout.scale = float(scale);
  }
  if (auto v = get("Name")) layout.name = *v;
  // An unreadable value counts as visible.
  if (auto v = get("Visible")) layout.visible = int(ParseInt(*v).value_or(1));
  return layout;
}

}  // namespace tblayout
