// The document object model of a page: nodes parsed by gumbo into a tree of
// our own, the engine's truth. The tree owns every node it ever made (nodes
// taken out of the tree stay valid until the tree goes), so the script
// objects that name a node by its id never dangle.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::page {

enum class PageNodeType { Document, Element, Text, Comment };

struct CPageNode {
  PageNodeType m_eType = PageNodeType::Element;
  int m_nId = 0;                 // 1 and up, unique in the tree
  std::string m_sTag;            // elements: lower case
  std::string m_sText;           // text and comments
  std::vector<std::pair<std::string, std::string>> m_attrs;  // names in lower case
  CPageNode* m_pParent = nullptr;
  std::vector<CPageNode*> m_children;

  bool IsElement(std::string_view tag = {}) const {
    return m_eType == PageNodeType::Element && (tag.empty() || m_sTag == tag);
  }
  const std::string* GetAttr(std::string_view name) const;
  void SetAttr(std::string_view name, std::string value);
  bool RemoveAttr(std::string_view name);
};

class CPageTree {
 public:
  // Nesting deeper than this refuses the document.
  static constexpr int kMaxDepth = 256;
  // Nodes one document may make (scripts that build without end are stopped).
  static constexpr size_t kMaxNodes = 1000000;

  CPageTree();
  // Parses a whole page (UTF-8); false with a message for a page that nests
  // too deep. The tree is replaced either way.
  bool Parse(const std::string& html, std::string* error);
  // Parses markup as the children of an element of the given tag; null
  // nodes never; false for markup that nests too deep or too many nodes.
  bool ParseFragment(const std::string& html, const std::string& contextTag, std::vector<CPageNode*>* nodes,
                     std::string* error);

  CPageNode* GetDocument() const { return m_pDocument; }
  CPageNode* FromId(int id) const;
  CPageNode* NewNode(PageNodeType type, std::string tagOrText);  // null past kMaxNodes

  // Tree operations: a node is taken from its old parent first. Insert
  // before ref (null: at the end); false when child is an ancestor of parent.
  bool Insert(CPageNode* parent, CPageNode* child, CPageNode* ref);
  static bool Remove(CPageNode* child);
  void ReplaceChildren(CPageNode* parent, const std::vector<CPageNode*>& nodes);

  // Ancestors of a node (an element of the page has at least the document),
  // and the levels of descendants below it.
  static int DepthOf(const CPageNode* node);
  static int HeightOf(const CPageNode* node);

  // The first element of a tag in document order, and all of them ("*": every element).
  static CPageNode* FindFirst(const CPageNode* from, std::string_view tag);
  static void FindAll(const CPageNode* from, std::string_view tag, std::vector<CPageNode*>* out);
  CPageNode* FindById(std::string_view id) const;
  CPageNode* GetBody() const;     // the body element, or null (frameset pages)
  CPageNode* GetHtml() const;

  // Markup of a node: outer (with its own tags) or inner. Tagged markup
  // carries each element's id in the attribute kTagAttr.
  static constexpr const char* kTagAttr = "data-qorpage";
  static std::string Serialise(const CPageNode* node, bool outer, bool tagged = false);
  // The text of a node and its descendants (script and style text left out).
  static std::string GetText(const CPageNode* node);

 private:
  std::vector<std::unique_ptr<CPageNode>> m_nodes;
  CPageNode* m_pDocument = nullptr;
};

}  // namespace qor::page
