#include "ErrorDlg.h"

#include "controls/CommCtrl.h"
#include "framework/DataExchange.h"
#include "framework/Resources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using qor::framework::DialogItemTemplate;
using qor::framework::DialogTemplate;
using qor::framework::ModuleResources;
using qor::framework::ResourceImage;

constexpr UINT kErrorIcon = CErrorDlg::IDC_ICON;  // the picture of the icon control

// The error picture: a red disc with a white diagonal cross, 32 by 32.
ResourceImage ErrorPicture() {
  constexpr int kSize = 32;
  ResourceImage image;
  image.width = kSize;
  image.height = kSize;
  image.pixels.assign(size_t(kSize) * kSize, 0);  // transparent
  const double centre = (kSize - 1) / 2.0;
  const double radius = kSize / 2.0 - 0.5;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double dx = x - centre, dy = y - centre;
      const double distance = std::hypot(dx, dy);
      if (distance > radius) continue;
      uint32_t pixel = distance > radius - 1.5 ? 0xFF800000u : 0xFFE02020u;
      const bool onCross = std::abs(dx - dy) < 2.9 || std::abs(dx + dy) < 2.9;
      if (onCross && std::max(std::abs(dx), std::abs(dy)) < radius * 0.5) pixel = 0xFFFFFFFFu;
      image.pixels[size_t(y) * kSize + size_t(x)] = pixel;
    }
  }
  return image;
}

// 300 by 147 units: icon and message at the top, the buttons under them,
// then the separator line that ends the folded dialog, then the details.
DialogTemplate ErrorDlgTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.cx = 300;
  t.cy = 147;
  t.caption = "Error Box";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  const DWORD tab = WS_VISIBLE | WS_TABSTOP;
  t.items = {
      {WC_STATIC, CErrorDlg::IDC_ICON, "", 7, 7, 20, 20, WS_VISIBLE | SS_ICON},
      {WC_STATIC, CErrorDlg::IDC_MESSAGE, "Error Message1\nError Message2\nError Message3", 34, 7, 259, 36,
       WS_VISIBLE | SS_LEFT | SS_NOPREFIX},
      {WC_BUTTON, IDOK, "OK", 183, 47, 50, 14, tab | WS_GROUP | BS_DEFPUSHBUTTON},
      {WC_BUTTON, CErrorDlg::IDC_DETAILS_BUTTON, "Details >>", 243, 47, 50, 14, tab | BS_PUSHBUTTON},
      {WC_STATIC, CErrorDlg::IDC_SEPARATOR, "", 7, 66, 286, 1, WS_VISIBLE | SS_ETCHEDHORZ},
      // Hidden until the details are asked for.
      {WC_EDIT, CErrorDlg::IDC_DETAILS, "", 7, 69, 286, 75,
       WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY},
  };
  return t;
}

ModuleResources ScribbetResources() {
  ModuleResources resources;
  resources.dialogs[CErrorDlg::IDD] = ErrorDlgTemplate();
  resources.strings[CErrorDlg::IDS_DETAILS_SHOW] = "Details >>";
  resources.strings[CErrorDlg::IDS_DETAILS_HIDE] = "<< Details";
  resources.icons[kErrorIcon] = ErrorPicture();
  return resources;
}

// The library's resources are there as soon as it is loaded.
const HINSTANCE g_hResources = qor::framework::RegisterModuleResources("Scribbet", ScribbetResources());

std::string LoadScribbetString(UINT nID) {
  char text[256];
  const int n = ::LoadString(g_hResources, nID, text, int(sizeof text));
  return std::string(text, size_t(std::max(n, 0)));
}

// Shared by every error dialog for the life of the process.
HICON ErrorIcon() {
  static const HICON hIcon = ::LoadIcon(g_hResources, MAKEINTRESOURCE(kErrorIcon));
  return hIcon;
}

// Line feeds become CR LF for the edit; pairs already there stay as they are,
// so that a text shown twice does not gather carriage returns.
CString WithCarriageReturns(const CString& text) {
  const std::string& in = text.str();
  std::string out;
  out.reserve(in.size() + size_t(std::count(in.begin(), in.end(), '\n')));
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r')) out += '\r';
    out += in[i];
  }
  return CString(std::move(out));
}

}  // namespace

IMPLEMENT_DYNCREATE(CErrorDlg, CDialog)

BEGIN_MESSAGE_MAP(CErrorDlg, CDialog)
ON_BN_CLICKED(CErrorDlg::IDC_DETAILS_BUTTON, OnDetails)
END_MESSAGE_MAP()

CErrorDlg::CErrorDlg() : CDialog(IDD) {}

void CErrorDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_MESSAGE, m_strMessage);
  DDX_Text(pDX, IDC_DETAILS, m_strDetails);
}

BOOL CErrorDlg::OnInitDialog() {
  m_strDetails = WithCarriageReturns(m_strDetails);
  CDialog::OnInitDialog();
  SetWindowText(m_strCaption);
  SendDlgItemMessage(IDC_ICON, STM_SETICON, reinterpret_cast<WPARAM>(ErrorIcon()));

  // Open folded: as wide as the whole dialog, down to the separator line.
  CRect rcWindow, rcSeparator;
  GetWindowRect(rcWindow);
  GetDlgItem(IDC_SEPARATOR)->GetWindowRect(rcSeparator);
  m_sizeFull = rcWindow.Size();
  m_nCollapsedHeight = rcSeparator.top - rcWindow.top;
  SetWindowPos(nullptr, 0, 0, m_sizeFull.cx, m_nCollapsedHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  if (m_strDetails.IsEmpty()) GetDlgItem(IDC_DETAILS_BUTTON)->ShowWindow(SW_HIDE);
  return TRUE;
}

void CErrorDlg::OnDetails() {
  CWnd* pDetails = GetDlgItem(IDC_DETAILS);
  const bool bShow = !(pDetails->GetStyle() & WS_VISIBLE);
  pDetails->ShowWindow(bShow ? SW_SHOW : SW_HIDE);
  const int nHeight = bShow ? m_sizeFull.cy : m_nCollapsedHeight;
  SetWindowPos(nullptr, 0, 0, m_sizeFull.cx, nHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetDlgItemText(IDC_DETAILS_BUTTON, LoadScribbetString(bShow ? IDS_DETAILS_HIDE : IDS_DETAILS_SHOW).c_str());
}
