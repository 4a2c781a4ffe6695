/*
 * Turns the buttons, slider and check boxes of the glass window into calls on a CGTGlassKit, which
 * the constructor makes and stores in the inherited m_pKit. The filter is a single number from -8
 * to 8: the slider and three buttons write it to the kit, and OnKitRefresh reads it back into the
 * slider. The check boxes pass through UpdateData, and without a kit no command is sent.
 */
#include "QmGlassDlg.h"

#include "GTGlassKit.h"

#include "controls/CommCtrl.h"
#include "framework/ControlWrappers.h"
#include "framework/DataExchange.h"

namespace {

constexpr int kSlider = 1071, kSmooth = 1082, kNormal = 1083, kSharp = 1057, kEqualize = 1084, kApply = 1085,
              kAutoEqualize = 1086, kAutoLevel = 1087;

}  // namespace

IMPLEMENT_DYNAMIC(CQmGlassDlg, CQmToolDlg)

BEGIN_MESSAGE_MAP(CQmGlassDlg, CQmToolDlg)
ON_MESSAGE(WM_TOOLKIT_REFRESH, OnKitRefresh)
ON_MESSAGE(WM_VSCROLL, OnSlider)
ON_BN_CLICKED(kSmooth, OnSmooth)
ON_BN_CLICKED(kNormal, OnNormal)
ON_BN_CLICKED(kSharp, OnSharp)
ON_BN_CLICKED(kEqualize, OnEqualize)
ON_BN_CLICKED(kAutoEqualize, OnAutoEqualize)
ON_BN_CLICKED(kApply, OnApply)
ON_BN_CLICKED(kAutoLevel, OnAutoLevel)
END_MESSAGE_MAP()

CQmGlassDlg::CQmGlassDlg(CWnd* pOwner) : CQmToolDlg(IDD, pOwner) {
  m_aCodes.Add(0xa0000);
  m_pKit = new CGTGlassKit;
}

BOOL CQmGlassDlg::InvokeToolKit(int& nCode, CGLToken* pToken, CGLIcon* pIcon) {
  return CQmToolDlg::InvokeToolKit(nCode, pToken, pIcon);
}

void CQmGlassDlg::DoDataExchange(CDataExchange* pDX) {
  CQmToolDlg::DoDataExchange(pDX);
  DDX_Check(pDX, kAutoLevel, m_bAutoLevel);
  DDX_Check(pDX, kAutoEqualize, m_bAutoEqualize);
}

LRESULT CQmGlassDlg::OnKitRefresh(WPARAM, LPARAM) {
  if (!m_pKit) return 0;
  CGLVector value;
  m_pKit->GetValue(value, 0, nullptr);
  CQmDlgItem<CSliderCtrl> wndSlider(this, kSlider);
  if (CSliderCtrl* pSlider = wndSlider ? &wndSlider : nullptr) {
    pSlider->SetRange(-8, 8, FALSE);
    pSlider->SetPos(int(value.x));
  }
  UpdateData(FALSE);
  return 0;
}

LRESULT CQmGlassDlg::OnSlider(WPARAM, LPARAM) {
  CQmDlgItem<CSliderCtrl> wndSlider(this, kSlider);
  CSliderCtrl* pSlider = wndSlider ? &wndSlider : nullptr;
  // The vector carries the value in x and the ends of its range in y and z; OnKitRefresh reads
  // back x alone.
  if (m_pKit && pSlider) m_pKit->SetValue(CGLVector(pSlider->GetPos(), -8, 8), 0, nullptr);
  Default();
  return 0;
}

// Leaves the slider alone, which gets its position in OnKitRefresh.
void CQmGlassDlg::SetFilter(double dFactor) {
  if (!m_pKit) return;
  m_pKit->SetValue(CGLVector(dFactor, -8, 8), 0, nullptr);
  m_pKit->Refresh();
}

void CQmGlassDlg::OnSmooth() { SetFilter(-5); }
void CQmGlassDlg::OnNormal() { SetFilter(0); }
void CQmGlassDlg::OnSharp() { SetFilter(5); }

void CQmGlassDlg::OnEqualize() {
  if (!m_pKit) return;
  // The same command as in OnAutoEqualize, but with 0, and the check box is cleared to agree with
  // that.
  m_pKit->Execute(CGTGlassKit::CMD_AUTO_LEVEL, 0);
  m_bAutoEqualize = FALSE;
  UpdateData(FALSE);
}

void CQmGlassDlg::OnAutoEqualize() {
  if (!m_pKit) return;
  // The click has changed the control only, so the member must be read in before it is passed on.
  UpdateData(TRUE);
  m_pKit->Execute(CGTGlassKit::CMD_AUTO_LEVEL, m_bAutoEqualize);
}

void CQmGlassDlg::OnApply() {
  if (!m_pKit) return;
  m_pKit->Execute(CGTGlassKit::CMD_COPY_TABLE, 0);
  m_bAutoLevel = FALSE;
  UpdateData(FALSE);
}

void CQmGlassDlg::OnAutoLevel() {
  if (!m_pKit) return;
  UpdateData(TRUE);
  m_pKit->Execute(CGTGlassKit::CMD_COPY_TABLE, m_bAutoLevel);
}
