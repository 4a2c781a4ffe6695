/*
 * Turns a page address into a live document: the file is parsed into a tree, its frames become
 * child documents, its scripts run on the tree, and a layout is made from the tree when painting,
 * hit testing or measuring needs it. Changes only mark the layout stale, m_bDirty for a full
 * rebuild and m_restyled for single elements; Relayout settles both. Titles, status texts and
 * script errors are queued at the view. m_pScript and m_pLayout are null until Load has parsed a
 * page.
 */
#include "PageDocument.h"

#include "PageText.h"
#include "PageView.h"

#include <algorithm>

using qor::page::CPageNode;
using qor::page::CPageRoot;
using qor::page::CPageTree;
using qor::page::PageNodeType;

namespace {

// Blanks of a title collapsed and trimmed, as a title is shown.
std::string CollapseBlanks(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
      // A blank is only remembered here and written before the next visible character, so leading
      // and trailing ones vanish: "  a \n b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Sizes of a frameset's "rows" or "cols" list ("100,*", "30%,70%") over a length.
std::vector<int> SplitFrames(const std::string& list, size_t count, int length) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Entries beyond the number of frames are ignored; missing ones count as "*".
  while (start <= list.size() && parts.size() < count) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  while (parts.size() < count) parts.push_back("*");
  std::vector<int> sizes(count, 0);
  int used = 0, stars = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string& p = parts[i];
    if (p.find('*') != std::string::npos) {
      ++stars;
    } else if (p.find('%') != std::string::npos) {
      sizes[i] = std::max(0, std::atoi(p.c_str())) * length / 100;
      used += sizes[i];
    } else {
      sizes[i] = std::max(0, std::atoi(p.c_str()));
      used += sizes[i];
    }
  }
  const int rest = std::max(0, length - used);
  // Stars share equally what the fixed sizes leave: "100,*" over 400 gives 100 and 300. A number
  // before the star has no weight, and stars get 0 when the fixed sizes already fill the length.
  for (size_t i = 0; i < count; ++i)
    if (parts[i].find('*') != std::string::npos) sizes[i] = rest / std::max(stars, 1);
  return sizes;
}

// A non-empty type decides alone; language is asked only without one, and a script with neither
// counts as runnable.
bool IsScriptType(const CPageNode* script) {
  const std::string* type = script->GetAttr("type");
  const std::string* language = script->GetAttr("language");
  if (type && !type->empty()) {
    const std::string t = qor::page::AsciiLower(*type);
    return t.find("javascript") != std::string::npos || t.find("ecmascript") != std::string::npos ||
           t.find("jscript") != std::string::npos;
  }
  if (language && !language->empty()) return qor::page::AsciiLower(*language).find("javascript") != std::string::npos ||
                                             qor::page::AsciiLower(*language).find("jscript") != std::string::npos;
  return true;
}

}  // namespace

CPageDocument::CPageDocument(CPageView& view, CPageDocument* parent) : m_view(view), m_pParent(parent) {}

CPageDocument::~CPageDocument() {
  // Frames go first because they point back to this parent. Timers are removed before the script
  // engine, so none is left to fire into a destroyed document.
  m_frames.clear();
  m_view.RemoveTimersOf(this);
  m_pScript.reset();
  m_pLayout.reset();
}

std::string CPageDocument::GetURL() const { return qor::page::PageFileUrl(m_sPath); }

std::string CPageDocument::GetTitle() const {
  const CPageNode* title = CPageTree::FindFirst(m_tree.GetDocument(), "title");
  return title ? CollapseBlanks(CPageTree::GetText(title)) : std::string();
}

