// Layout and painting of one document: litehtml lays out the tagged markup
// of our DOM and paints it through our GDI; hits and boxes map back to our
// nodes by the tag that each element carries.
#pragma once

#include "PageImage.h"
#include "PagePath.h"

#include "gdi/Gdi.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace litehtml {
class document;
class element;
}  // namespace litehtml

namespace qor::page {

class CPageContainer;

class CPageLayout {
 public:
  // Sub-resources (sheets, images) resolve against baseFile inside root;
  // refusals go to report.
  CPageLayout(const CPageRoot& root, std::string baseFile, std::function<void(const std::string&)> report);
  ~CPageLayout();
  CPageLayout(const CPageLayout&) = delete;
  CPageLayout& operator=(const CPageLayout&) = delete;

  // Takes a page's tagged markup and lays it out at a width.
  void SetMarkup(const std::string& taggedHtml);
  void Render(int width, int height);
  bool IsBuilt() const { return m_pDoc != nullptr; }
  int GetWidth() const;
  int GetHeight() const;
  // Paints with the page's origin at (x, y), clipped to clip (device units).
  void Draw(HDC hdc, int x, int y, const RECT& clip);
  // Gives a laid-out element a new style attribute (laid out again at the
  // next Render); false when the node has no element here.
  bool Restyle(int nodeId, const std::string& style);
  // The node id of the element at a point of the page (0: none).
  int HitTest(int x, int y) const;
  // The box of a node id in page coordinates; false when it has none.
  bool GetBox(int nodeId, RECT* box) const;

 private:
  void MapElements();

  std::unique_ptr<CPageContainer> m_pContainer;
  std::shared_ptr<litehtml::document> m_pDoc;
  std::unordered_map<int, std::weak_ptr<litehtml::element>> m_elements;
  int m_nWidth = 0;
  int m_nHeight = 0;
};

}  // namespace qor::page
