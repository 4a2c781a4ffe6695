/*
 * Hosts a web page in a dialog and lets the page call functions of a library it names. Commands
 * arrive as status texts with a fixed prefix, pass the repeat filter and are parsed into a name
 * with keys and values; "SetDll" loads the library, and names not handled here are looked up among
 * its exports. Script goes the other way through the page's title and a click on its body. Loading
 * and calling both depend on m_strPageURL, set when a download completes, and on the browser's
 * root, set before the first navigation. While an automation proxy is attached, closing merely
 * hides the dialog.
 */
#include "LeafkeepDlg.h"

#include "LeafkeepDlgAutoProxy.h"
#include "LeafkeepResources.h"
#include "PagePaths.h"

#include "controls/Menu.h"
#include "framework/DC.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"
#include "kernel/Clock.h"
#include "kernel/Module.h"
#include "kernel/Path.h"
#include "ui/Message.h"
#include "ui/System.h"
#include "ui/Window.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sys/time.h>

#ifndef ICON_SMALL
#define ICON_SMALL 0
#define ICON_BIG 1
#endif

namespace {

using qor::kernel::EqualNoCase;
using qor::launch::kCommandPrefix;
using qor::launch::kCommandPrefixLength;

constexpr DWORD kRepeatPause = 2000;
constexpr DWORD kCaptionDelay = 300;
constexpr size_t kMaxExportArguments = 6;
constexpr const char* kDefaultIconId = "101";

// The length test comes first, so a text shorter than the prefix is refused before any comparison.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && EqualNoCase(std::string_view(text).substr(0, n), prefix);
}

std::string Lower(std::string text) {
  // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
  // which it does not allow.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the search would not run out.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The folder part of a path (up to its last separator), or empty.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

using ExportFunction = void (*)(const char*, const char*, const char*, const char*, const char*, const char*);

}  // namespace

BEGIN_MESSAGE_MAP(CLeafkeepDlg, CDialog)
ON_WM_CLOSE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CLeafkeepDlg::CLeafkeepDlg(std::string commandLine, CWnd* pParent)
    : CDialog(qor::launch::IDD_LEAFKEEP_DIALOG, pParent), m_strCommandLine(std::move(commandLine)) {
  qor::launch::LeafkeepResources();
  m_hIcon = ::LoadIcon(qor::launch::LeafkeepResources(), MAKEINTRESOURCE(qor::launch::IDR_MAINFRAME));
}

CLeafkeepDlg::~CLeafkeepDlg() {
  // Cuts the proxy's pointer back to this dialog, which would otherwise outlive it; OnDestroy does
  // the same when the window goes first.
  if (m_pAutoProxy) m_pAutoProxy->m_pDialog = nullptr;
}

// --- Commands from the page -----------------------------------------------

CLeafkeepDlg::CommandTime CLeafkeepDlg::GetCommandTime() const {
  timeval now{};
  gettimeofday(&now, nullptr);
  return CommandTime{now.tv_sec, unsigned(now.tv_usec / 1000)};
}

// True when the command is to run: not the last command again within the pause.
bool CLeafkeepDlg::RunRepeatFilter(const std::string& command) {
  const CommandTime now = GetCommandTime();
  DWORD elapsed = kRepeatPause + 1;
  // Seconds of 0 mean that no command came yet, and elapsed keeps its start value of 2001, just
  // past the pause. Otherwise, with the last command at 100 s 900 ms and now at 102 s 100 ms, it
  // is 2 * 1000 + 100 - 900 = 1200 ms, so the same command is refused.
  if (m_previousCommandTime.seconds != 0)
    elapsed = DWORD((now.seconds - m_previousCommandTime.seconds) * 1000 + now.milliseconds) -
              DWORD(m_previousCommandTime.milliseconds);
  // Stored for refused commands too, so the pause counts from the latest arrival: a command
  // repeated every second stays refused until it rests for 2 s or another one comes.
  m_previousCommandTime = now;
  if (command == m_strLastCommand && elapsed < kRepeatPause) return false;
  m_strLastCommand = command;
  return true;
}

void CLeafkeepDlg::OnStatusTextChange(const std::string& text) {
  if (text.compare(0, kCommandPrefixLength, kCommandPrefix) != 0) return;
  const std::string command = text.substr(kCommandPrefixLength);
  if (!RunRepeatFilter(command)) return;
  RunScript("ClearStatus()");
  ExecuteCommand(command);
}

