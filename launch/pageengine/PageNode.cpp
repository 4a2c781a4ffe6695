/*
 * Parses markup with gumbo into a tree of nodes, searches and rearranges that tree, and writes it
 * back as markup or text. Both parse methods take the same path: a cheap scan of the raw text,
 * gumbo, a depth check on its result, then a copy into our own nodes. The nodes sit in m_nodes,
 * whose positions give the ids; parent and child pointers link them but own nothing. Parse empties
 * that store, so node pointers from before it must not be used afterwards. Searches walk with an
 * explicit stack, while serialising recurses.
 */
#include "PageNode.h"

#include "PageText.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>

namespace qor::page {

namespace {

// Elements that take no content. The nesting count leaves them out because they never stay open,
// and the serialiser gives them no closing tag.
constexpr std::string_view kVoidTags[] = {"area", "base",  "br",   "col",   "embed", "hr",    "img",
                                          "input", "link", "meta", "param", "source", "track", "wbr",
                                          "frame", "basefont", "isindex"};

bool IsVoid(std::string_view tag) { return std::find(std::begin(kVoidTags), std::end(kVoidTags), tag) != std::end(kVoidTags); }

// Elements whose text is written back without escaping. A parser takes script and style text as it
// stands, so an escaped ampersand would come back as five characters and change the code.
bool IsRawText(std::string_view tag) { return tag == "script" || tag == "style" || tag == "xmp" || tag == "noscript"; }

// gumbo frees its tree recursively: markup that could open more elements
// than its stack bears is refused before gumbo sees it. Every start tag of
// an element that takes content counts (closing tags do not), so the bound
// is loose; pages that really nest deep are refused on gumbo's tree below.
bool MayOverrunParser(const std::string& html) {
  // The 20000th open element still passes, the next one is refused. The bound lies far above
  // kMaxDepth because the scan also counts tags inside comments and scripts, and elements whose
  // closing tag may be omitted.
  constexpr size_t kParserBound = 20000;
  size_t open = 0;
  for (size_t i = 0; i + 1 < html.size(); ++i) {
    if (html[i] != '<') continue;
    if (html[i + 1] == '/') {
      // Zero is the floor: the count is unsigned and would wrap, so that a few stray closing tags
      // could get a flat page refused.
      if (open) --open;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(html[i + 1]))) continue;
    size_t e = i + 1;
    while (e < html.size() && std::isalnum(static_cast<unsigned char>(html[e]))) ++e;
    if (!IsVoid(AsciiLower(std::string_view(html).substr(i + 1, e - i - 1))) && ++open > kParserBound) return true;
  }
  return false;
}

// Known tags get gumbo's own lower-case name. For others, such as custom elements, the name is cut
// out of the source text, on a local copy because the call narrows the piece in place. An element
// without source text gets an empty name.
std::string TagName(const GumboElement& el) {
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);
  return AsciiLower(std::string_view(piece.data ? piece.data : "", piece.data ? piece.length : 0));
}

// Counts levels below root, which is 0 itself: in a plain page html is 1, body 2, a paragraph in
// it 3 and its text 4.
int GumboDepthOf(const GumboNode* root) {
  int deepest = 0;
  std::vector<std::pair<const GumboNode*, int>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
      children = &node->v.element.children;
    else if (node->type == GUMBO_NODE_DOCUMENT)
      children = &node->v.document.children;
    if (!children) continue;
    for (unsigned i = 0; i < children->length; ++i)
      stack.emplace_back(static_cast<const GumboNode*>(children->data[i]), depth + 1);
  }
  return deepest;
}

// Keeps a pointer to the options, so these must be declared before the output and outlive it, as
// in both parse methods.
struct GumboOutputDeleter {
  const GumboOptions* options;
  void operator()(GumboOutput* out) const { gumbo_destroy_output(options, out); }
};

// The ampersand is escaped in both modes, or text that looks like an entity would be decoded at
// the next parse. Double quotes matter only in attributes, because SerialiseInto puts each value
// between them.
void EscapeInto(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += attribute ? "<" : "&lt;"; break;
      case '>': out += attribute ? ">" : "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      default: out += c;
    }
  }
}

void SerialiseInto(std::string& out, const CPageNode* node, bool tagged);

void SerialiseChildren(std::string& out, const CPageNode* node, bool tagged) {
  for (const CPageNode* c : node->m_children) SerialiseInto(out, c, tagged);
}