void CPageDocument::SetTitle(const std::string& text) {
  CPageNode* title = CPageTree::FindFirst(m_tree.GetDocument(), "title");
  if (!title) {
    CPageNode* head = CPageTree::FindFirst(m_tree.GetDocument(), "head");
    // A missing title is created in the head, or directly under the html element when there is no
    // head. Without either, nothing changes and no event is queued.
    CPageNode* holder = head ? head : m_tree.GetHtml();
    title = holder ? m_tree.NewNode(PageNodeType::Element, "title") : nullptr;
    if (!title) return;
    m_tree.Insert(holder, title, nullptr);
  }
  if (CPageNode* t = m_tree.NewNode(PageNodeType::Text, text)) m_tree.ReplaceChildren(title, {t});
  // Frames have no title of the view's own.
  if (!m_pParent) m_view.QueueEvent(CPageView::EventKind::Title, text);
}

bool CPageDocument::HasBody() const { return m_tree.GetBody() != nullptr; }

std::string CPageDocument::GetBodyOuterHTML() const { return CPageTree::Serialise(m_tree.GetBody(), true); }

// An inline script yields an empty string, so positions in the list match the script elements in
// document order.
std::vector<std::string> CPageDocument::GetScriptSources() const {
  std::vector<CPageNode*> scripts;
  CPageTree::FindAll(m_tree.GetDocument(), "script", &scripts);
  std::vector<std::string> sources;
  for (const CPageNode* s : scripts) {
    const std::string* src = s->GetAttr("src");
    sources.push_back(src ? *src : std::string());
  }
  return sources;
}

CPageDocument* CPageDocument::GetFrame(int index) const {
  return index >= 0 && size_t(index) < m_frames.size() ? m_frames[size_t(index)].get() : nullptr;
}

// Brackets a call into the script engine with the view's BeginRun and EndRun and turns a failure
// into a queued script error, so callers need no error handling of their own.
void CPageDocument::RunEntry(const std::function<bool(std::string*)>& entry) {
  m_view.BeginRun();
  std::string error;
  if (!entry(&error)) ReportScriptError(error);
  m_view.EndRun();
}

bool CPageDocument::ClickBody() {
  CPageNode* body = m_tree.GetBody();
  // A document whose load failed before the script engine was made reports false here;
  // DispatchClick relies on that engine.
  if (!body || !m_pScript) return false;
  DispatchClick(body, POINT{0, 0});
  return true;
}

bool CPageDocument::ExecScript(const std::string& script, std::string* resultOrError) {
  std::string text;
  bool ok = false;
  if (!m_pScript) {
    text = "The document runs no scripts.";
  } else {
    m_view.BeginRun();
    // Result and error share one string; the return value tells which it holds. The error goes to
    // the caller and is not queued as a script error.
    ok = m_pScript->Run(script, "ExecScript", &text, &text);
    m_view.EndRun();
  }
  if (resultOrError) *resultOrError = text;
  return ok;
}

bool CPageDocument::Load(const std::string& address, const std::string& baseFile, int depth, std::string* error) {
  const CPageRoot& root = m_view.GetRoot();
  std::string path, bytes;
  // Members are set only after reading and parsing have succeeded, so a page that cannot be read
  // leaves the path empty and the script engine null.
  if (!root.Resolve(address, baseFile, &path, error) || !CPageRoot::Read(path, kMaxPageBytes, &bytes, error)) return false;
  if (!m_tree.Parse(qor::page::DecodePageText(bytes), error)) return false;
  m_sPath = path;
  m_pScript = std::make_unique<qor::page::CPageScript>(static_cast<IPageScriptHost&>(*this));
  m_pLayout = std::make_unique<qor::page::CPageLayout>(root, m_sPath, [this](const std::string& text) {
    ReportScriptError(text);
  });
  // The order matters: frames are in place before this page's scripts run, and the title from the
  // markup is queued before any title a script sets.
  LoadFrames(depth);
  if (!m_pParent && CPageTree::FindFirst(m_tree.GetDocument(), "title"))
    m_view.QueueEvent(CPageView::EventKind::Title, GetTitle());
  RunScripts();
  // Scripts may have changed the tree, so the layout is built from its state after them. The load
  // handler runs last.
  m_bDirty = true;
  RunEntry([this](std::string* e) { return m_pScript->FireLoad(e); });
  return true;
}