// Answers 1 when the command was carried out or stored and 0 when it was refused, unknown or ended
// in a standard exception.
int CLeafkeepDlg::ExecuteCommand(const std::string& text) {
  try {
    // Tested before parsing, because the value is itself a command with its own '=' and '&'. The
    // first '&' becomes the '?' that ParseCommand expects: "OnClose=Save&id=5&x=1" stores
    // "Save?id=5&x=1". Without '=' the stored command stays as it was.
    if (StartsWithNoCase(text, "OnClose")) {
      const size_t equals = text.find('=');
      if (equals != std::string::npos) {
        m_strCloseCommand = text.substr(equals + 1);
        const size_t amp = m_strCloseCommand.find('&');
        if (amp != std::string::npos) m_strCloseCommand[amp] = '?';
      }
      return 1;
    }
    if (!ParseCommand(text)) return 0;
    if (EqualNoCase(m_strCommand, "SetDll")) {
      if (m_astrKeys.empty() || !EqualNoCase(m_astrKeys[0], "DllName")) return 0;
      // LoadPageDll also answers 0 when the resolved path is the one already held, so the page is
      // not told "Initialized()" again for it.
      if (!PageMayUseLibraries() || !LoadPageDll(m_astrValues[0])) return 0;
      RunScript("Initialized()");
      const bool hasIcon = m_astrKeys.size() >= 2 && EqualNoCase(m_astrKeys[1], "IconID");
      SetIconFromDll(hasIcon ? m_astrValues[1] : kDefaultIconId);
      return 1;
    }
    if (EqualNoCase(m_strCommand, "CloseLeafKeep")) {
      // Posted and not sent, so this command returns before the dialog begins to close.
      PostMessage(WM_CLOSE, 0, 0);
      return 1;
    }
    return CallDllFunction();
  } catch (const std::exception&) {
    return 0;
  }
}

// Splits "SetDll?DllName=a.dll&IconID=102" into the command "SetDll", the keys DllName and IconID
// and the values "a.dll" and "102". Keys and values are pushed in pairs, so equal indexes belong
// together. A last piece without '=' is dropped, and only an empty text answers 0.
int CLeafkeepDlg::ParseCommand(const std::string& text) {
  m_strCommand.clear();
  m_astrKeys.clear();
  m_astrValues.clear();
  if (text.empty()) return 0;
  const size_t question = text.find('?');
  if (question == std::string::npos) {
    m_strCommand = text;
    return 1;
  }
  m_strCommand = text.substr(0, question);
  std::string rest = text.substr(question + 1);
  while (!rest.empty()) {
    const size_t equals = rest.find('=');
    if (equals == std::string::npos) break;
    const std::string key = rest.substr(0, equals);
    rest = rest.substr(equals + 1);
    const size_t amp = rest.find('&');
    m_astrKeys.push_back(key);
    m_astrValues.push_back(rest.substr(0, amp));
    if (amp == std::string::npos) break;
    rest = rest.substr(amp + 1);
  }
  return 1;
}

// True when the page is a file inside the browser's root. It is asked for each load and each call,
// since the page may have changed after the library was loaded. An empty page path, a missing view
// or an empty root refuses.
bool CLeafkeepDlg::PageMayUseLibraries() const {
  const std::string path = qor::launch::FileUrlPath(m_strPageURL);
  const CPageView* view = m_browser.GetView();
  if (path.empty() || !view) return false;
  const std::string real = qor::launch::RealPath(qor::kernel::ResolvePath(path));
  const std::string& root = view->GetRoot().GetRoot();
  return !real.empty() && !root.empty() && qor::launch::PathInside(real, root);
}

int CLeafkeepDlg::CallDllFunction() {
  if (!m_hDll) return 0;
  int result = 0;
  // More than six keys refuse the call, since the export's fixed signature has room for six texts.
  if (m_astrKeys.size() <= kMaxExportArguments && PageMayUseLibraries()) {
    if (auto function = reinterpret_cast<ExportFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_hDll, m_strCommand.c_str())))) {
      // Six texts always: the values, then empty texts, so that an export
      // that takes more than the command gave reads "".
      const char* arguments[kMaxExportArguments];
      for (size_t i = 0; i < kMaxExportArguments; ++i)
        arguments[i] = i < m_astrValues.size() ? m_astrValues[i].c_str() : "";
      function(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
      result = 1;
    }
  }
  // The command is used up whether or not an export was found.
  m_strCommand.clear();
  m_astrKeys.clear();
  m_astrValues.clear();
  return result;
}