// The document has no markup of its own, so its outer and inner output are the same. No doctype is
// written, as the tree holds none.
void SerialiseInto(std::string& out, const CPageNode* node, bool tagged) {
  switch (node->m_eType) {
    case PageNodeType::Document:
      SerialiseChildren(out, node, tagged);
      return;
    case PageNodeType::Comment:
      out += "<!--" + node->m_sText + "-->";
      return;
    case PageNodeType::Text:
      if (node->m_pParent && node->m_pParent->m_eType == PageNodeType::Element && IsRawText(node->m_pParent->m_sTag))
        out += node->m_sText;
      else
        EscapeInto(out, node->m_sText, false);
      return;
    case PageNodeType::Element:
      break;
  }
  out += '<';
  out += node->m_sTag;
  for (const auto& [name, value] : node->m_attrs) {
    out += ' ';
    out += name;
    out += "=\"";
    EscapeInto(out, value, true);
    out += '"';
  }
  if (tagged) out += std::string(" ") + CPageTree::kTagAttr + "=\"" + std::to_string(node->m_nId) + "\"";
  out += '>';
  if (IsVoid(node->m_sTag)) return;
  SerialiseChildren(out, node, tagged);
  out += "</" + node->m_sTag + ">";
}

}  // namespace

// The pointer leads into m_attrs and holds only until attributes are added or removed. Names
// compare exactly, so callers pass lower case.
const std::string* CPageNode::GetAttr(std::string_view name) const {
  for (const auto& [n, v] : m_attrs)
    if (n == name) return &v;
  return nullptr;
}

void CPageNode::SetAttr(std::string_view name, std::string value) {
  for (auto& [n, v] : m_attrs)
    if (n == name) {
      v = std::move(value);
      return;
    }
  m_attrs.emplace_back(std::string(name), std::move(value));
}

bool CPageNode::RemoveAttr(std::string_view name) {
  auto it = std::find_if(m_attrs.begin(), m_attrs.end(), [&](const auto& a) { return a.first == name; });
  if (it == m_attrs.end()) return false;
  m_attrs.erase(it);
  return true;
}

CPageTree::CPageTree() { m_pDocument = NewNode(PageNodeType::Document, {}); }

// The id is the new position plus one, which lets FromId index instead of search and keeps 0 free
// for "no node". Single nodes are never erased, or later ids would name the wrong entries;
// detached nodes therefore still count towards kMaxNodes.
CPageNode* CPageTree::NewNode(PageNodeType type, std::string tagOrText) {
  if (m_nodes.size() >= kMaxNodes) return nullptr;
  auto node = std::make_unique<CPageNode>();
  node->m_eType = type;
  node->m_nId = int(m_nodes.size()) + 1;
  if (type == PageNodeType::Element)
    node->m_sTag = std::move(tagOrText);
  else
    node->m_sText = std::move(tagOrText);
  m_nodes.push_back(std::move(node));
  return m_nodes.back().get();
}

CPageNode* CPageTree::FromId(int id) const {
  return id >= 1 && size_t(id) <= m_nodes.size() ? m_nodes[size_t(id) - 1].get() : nullptr;
}

namespace {

// Copies gumbo's children of `from` below `to`, without recursion.
bool CopyTree(CPageTree& tree, const GumboVector& from, CPageNode* to) {
  // Each entry pairs a list of children still to copy with their new parent. A list is copied to
  // its end before another is taken, so siblings keep their order, but ids do not follow document
  // order: for a div holding a p, then a span, the div and the span get their ids before the p.
  std::vector<std::pair<const GumboVector*, CPageNode*>> work{{&from, to}};
  while (!work.empty()) {
    auto [children, parent] = work.back();
    work.pop_back();
    for (unsigned i = 0; i < children->length; ++i) {
      const auto* g = static_cast<const GumboNode*>(children->data[i]);
      CPageNode* node = nullptr;
      switch (g->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          node = tree.NewNode(PageNodeType::Element, TagName(g->v.element));
          if (!node) return false;
          const GumboVector& attrs = g->v.element.attributes;
          for (unsigned a = 0; a < attrs.length; ++a) {
            const auto* attr = static_cast<const GumboAttribute*>(attrs.data[a]);
            node->SetAttr(AsciiLower(attr->name), attr->value);
          }
          work.emplace_back(&g->v.element.children, node);
          break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          node = tree.NewNode(PageNodeType::Text, g->v.text.text);
          break;
        case GUMBO_NODE_COMMENT:
          node = tree.NewNode(PageNodeType::Comment, g->v.text.text);
          break;
        default:
          continue;
      }
      // The node limit is reached. Nodes copied so far stay linked below their parents.
      if (!node) return false;
      node->m_pParent = parent;
      parent->m_children.push_back(node);
    }
  }
  return true;
}

const char kTooDeep[] = "The page is refused: its elements nest deeper than 256 levels.";
const char kTooMany[] = "The page is refused: it makes too many nodes.";

}  // namespace