void CPageDocument::LoadFrames(int depth) {
  std::vector<CPageNode*> frames;
  CPageTree::FindAll(m_tree.GetDocument(), "frame", &frames);
  for (const CPageNode* f : frames) {
    auto frame = std::make_unique<CPageDocument>(m_view, this);
    const std::string* src = f->GetAttr("src");
    std::string error;
    if (depth + 1 > kMaxFrameDepth)
      ReportScriptError("The frame \"" + (src ? *src : std::string()) + "\" is refused: frames nest too deep.");
    else if (src && !frame->Load(*src, m_sPath, depth + 1, &error))
      ReportScriptError(error);
    // A frame that was refused, failed or has no src is still added, as an empty document, which
    // keeps the indexes of GetFrame in step with the frame elements.
    m_frames.push_back(std::move(frame));
  }
}

void CPageDocument::RunScripts() {
  std::vector<CPageNode*> scripts;
  // The list is taken before the first script runs, so script elements that a script adds are not
  // run by this loop.
  CPageTree::FindAll(m_tree.GetDocument(), "script", &scripts);
  for (const CPageNode* s : scripts) {
    if (!IsScriptType(s)) continue;
    std::string source, name = "inline script";
    if (const std::string* src = s->GetAttr("src")) {
      std::string path, bytes, error;
      if (!m_view.GetRoot().Resolve(*src, m_sPath, &path, &error) ||
          !CPageRoot::Read(path, kMaxScriptBytes, &bytes, &error)) {
        ReportScriptError(error);
        // An unreadable script is reported and skipped; the ones after it still run.
        continue;
      }
      source = qor::page::DecodePageText(bytes);
      name = *src;
    } else {
      source = CPageTree::GetText(s);
    }
    // Each script is an entry of its own, so an error in one does not keep the next from running.
    RunEntry([&](std::string* e) { return m_pScript->Run(source, name, nullptr, e); });
  }
}

void CPageDocument::StyleChanged(const CPageNode* node) {
  // A pending full rebuild takes in all styles anyway, so single ids are noted only without one,
  // and each id once.
  if (!m_bDirty && std::find(m_restyled.begin(), m_restyled.end(), node->m_nId) == m_restyled.end())
    m_restyled.push_back(node->m_nId);
}

void CPageDocument::Relayout() {
  if (!m_pLayout) return;
  if (m_bDirty) {
    m_pLayout->SetMarkup(CPageTree::Serialise(m_tree.GetDocument(), true, true));
    m_bDirty = false;
  } else {
    // A changed style goes to the laid-out element; one it cannot take
    // (an element made since) rebuilds the layout.
    for (int id : m_restyled) {
      const CPageNode* node = m_tree.FromId(id);
      const std::string* style = node ? node->GetAttr("style") : nullptr;
      if (!m_pLayout->Restyle(id, style ? *style : std::string())) {
        m_pLayout->SetMarkup(CPageTree::Serialise(m_tree.GetDocument(), true, true));
        // The rebuilt markup already carries the remaining styles.
        break;
      }
    }
  }
  m_restyled.clear();
  // At least 1 by 1, so an empty or not yet assigned area never reaches the layout as a zero or
  // negative size.
  m_pLayout->Render(std::max<int>(1, m_area.right - m_area.left), std::max<int>(1, m_area.bottom - m_area.top));
}

void CPageDocument::Layout(const RECT& area) {
  m_area = area;
  const CPageNode* frameset = CPageTree::FindFirst(m_tree.GetDocument(), "frameset");
  if (frameset && !m_frames.empty()) {
    const std::string* cols = frameset->GetAttr("cols");
    // With both attributes present, cols wins and rows is ignored.
    const bool across = cols != nullptr;
    const std::string* list = across ? cols : frameset->GetAttr("rows");
    const int length = across ? area.right - area.left : area.bottom - area.top;
    const std::vector<int> sizes = SplitFrames(list ? *list : std::string(), m_frames.size(), length);
    int at = across ? area.left : area.top;
    for (size_t i = 0; i < m_frames.size(); ++i) {
      RECT r = area;
      if (across) {
        r.left = at;
        r.right = at + sizes[i];
      } else {
        r.top = at;
        r.bottom = at + sizes[i];
      }
      // Frames are laid end to end. Fractions dropped by SplitFrames stay uncovered at the far
      // edge: three stars over 100 take 33 each and leave 1.
      at += sizes[i];
      m_frames[i]->Layout(r);
    }
    // A frameset page shows only its frames, so its own content is not laid out.
    return;
  }
  Relayout();
  ClampScroll();
}

