// One document of a page view: the top-level page or a frame of a frameset.
// Each has its DOM, its script heap (its own window) and its layout.
#pragma once

#include "PageLayout.h"
#include "PageNode.h"
#include "PagePath.h"
#include "PageScript.h"

#include "base/Geometry.h"
#include "gdi/Gdi.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CPageView;

class CPageDocument : private qor::page::IPageScriptHost {
 public:
  static constexpr size_t kMaxPageBytes = 16u << 20;
  static constexpr size_t kMaxScriptBytes = 4u << 20;
  static constexpr int kMaxFrameDepth = 8;

  CPageDocument(CPageView& view, CPageDocument* parent);
  ~CPageDocument() override;
  CPageDocument(const CPageDocument&) = delete;
  CPageDocument& operator=(const CPageDocument&) = delete;

  // "file://" + the absolute path, blanks as %20; empty when the page was refused.
  std::string GetURL() const;
  std::string GetTitle() const;
  void SetTitle(const std::string& title);
  bool HasBody() const;
  std::string GetBodyOuterHTML() const;
  // The src of each script element as written, in document order.
  std::vector<std::string> GetScriptSources() const;
  // Runs the body's click handlers as a click on it; false without a body.
  bool ClickBody();
  int GetFrameCount() const { return int(m_frames.size()); }
  CPageDocument* GetFrame(int index) const;
  // Runs script text; true with its value as text, false with the error's text.
  bool ExecScript(const std::string& script, std::string* resultOrError);

  // The view's side.
  bool Load(const std::string& address, const std::string& baseFile, int depth, std::string* error);
  void Layout(const RECT& area);
  void Paint(HDC hdc, const RECT& clip);
  const RECT& GetArea() const { return m_area; }
  const std::string& GetPath() const { return m_sPath; }
  CPageDocument* GetParent() const { return m_pParent; }
  CPageDocument* DocumentAt(POINT pt);  // the frame's document under a point
  void Click(POINT pt);
  void MouseMove(POINT pt);
  void FireTimer(int id);
  void ScrollBy(int dy);
  bool ReplaceFrame(CPageDocument* frame, const std::string& address);
  qor::page::CPageScript* GetScript() const { return m_pScript.get(); }

 private:
  // IPageScriptHost
  qor::page::CPageTree& GetTree() override { return m_tree; }
  std::string GetTitleText() override { return GetTitle(); }
  void SetTitleText(const std::string& title) override { SetTitle(title); }
  void SetStatusText(const std::string& text) override;
  std::string GetAddress() override { return GetURL(); }
  void RequestNavigate(const std::string& address) override;
  void ScrollTo(int x, int y) override;
  void TreeChanged() override { m_bDirty = true; }
  void StyleChanged(const qor::page::CPageNode* node) override;
  bool GetOffsets(const qor::page::CPageNode* node, int box[4]) override;
  int CountFrames() override { return int(m_frames.size()); }
  void SetTimer(int id, int ms, bool repeat) override;
  void KillTimer(int id) override;
  void ReportScriptError(const std::string& text) override;

  void LoadFrames(int depth);
  void RunScripts();
  void Relayout();
  void RunEntry(const std::function<bool(std::string*)>& entry);
  qor::page::CPageNode* NodeAt(POINT pt);
  void DispatchClick(qor::page::CPageNode* node, POINT pagePt);
  void ClampScroll();

  CPageView& m_view;
  CPageDocument* m_pParent;
  std::string m_sPath;  // real path of the page, empty when refused
  qor::page::CPageTree m_tree;
  std::unique_ptr<qor::page::CPageScript> m_pScript;
  std::unique_ptr<qor::page::CPageLayout> m_pLayout;
  std::vector<std::unique_ptr<CPageDocument>> m_frames;
  RECT m_area{};
  POINT m_scroll{};
  bool m_bDirty = true;
  std::vector<int> m_restyled;  // elements whose style changed since the last layout
  int m_nHoverId = 0;
};