bool CPageTree::Parse(const std::string& html, std::string* error) {
  m_nodes.clear();
  // The old document node has just been destroyed. The new one is the first in the store and so
  // gets id 1 again.
  m_pDocument = NewNode(PageNodeType::Document, {});
  if (MayOverrunParser(html)) {
    if (error) *error = kTooDeep;
    return false;
  }
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  std::unique_ptr<GumboOutput, GumboOutputDeleter> out(
      gumbo_parse_with_options(&options, html.data(), html.size()), GumboOutputDeleter{&options});
  if (!out) {
    if (error) *error = "The page cannot be parsed.";
    return false;
  }
  // A depth of exactly 256 passes; the html element and text nodes count as levels too.
  if (GumboDepthOf(out->document) > kMaxDepth) {
    if (error) *error = kTooDeep;
    return false;
  }
  if (!CopyTree(*this, out->document->v.document.children, m_pDocument)) {
    if (error) *error = kTooMany;
    return false;
  }
  return true;
}

// Adds to the same store without touching existing nodes. The results have no parent until the
// caller places them, and depth is measured within the fragment alone. On failure the list is left
// empty.
bool CPageTree::ParseFragment(const std::string& html, const std::string& contextTag, std::vector<CPageNode*>* nodes,
                              std::string* error) {
  nodes->clear();
  if (MayOverrunParser(html)) {
    if (error) *error = kTooDeep;
    return false;
  }
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboTag context = gumbo_tag_enum(contextTag.c_str());
  // The context decides which tags the parser accepts: a td survives in a tr, while in a div its
  // tags are dropped and only its text stays. Unknown names fall back to div.
  options.fragment_context = context == GUMBO_TAG_UNKNOWN ? GUMBO_TAG_DIV : context;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  std::unique_ptr<GumboOutput, GumboOutputDeleter> out(
      gumbo_parse_with_options(&options, html.data(), html.size()), GumboOutputDeleter{&options});
  if (!out || !out->root || out->root->type != GUMBO_NODE_ELEMENT) {
    if (error) *error = "The markup cannot be parsed.";
    return false;
  }
  if (GumboDepthOf(out->root) > kMaxDepth) {
    if (error) *error = kTooDeep;
    return false;
  }
  // CopyTree needs a parent to attach to. The holder never joins the page but stays in the store,
  // so it uses up one id.
  CPageNode* holder = NewNode(PageNodeType::Element, "div");
  if (!holder || !CopyTree(*this, out->root->v.element.children, holder)) {
    if (error) *error = kTooMany;
    return false;
  }
  // Otherwise the nodes would still name the holder as their parent, and DepthOf would count it.
  for (CPageNode* c : holder->m_children) c->m_pParent = nullptr;
  *nodes = std::move(holder->m_children);
  holder->m_children.clear();
  return true;
}

// The refusals come before any change, so a failed call leaves child where it was.
bool CPageTree::Insert(CPageNode* parent, CPageNode* child, CPageNode* ref) {
  if (!parent || !child || child == parent) return false;
  // A child found above parent would end up below itself, and walks over the tree would never end.
  for (CPageNode* p = parent; p; p = p->m_pParent)
    if (p == child) return false;
  if (ref && ref->m_pParent != parent) return false;
  // Nothing moves here. Going on would take ref out of the list, the search would miss it, and the
  // node would land at the end.
  if (ref == child) return true;
  Remove(child);
  // Searched only after Remove, since child may leave this same list and shift it: moving A before
  // C in A, B, C must find C at 1, not 2.
  auto at = ref ? std::find(parent->m_children.begin(), parent->m_children.end(), ref) : parent->m_children.end();
  parent->m_children.insert(at, child);
  child->m_pParent = parent;
  return true;
}