void CPageDocument::Paint(HDC hdc, const RECT& clip) {
  if (!m_frames.empty() && CPageTree::FindFirst(m_tree.GetDocument(), "frameset")) {
    for (auto& f : m_frames) f->Paint(hdc, clip);
    return;
  }
  RECT visible{};
  if (!IntersectRect(&visible, &clip, &m_area)) return;
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(hdc, &visible, white);
  if (!m_pLayout) return;
  // Style and tree changes since the last paint are settled here, however many there were, with
  // one Relayout.
  if (m_bDirty || !m_restyled.empty()) Relayout();
  const int saved = SaveDC(hdc);
  IntersectClipRect(hdc, visible.left, visible.top, visible.right, visible.bottom);
  // Scrolling moves the origin up and left: an area starting at 50 and scrolled by 120 draws from
  // -70. The clip set above keeps that from painting over neighbouring frames.
  m_pLayout->Draw(hdc, m_area.left - m_scroll.x, m_area.top - m_scroll.y, visible);
  RestoreDC(hdc, saved);
}

CPageDocument* CPageDocument::DocumentAt(POINT pt) {
  for (auto& f : m_frames) {
    const RECT& r = f->GetArea();
    // Right and bottom edges are exclusive, so a point on a shared border belongs to one frame
    // only. The search goes on inside that frame for nested framesets.
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return f->DocumentAt(pt);
  }
  return this;
}

CPageNode* CPageDocument::NodeAt(POINT pt) {
  if (!m_pLayout) return nullptr;
  if (m_bDirty || !m_restyled.empty()) Relayout();
  // The reverse of the shift in Paint: y 60 in an area starting at 50 and scrolled by 120 is y 130
  // of the layout.
  const int id = m_pLayout->HitTest(pt.x - m_area.left + m_scroll.x, pt.y - m_area.top + m_scroll.y);
  return m_tree.FromId(id);
}

void CPageDocument::DispatchClick(CPageNode* node, POINT pagePt) {
  bool prevented = false;
  RunEntry([&](std::string* e) { return m_pScript->Dispatch(node, "click", pagePt.x, pagePt.y, &prevented, e); });
  // A handler that prevents the default action also stops the link from being followed.
  if (prevented) return;
  // The nearest enclosing link counts, so a click on an image inside an "a" element follows that
  // link.
  for (CPageNode* n = node; n; n = n->m_pParent)
    if (const std::string* href = n->IsElement("a") ? n->GetAttr("href") : nullptr) {
      RequestNavigate(*href);
      return;
    }
}

void CPageDocument::Click(POINT pt) {
  if (!m_pScript) return;
  CPageNode* node = NodeAt(pt);
  // Blank space around the content belongs to the body, as the page sees it.
  if (!node || node->IsElement("html")) node = m_tree.GetBody();
  // Scripts get the point relative to the document's visible area, without the scroll offset.
  if (node) DispatchClick(node, POINT{pt.x - m_area.left, pt.y - m_area.top});
}

void CPageDocument::MouseMove(POINT pt) {
  if (!m_pScript) return;
  CPageNode* node = NodeAt(pt);
  const int id = node ? node->m_nId : 0;
  if (id == m_nHoverId) return;
  // The old node is looked up by id because a script may have removed it since; then no mouseout
  // is sent. Id 0 stands for no node.
  CPageNode* old = m_tree.FromId(m_nHoverId);
  // Stored before the handlers run, so they already see the new hover state and a repeated move
  // over the same node sends nothing.
  m_nHoverId = id;
  const int x = pt.x - m_area.left, y = pt.y - m_area.top;
  if (old) RunEntry([&](std::string* e) { return m_pScript->Dispatch(old, "mouseout", x, y, nullptr, e); });
  if (node) RunEntry([&](std::string* e) { return m_pScript->Dispatch(node, "mouseover", x, y, nullptr, e); });
}

