// CLeafkeepDlg: the page host's dialog. It shows one page of the disc in its
// browser and bridges the page's scripts to exported functions of a library
// the page names: a script writes "#COMMAND#" and a command into the status
// text; the host runs script text in the page through the document's title
// and a click on its body.
//
// Command grammar: a bare name, or a name, "?" and key=value pairs joined by
// "&" (values run to the next "&" and may hold "=" and "?"; nothing is
// decoded). "OnClose=<name>[&pairs]" keeps a command for the window's close,
// "SetDll?DllName=<path>[&IconID=<id>]" loads the library, "CloseLeafKeep"
// closes the window, any other name calls the library's export of that name
// with the values (at most six pairs).
#pragma once

#include "LeafkeepProtocol.h"
#include "PageEvents.h"
#include "WebBrowser2.h"

#include "framework/Dialog.h"

#include <ctime>
#include <string>
#include <vector>

class CLeafkeepDlgAutoProxy;

class CLeafkeepDlg : public CDialog, public IPageEvents {
 public:
  // commandLine: the page to show, as the program was given it.
  explicit CLeafkeepDlg(std::string commandLine = {}, CWnd* pParent = nullptr);
  ~CLeafkeepDlg() override;

  // The automation object attached to this dialog, or null.
  CLeafkeepDlgAutoProxy* m_pAutoProxy = nullptr;

  // Browser events.
  void OnStatusTextChange(const std::string& text) override;
  void OnTitleChange(const std::string& title) override;
  void OnDownloadComplete() override;
  void OnScriptError(const std::string& text) override;

  // 1 when the command was carried out, else 0.
  int ExecuteCommand(const std::string& text);
  // Fills the command name, keys and values; 0 for an empty text.
  int ParseCommand(const std::string& text);
  // Calls the export the command names with its values; 1 when called.
  int CallDllFunction();
  // 1 when the library the page names was loaded.
  int LoadPageDll(const std::string& name);
  // Shows an icon of the loaded library on the window.
  void SetIconFromDll(const std::string& id);
  // Runs script text in the page (through its "leaf_keep.js" document).
  void RunScript(const std::string& text);

  CWebBrowser2& GetBrowser() { return m_browser; }

 protected:
  // Wall-clock seconds and milliseconds, as the repeat filter reads them.
  struct CommandTime {
    time_t seconds = 0;
    unsigned milliseconds = 0;
  };
  virtual CommandTime GetCommandTime() const;
  // The pause between a title change and the caption that follows it.
  virtual void WaitBeforeCaption(DWORD milliseconds);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnClose() override;
  void OnSize(UINT nType, int cx, int cy) override;
  void OnPaint() override;
  void OnDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

  // While an automation client holds the program the window only hides.
  BOOL CanExit();
  // Libraries serve only a page read from a file of the disc.
  bool PageMayUseLibraries() const;
  LRESULT OnCopyData(const COPYDATASTRUCT* data);
  void OnSysCommand(UINT nID);
  void RunCloseCommand();
  bool RunRepeatFilter(const std::string& command);
  static bool Deliver(CPageDocument* document, const std::string& text);

  CWebBrowser2 m_browser;
  std::string m_strCommand;
  std::vector<std::string> m_astrKeys;
  std::vector<std::string> m_astrValues;
  std::string m_strDllPath;
  std::string m_strIconID;
  HMODULE m_hDll = nullptr;
  HICON m_hIcon = nullptr;
  std::string m_strPageURL;
  std::string m_strCloseCommand;

  std::string m_strCommandLine;
  // The repeat filter: the last command run and when the last command text came.
  std::string m_strLastCommand;
  CommandTime m_previousCommandTime;
  // The icons shown on the window (WM_SETICON), big and small.
  HICON m_hShownIcon[2] = {nullptr, nullptr};
};