// The node keeps its children and its storage, so it can be inserted again.
bool CPageTree::Remove(CPageNode* child) {
  if (!child || !child->m_pParent) return false;
  auto& list = child->m_pParent->m_children;
  list.erase(std::remove(list.begin(), list.end(), child), list.end());
  child->m_pParent = nullptr;
  return true;
}

void CPageTree::ReplaceChildren(CPageNode* parent, const std::vector<CPageNode*>& nodes) {
  for (CPageNode* c : parent->m_children) c->m_pParent = nullptr;
  parent->m_children.clear();
  for (CPageNode* n : nodes) Insert(parent, n, nullptr);
}

int CPageTree::DepthOf(const CPageNode* node) {
  int depth = 0;
  for (const CPageNode* p = node ? node->m_pParent : nullptr; p; p = p->m_pParent) ++depth;
  return depth;
}

// A leaf gives 0. After an insert, the deepest node lies at DepthOf(parent) + 1 + HeightOf(child).
int CPageTree::HeightOf(const CPageNode* node) {
  int height = 0;
  std::vector<std::pair<const CPageNode*, int>> stack{{node, 0}};
  while (!stack.empty()) {
    auto [n, level] = stack.back();
    stack.pop_back();
    height = std::max(height, level);
    for (const CPageNode* c : n->m_children) stack.emplace_back(c, level + 1);
  }
  return height;
}

// Children are pushed last to first, so the first is popped next and the walk keeps document
// order. The start node is no candidate, and an empty tag matches any element.
CPageNode* CPageTree::FindFirst(const CPageNode* from, std::string_view tag) {
  std::vector<const CPageNode*> stack{from};
  while (!stack.empty()) {
    const CPageNode* n = stack.back();
    stack.pop_back();
    if (n != from && n->IsElement(tag)) return const_cast<CPageNode*>(n);
    for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

void CPageTree::FindAll(const CPageNode* from, std::string_view tag, std::vector<CPageNode*>* out) {
  const bool any = tag == "*";
  std::vector<const CPageNode*> stack{from};
  while (!stack.empty()) {
    const CPageNode* n = stack.back();
    stack.pop_back();
    if (n != from && n->m_eType == PageNodeType::Element && (any || n->m_sTag == tag))
      out->push_back(const_cast<CPageNode*>(n));
    for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it) stack.push_back(*it);
  }
}

// Detached nodes are not found, as the walk starts at the document. With duplicate ids the first
// in document order wins.
CPageNode* CPageTree::FindById(std::string_view id) const {
  std::vector<const CPageNode*> stack{m_pDocument};
  while (!stack.empty()) {
    const CPageNode* n = stack.back();
    stack.pop_back();
    if (n->m_eType == PageNodeType::Element) {
      const std::string* v = n->GetAttr("id");
      if (v && *v == id) return const_cast<CPageNode*>(n);
    }
    for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

CPageNode* CPageTree::GetHtml() const {
  for (CPageNode* c : m_pDocument->m_children)
    if (c->IsElement("html")) return c;
  return nullptr;
}

CPageNode* CPageTree::GetBody() const {
  CPageNode* html = GetHtml();
  if (!html) return nullptr;
  for (CPageNode* c : html->m_children)
    if (c->IsElement("body")) return c;
  return nullptr;
}

std::string CPageTree::Serialise(const CPageNode* node, bool outer, bool tagged) {
  std::string out;
  if (!node) return out;
  if (outer)
    SerialiseInto(out, node, tagged);
  else
    SerialiseChildren(out, node, tagged);
  return out;
}

std::string CPageTree::GetText(const CPageNode* node) {
  std::string out;
  if (!node) return out;
  if (node->m_eType == PageNodeType::Text || node->m_eType == PageNodeType::Comment) return node->m_sText;
  std::vector<const CPageNode*> stack{node};
  while (!stack.empty()) {
    const CPageNode* n = stack.back();
    stack.pop_back();
    if (n->m_eType == PageNodeType::Text) out += n->m_sText;
    // Skips the whole element, but not when it is the start node: asked directly, a script or
    // title gives its text.
    if (n->m_eType == PageNodeType::Element && (IsRawText(n->m_sTag) || n->m_sTag == "title") && n != node) continue;
    for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

}  // namespace qor::page