void CPageDocument::FireTimer(int id) {
  if (m_pScript) RunEntry([&](std::string* e) { return m_pScript->FireTimer(id, e); });
}

void CPageDocument::ClampScroll() {
  if (!m_pLayout) return;
  if (m_bDirty || !m_restyled.empty()) Relayout();  // a script that changed the page scrolls the new one
  // Content 900 high in an area of 400 scrolls at most 500. The lower bound of 0 matters for short
  // pages: std::clamp needs an upper limit that is not below the lower one.
  const int maxY = std::max(0, m_pLayout->GetHeight() - int(m_area.bottom - m_area.top));
  const int maxX = std::max(0, m_pLayout->GetWidth() - int(m_area.right - m_area.left));
  m_scroll.x = std::clamp(int(m_scroll.x), 0, maxX);
  m_scroll.y = std::clamp(int(m_scroll.y), 0, maxY);
}

void CPageDocument::ScrollBy(int dy) {
  m_scroll.y += dy;
  ClampScroll();
  m_view.PageChanged();
}

void CPageDocument::ScrollTo(int x, int y) {
  m_scroll = POINT{x, y};
  ClampScroll();
  m_view.PageChanged();
}

bool CPageDocument::ReplaceFrame(CPageDocument* frame, const std::string& address) {
  for (auto& f : m_frames) {
    if (f.get() != frame) continue;
    auto fresh = std::make_unique<CPageDocument>(m_view, this);
    std::string error;
    // The address is resolved against the page the frame shows now, or against this page when the
    // frame has none.
    const std::string base = frame->m_sPath.empty() ? m_sPath : frame->m_sPath;
    if (!fresh->Load(address, base, 1, &error)) {
      ReportScriptError(error);
      return false;
    }
    // The new document is loaded completely before it takes the slot, so a failed load leaves the
    // old page showing. This assignment destroys the old document, and the caller's frame pointer
    // is dead once true is returned.
    f = std::move(fresh);
    return true;
  }
  return false;
}

void CPageDocument::SetStatusText(const std::string& text) { m_view.QueueEvent(CPageView::EventKind::Status, text); }

void CPageDocument::RequestNavigate(const std::string& address) {
  if (qor::page::IsScriptAddress(address)) {
    // Script text after the colon runs in this document and no navigation follows; its result is
    // dropped, but an error is reported.
    const std::string script = address.substr(address.find(':') + 1);
    std::string ignored;
    if (m_pScript && !m_pScript->Run(script, "javascript:", &ignored, &ignored)) ReportScriptError(ignored);
    return;
  }
  m_view.RequestNavigate(this, address);
}

bool CPageDocument::GetOffsets(const CPageNode* node, int box[4]) {
  if (!m_pLayout || !node) return false;
  // Measuring forces any pending layout, so a script that has just changed a style reads the
  // resulting size.
  if (m_bDirty || !m_restyled.empty() || !m_pLayout->IsBuilt()) Relayout();
  RECT r{};
  if (!m_pLayout->GetBox(node->m_nId, &r)) return false;
  box[0] = r.left;
  box[1] = r.top;
  // The last two values are width and height, not the right and bottom edges.
  box[2] = r.right - r.left;
  box[3] = r.bottom - r.top;
  return true;
}

void CPageDocument::SetTimer(int id, int ms, bool repeat) { m_view.AddTimer(this, id, ms, repeat); }

void CPageDocument::KillTimer(int id) { m_view.RemoveTimer(id); }

void CPageDocument::ReportScriptError(const std::string& text) {
  m_view.QueueEvent(CPageView::EventKind::ScriptError, text);
}