int CLeafkeepDlg::LoadPageDll(const std::string& name) {
  // A page URL that yields no file path is itself taken as the reference for resolving the name.
  std::string reference = qor::launch::FileUrlPath(m_strPageURL);
  if (reference.empty()) reference = m_strPageURL;
  const std::string resolved = ResolvePagePath(name, reference);
  if (EqualNoCase(resolved, m_strDllPath)) return 0;

  // The old library goes before the new one is tried, so a failed load leaves none, and later
  // calls answer 0 until another load succeeds.
  if (m_hDll) FreeLibrary(m_hDll);
  m_hDll = nullptr;
  m_strDllPath.clear();

  // By its path only when the real file lies in the page's folder (or
  // below) or in the program folder; else by bare name from the program folder.
  HMODULE module = nullptr;
  std::string loadedAs;
  const std::string file = qor::kernel::ModuleFileForPath(resolved.c_str());
  const std::string real = file.empty() ? std::string() : qor::launch::RealPath(file);
  const std::string pageFolder = qor::launch::RealPath(qor::kernel::ResolvePath(FolderOf(reference)));
  const std::string programFolder = qor::launch::RealPath(qor::kernel::ProgramFolder());
  if (!real.empty() &&
      (qor::launch::PathInside(real, pageFolder) || FolderOf(real) == programFolder)) {
    module = qor::kernel::LoadModuleFromPath(real.c_str());
    loadedAs = resolved;
  }
  if (!module) {
    const size_t slash = resolved.find_last_of("\\/");
    loadedAs = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
    module = LoadLibrary(loadedAs.c_str());
  }
  if (!module) return 0;
  m_hDll = module;
  m_strDllPath = loadedAs;
  return 1;
}

void CLeafkeepDlg::SetIconFromDll(const std::string& id) {
  if (EqualNoCase(id, m_strIconID)) return;
  HICON icon = nullptr;
  if (id != kDefaultIconId) {
    if (m_hDll) icon = ::LoadIcon(m_hDll, MAKEINTRESOURCE(WORD(std::atoi(id.c_str()))));
    if (!icon) {
      // An icon the library lacks falls back to the default. The call does not recurse further,
      // because the default id takes the other branch.
      SetIconFromDll(kDefaultIconId);
      return;
    }
    m_strIconID = id;
  } else if (m_hDll) {
    icon = ::LoadIcon(m_hDll, MAKEINTRESOURCE(101));
  }
  if (!icon) {
    // Without any icon OnPaint has nothing to draw and skips it; the icons last set on the window
    // stay.
    m_hIcon = nullptr;
    m_strIconID.clear();
    return;
  }
  m_hIcon = icon;
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

// --- Script into the page -------------------------------------------------

bool CLeafkeepDlg::Deliver(CPageDocument* document, const std::string& text) {
  if (!document) return false;
  if (document->HasBody() && Lower(document->GetBodyOuterHTML()).find("<body") != std::string::npos) {
    for (const std::string& source : document->GetScriptSources()) {
      if (Lower(source).find("leaf_keep.js") == std::string::npos) continue;
      // The title must be set before the click, as the click is the signal and the title holds the
      // text.
      document->SetTitle(kCommandPrefix + text);
      document->ClickBody();
      return true;
    }
    return false;
  }
  const CPageDocument* frameset = document;
  for (int i = 0; i < frameset->GetFrameCount(); ++i)
    if (Deliver(document->GetFrame(i), text)) return true;
  return false;
}

void CLeafkeepDlg::RunScript(const std::string& text) {
  if (text.empty()) return;
  try {
    Deliver(m_browser.GetDocument(), text);
  } catch (const std::exception&) {
  }
}

// --- Browser events -------------------------------------------------------

void CLeafkeepDlg::OnDownloadComplete() {
  CPageDocument* document = m_browser.GetDocument();
  if (!document) return;
  const std::string url = document->GetURL();
  if (url.empty()) return;
  // Must be stored before the script runs: the "SetDll" command that a page may send in answer is
  // checked and resolved against this URL.
  m_strPageURL = ReplaceAll(url, "%20", " ");
  RunScript("InitializeDll()");
}

void CLeafkeepDlg::WaitBeforeCaption(DWORD milliseconds) { Sleep(milliseconds); }

void CLeafkeepDlg::OnTitleChange(const std::string& title) {
  WaitBeforeCaption(kCaptionDelay);
  // Titles with the prefix are script on its way into the page, set by Deliver, and must not show
  // as the window's caption.
  if (title.compare(0, kCommandPrefixLength, kCommandPrefix) == 0) return;
  SetWindowText(title.c_str());
}

void CLeafkeepDlg::OnScriptError(const std::string&) {}

// --- Window ---------------------------------------------------------------

BOOL CLeafkeepDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) {
    ::AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenu(menu, MF_STRING, qor::launch::IDM_ABOUTBOX, "&About Leaf Keep...");
  }
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  if (m_browser.Attach(::GetDlgItem(m_hWnd, int(qor::launch::IDC_EXPLORER))))
    m_browser.GetView()->SetEvents(this);
  std::string page;
  try {
    // The command line's page is resolved against the program's own path; if that throws, the text
    // is used as it stands, and an empty result gives way to the default page.
    page = ResolvePagePath(m_strCommandLine, qor::kernel::ProgramPath());
  } catch (const std::exception&) {
    page = m_strCommandLine;
  }
  if (page.empty()) page = FindDefaultPage("");
  const std::string pagePath = qor::launch::FileUrlPath(page).empty() ? page : qor::launch::FileUrlPath(page);
  // The root comes before the navigation, so that it is in place for the first page;
  // PageMayUseLibraries refuses while it is empty.
  m_browser.SetRoot(qor::launch::DiscRootFor(pagePath));
  m_browser.Navigate(page, 0);
  return TRUE;
}

