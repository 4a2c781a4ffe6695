// The texts of a managed toolbar's layout in the configuration: the entries
// of "System`ToolBar`<n>" in their formats, the "Items" list and the node
// names.
#pragma once

#include "CfList.h"

#include "base/Geometry.h"

#include <string>
#include <utility>
#include <vector>

namespace tblayout {

struct Layout {
  int width = 0;
  int dockId = 0;
  CRect rect{0, 0, 0, 0};
  int floatStyle = 0;
  CPoint floatPos{0, 0};
  float scale = 1.0f;
  std::string name;
  std::string items;
  bool hasItems = false;  // an "Items" entry was stored
  int visible = 1;
};

// "5,1,-1,7," for the commands 5, 1, -1, 7.
std::string FormatItems(const std::vector<int>& ids);
// Reads ids while a comma follows at a position above 0; a comma at the
// start or an empty element ends the list, text after the last comma is ignored.
std::vector<int> ParseItems(const std::string& text);
// The bar index a saved node names ("System`ToolBar`5" or "5"); -1 for a
// name that is no number or an index above the last bar's (223).
int IndexOfNode(const char* node);
// The entries in the order they are written, each with its text.
std::vector<std::pair<std::string, std::string>> FormatLayout(const Layout& layout);
// Each entry from the per-display node (when given) or the bar node; a
// missing or unreadable value takes the default.
Layout ReadLayout(CCfList& list, const char* node, const char* displayNode);

}  // namespace tblayout