// Shared by close, OK and Cancel: while a proxy is attached the dialog hides and stays alive for
// its client.
BOOL CLeafkeepDlg::CanExit() {
  if (m_pAutoProxy) {
    ShowWindow(SW_HIDE);
    return FALSE;
  }
  return TRUE;
}

void CLeafkeepDlg::RunCloseCommand() {
  if (m_strCloseCommand.empty()) return;
  // Taken out of the member before it runs, so that a further close during the call finds nothing
  // to run. The clear is needed because a moved-from string has no fixed content.
  const std::string command = std::move(m_strCloseCommand);
  m_strCloseCommand.clear();
  try {
    // Goes straight to the library's export, past the repeat filter and ExecuteCommand, so the
    // dialog's own commands are not recognised here.
    if (ParseCommand(command)) CallDllFunction();
  } catch (const std::exception&) {
  }
}

void CLeafkeepDlg::OnClose() {
  if (!CanExit()) return;
  RunCloseCommand();
  CDialog::OnClose();
}

void CLeafkeepDlg::OnOK() {
  if (CanExit()) CDialog::OnOK();
}

void CLeafkeepDlg::OnCancel() {
  if (CanExit()) CDialog::OnCancel();
}

void CLeafkeepDlg::OnSize(UINT nType, int cx, int cy) {
  CDialog::OnSize(nType, cx, cy);
  // Two pixels less than the client area each way: 640 by 480 gives a browser of 638 by 478.
  m_browser.SetHeight(cy - 2);
  m_browser.SetWidth(cx - 2);
}

void CLeafkeepDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // Centres the icon, an odd rest rounded up: a width of 37 with an icon of 32 gives (5 + 1) / 2 =
  // 3.
  const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
  if (m_hIcon) dc.DrawIcon(x, y, m_hIcon);
}

void CLeafkeepDlg::OnDestroy() {
  if (m_pAutoProxy) {
    m_pAutoProxy->m_pDialog = nullptr;
    m_pAutoProxy = nullptr;
  }
  // The view must stop reporting to this dialog before the window is gone.
  if (CPageView* view = m_browser.GetView()) view->SetEvents(nullptr);
  CDialog::OnDestroy();
}

void CLeafkeepDlg::OnSysCommand(UINT nID) {
  // The system uses the low four bits of a WM_SYSCOMMAND id itself, so they are masked off before
  // comparing.
  if ((nID & 0xFFF0) == qor::launch::IDM_ABOUTBOX) {
    CDialog about(qor::launch::IDD_ABOUTBOX, this);
    about.DoModal();
  }
}

LRESULT CLeafkeepDlg::OnCopyData(const COPYDATASTRUCT* data) {
  if (!data || data->dwData != SCRIPT_COPYDATA_TAG || !data->lpData) return 0;
  // Within the bytes sent, to the first zero.
  const char* bytes = static_cast<const char*>(data->lpData);
  // The length bound means the sender need not end the text with a zero.
  const std::string text(bytes, strnlen(bytes, data->cbData));
  RunScript("try{" + text + ";}catch(e){;};");
  return 0;
}

LRESULT CLeafkeepDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == qor::launch::IDM_ABOUTBOX) {
        OnSysCommand(UINT(wParam));
        return 0;
      }
      break;
    case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(m_hIcon);
    case WM_SETICON: {
      // Slot 1 holds the big icon, slot 0 the icon of any other kind. The previous handle is
      // returned, as WM_SETICON promises its sender.
      HICON& slot = m_hShownIcon[wParam == ICON_BIG ? 1 : 0];
      HICON previous = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON: return reinterpret_cast<LRESULT>(m_hShownIcon[wParam == ICON_BIG ? 1 : 0]);
    default: break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}
