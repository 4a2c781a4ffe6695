// The panel's hosted tools: the 3D volume tool (driven through IDispatch by
// dispatch id) and the nuclear-medicine tool (INMTool), each an outside
// control hosted in a child window of the panel.
#include "GLPanel.h"

#include "ErHandler.h"
#include "GL3DSnapshotInfo.h"
#include "GLConfig.h"
#include "GLGlobal.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "GLSeries.h"
#include "GLToken.h"
#include "GLTokenArray.h"

#include "com/ComSupport.h"
#include "framework/Dialog.h"
#include "framework/OleControlSite.h"
#include "framework/WinApp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

const IID IID_INMTool = {0x89128F92, 0x13EC, 0x11D5, {0x84, 0xB9, 0x00, 0x90, 0x27, 0x8F, 0x04, 0x53}};
const CLSID CLSID_NMTool = {0x89128F93, 0x13EC, 0x11D5, {0x84, 0xB9, 0x00, 0x90, 0x27, 0x8F, 0x04, 0x53}};
const CLSID CLSID_Qor3DTool = {0xD7CFFB86, 0xF6AF, 0x11D2, {0x91, 0x9B, 0x00, 0xA0, 0xC9, 0x71, 0x26, 0xC7}};

// Both tools use event id 1 for their end, so the control id tells them apart. The VTS list of
// event 2 must match the parameters of OnSaveSnapshot in number, order and type, because the
// event's arguments are unpacked by it.
BEGIN_EVENTSINK_MAP(CGLPanel, CGLWindow)
ON_EVENT(CGLPanel, GL_3DTOOL_CONTROL_ID, 1, OnQuit3DTool, VTS_NONE)
ON_EVENT(CGLPanel, GL_3DTOOL_CONTROL_ID, 2, OnSaveSnapshot, VTS_PI2 VTS_I4 VTS_I4 VTS_I2)
ON_EVENT(CGLPanel, GL_NMTOOL_CONTROL_ID, 1, OnQuitNMTool, VTS_NONE)
END_EVENTSINK_MAP()

namespace {

// The 3D tool's methods.
enum : DISPID {
  // Invoke hands these ids to the tool directly, without asking for them by name, so each must
  // equal the id the control itself uses.
  kEnd = 1,
  kSetDefaultWindowLevel = 6,
  kLoadBufferFrame = 8,
  kStartWithLoadedBuffer = 9,
  kCreateEmptyVolume = 10,
  kSetSlopeIntercept = 11,
  kSnapShotStatus = 12,
};

const char* const kLaunchFailed = "Can not launch QOR 3D Tools, please contact QOR service.";

void Log(const std::string& strText) {
  CErHandler::PrintTextEx("GLPanel", __LINE__, "");
  // The text is passed as an argument, not as the format, so a percent sign in a COM description
  // is printed as it is.
  CErHandler::PrintText("%s", strText.c_str());
}

void LogComError(const char* pszMethod, const _com_error& error) {
  // The string object must outlive pszText, which points into it. When the error carries no
  // description, the general message for its code is logged instead.
  const _bstr_t description = error.Description();
  const char* pszText = static_cast<const char*>(description);
  Log(std::string("ERROR: Catch COM error on ") + pszMethod +
      "(). COM description :" + (pszText && *pszText ? pszText : error.ErrorMessage()));
}

void Box(const char* pszText) { AfxMessageBox(pszText, MB_OK); }

VARIANT Typed(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}
// The member pointer picks the union field to fill, and it must be the field that belongs to vt;
// the receiver reads the field that vt names.
template <class M, class T>
VARIANT Typed(VARTYPE vt, M VARIANT::*pMember, T value) {
  VARIANT v = Typed(vt);
  v.*pMember = static_cast<M>(value);
  return v;
}
VARIANT I4(long n) { return Typed(VT_I4, &VARIANT::lVal, n); }
VARIANT I2(short n) { return Typed(VT_I2, &VARIANT::iVal, n); }
VARIANT R4(float f) { return Typed(VT_R4, &VARIANT::fltVal, f); }
VARIANT R8(double d) { return Typed(VT_R8, &VARIANT::dblVal, d); }
void AddVector(std::vector<VARIANT>& args, const CGLVector& v) {
  args.push_back(R8(v.x));
  args.push_back(R8(v.y));
  args.push_back(R8(v.z));
}

// Invokes a method of the tool with the arguments in order; a failure (a
// null dispatch included) raises _com_error. True when the tool answered
// VARIANT_TRUE.
bool Invoke(IDispatch* pTool, DISPID dispid, std::vector<VARIANT> args) {
  if (!pTool) throw _com_error(E_POINTER);
  // DISPPARAMS holds arguments last first. Callers list them in natural order, so slope, intercept
  // goes out as intercept, slope. The vector is a copy, so the caller's own list keeps its order.
  std::reverse(args.begin(), args.end());
  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO info{};
  const HRESULT hr = pTool->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr);
  // The answer is read before VariantClear empties the result, and the result is cleared before a
  // failure is thrown. A successful call that returns no boolean counts as false.
  const bool bTrue = result.vt == VT_BOOL && result.boolVal == VARIANT_TRUE;
  VariantClear(&result);
  if (FAILED(hr)) throw _com_error(hr);
  return bTrue;
}

// The image's frame as the tool takes it: bits rounded up to whole bytes,
// size and millimetres per voxel.
struct FrameShape {
  int nBits = 0;
  int nWidth = 0;
  int nHeight = 0;
  float fScale[3] = {0, 0, 0};
};

FrameShape ShapeOf(CGLBuffer* pPixels) {
  FrameShape shape;
  // Integer division rounds up to whole bytes: 12 bits give 19 / 8 * 8 = 16, and 8 bits stay 8.
  shape.nBits = (pPixels->GetBitsPerUnit() + 7) / 8 * 8;
  shape.nWidth = pPixels->GetWidth();
  shape.nHeight = pPixels->GetHeight();
  const CGLVector& space = pPixels->GetSpace();
  // Across and down, the buffer's space is the extent of the whole image, so it is divided by the
  // pixel count: 250 over 500 pixels gives 0.5. The third component is taken as it is. A zero size
  // gives scale 0, not a division by zero.
  shape.fScale[0] = shape.nWidth ? static_cast<float>(space.x / shape.nWidth) : 0.0f;
  shape.fScale[1] = shape.nHeight ? static_cast<float>(space.y / shape.nHeight) : 0.0f;
  shape.fScale[2] = static_cast<float>(space.z);
  return shape;
}

double Distance(const CGLVector& a, const CGLVector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Compares component by component, not by length; a difference of exactly dLimit still counts as
// equal.
bool Differ(const CGLVector& a, const CGLVector& b, double dLimit) {
  return std::fabs(a.x - b.x) > dLimit || std::fabs(a.y - b.y) > dLimit || std::fabs(a.z - b.z) > dLimit;
}

CWnd* MainWindowOfThread() {
  CWinThread* pThread = AfxGetThread();
  return pThread ? pThread->GetMainWnd() : nullptr;
}

}  // namespace

// Works in two stages. First the images are checked, put in slice order and measured, without
// touching the tool, so a refusal there leaves nothing to undo. Then the control is created and
// called in a fixed order: allocate the volume, set slope and intercept, load the frames, start,
// set the window level. The control window is moved over the series last.
void CGLPanel::Start3DTool() {
  if (!CGLConfig::Get().GetIs3dToolEnabled()) {
    Box("The 3d Tool is not enabled on this system.");
    return;
  }
  CGLSeries* pSeries = GetSeries(-1);
  CWnd* pMain = MainWindowOfThread();
  // SendMessage waits for the main window's answer. Without a main window the study counts as
  // loaded.
  const LRESULT nLoading = pMain && pMain->GetSafeHwnd() ? pMain->SendMessage(WM_ISSTUDYLOADING, 0, 0) : 0;
  if (!pSeries || nLoading) {
    Box("Please wait until study is loaded");
    Log("WARNING: 3D Tools is called, but the loader is not finished with loading the image series.");
    return;
  }
  CWaitCursor wait;
  CGLImageArray* pImages = pSeries->GetImages();
  auto* pCurrent = pImages ? dynamic_cast<CGLImage*>(pImages->Get(-1)) : nullptr;
  CGLBuffer* pCurrentPixels = pCurrent ? pCurrent->GetBuffer(1, -1) : nullptr;
  if (!m_pRegion || !pCurrentPixels) return;
  const int n = pImages->GetSize(0);
  if (n == 1) {
    Box("No 3D reconstruction for one image!");
    Log("ERROR: No 3D reconstruction for one image!");
    return;
  }
  // The list is collected once, with each image and its pixel buffer checked, so the geometry
  // steps below can use the pointers without testing them again.
  std::vector<CGLImage*> images;
  for (int i = 0; i < n; i++) {
    auto* pImage = dynamic_cast<CGLImage*>(pImages->GetAt(i));
    if (!pImage || !pImage->GetBuffer(1, -1)) return;
    images.push_back(pImage);
  }
  if (images.empty()) return;
  CGLImage* p0 = images[0];
  // Each image is compared with the first one, not with its neighbour, so a slow turn through the
  // series cannot pass as many small differences.
  for (int i = 1; i < n; i++) {
    if (Differ(images[i]->GetCosX(), p0->GetCosX(), 0.05) || Differ(images[i]->GetCosY(), p0->GetCosY(), 0.05) ||
        Differ(images[i]->GetCosZ(), p0->GetCosZ(), 0.05)) {
      Box("Image orientations in the series is not the same.");
      Log("ERROR: Image orientations in the series are not the same, 3D reconstruction is not supported");
      return;
    }
  }
  // Every frame must have the current image's size and depth: the volume is
  // allocated for those.
  const FrameShape current = ShapeOf(pCurrentPixels);
  for (CGLImage* pImage : images) {
    const FrameShape shape = ShapeOf(pImage->GetBuffer(1, -1));
    if (shape.nWidth != current.nWidth || shape.nHeight != current.nHeight || shape.nBits != current.nBits) {
      Box("Image sizes in the series are not the same.");
      Log("ERROR: Image sizes in the series are not the same, 3D reconstruction is not supported");
      return;
    }
  }
  for (int i = 1; i < n; i++) {
    if (images[i]->GetLocation() == p0->GetLocation()) {
      Box("This image series need reliable image location information");
      Log("ERROR: Some images have a same image location information: DICOM tag (0020, 0032)");
      Log("ERROR: This tag (0020, 0032) may be missing or it may be the same for all images in the series.");
      Log("This may also caused by the definition of an image series within ONE DICOM file.");
      Log("Therefore, 3D reconstruction of this image series is not supported.");
      return;
    }
  }
  // The end images: a farthest from the coordinate origin (the later on a
  // tie), b farthest from a (the earlier on a tie).
  const CGLVector zero(0, 0, 0);
  // For images along a straight line, the one farthest from any point is an end of the line, and
  // the one farthest from that is the other end. With positions 10, 15 and 20 on one axis, a is
  // the image at 20 and b the one at 10.
  int a = 0;
  for (int i = 1; i < n; i++)
    if (Distance(images[i]->GetOrigin(), zero) >= Distance(images[a]->GetOrigin(), zero)) a = i;
  int b = 0;
  for (int i = 1; i < n; i++)
    if (Distance(images[i]->GetOrigin(), images[a]->GetOrigin()) >
        Distance(images[b]->GetOrigin(), images[a]->GetOrigin()))
      b = i;
  const double dLength = Distance(images[b]->GetOrigin(), images[a]->GetOrigin());
  // A zero length would make the spacing zero, and the slice numbers below divide by it.
  if (dLength == 0) {
    Box("Not a valid value for distance between images");
    Log("ERROR: Distance between images in the serie is ZERO!");
    Log("This may be caused by invalid values of image position (DICOM tag (0020, 0032))");
    return;
  }
  // At least two images are left here, so n - 1 is not zero. Three images over a length of 10 have
  // two gaps of 5.
  const double dSpacing = dLength / (n - 1);
  // The volume starts at the end image that lies first along a's normal.
  const CGLVector& normal = images[a]->GetCosZ();
  auto along = [&normal](const CGLVector& p) { return p.x * normal.x + p.y * normal.y + p.z * normal.z; };
  const CGLVector start =
      along(images[a]->GetOrigin()) <= along(images[b]->GetOrigin()) ? images[a]->GetOrigin() : images[b]->GetOrigin();
  std::vector<int> slice(n);
  for (int i = 0; i < n; i++) {
    // Rounds the distance from the start to the nearest multiple of the mean spacing. With start
    // 10 and spacing 5, images listed at 20, 10 and 15 get slices 2, 0 and 1. An image off the
    // line may land beyond n - 1 and ends the attempt.
    slice[i] = static_cast<int>(Distance(images[i]->GetOrigin(), start) / dSpacing + 0.5);
    if (slice[i] < 0 || slice[i] > n - 1) {
      Log("ERROR: Images seems NOT to be from a same serie; distance between image locations is not constant.");
      return;
    }
  }
  // The slices in slice order; a spacing that shrinks from one slice to the
  // next starts a second (pseudo) series, which is left out.
  std::vector<int> order(n);
  // The result maps slice position to image index: slices 2, 0, 1 give the order 1, 2, 0. With
  // uneven gaps two images can round to the same slice; the stable sort then keeps them in list
  // order.
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&slice](int x, int y) { return slice[x] < slice[y]; });
  int nSlices = n;
  for (int j = 1; j < n - 1; j++) {
    // Positions 0, 5, 10, 12, 14 have gaps 5, 5, 2, 2. At j = 2 the gap drops from 5 to 2, so
    // nSlices becomes 3 and 0, 5, 10 are kept. Drops up to 0.01 are tolerated, and a growing gap
    // does not cut the series.
    const double dBefore = Distance(images[order[j - 1]]->GetOrigin(), images[order[j]]->GetOrigin());
    const double dAfter = Distance(images[order[j]]->GetOrigin(), images[order[j + 1]]->GetOrigin());
    if (dBefore - dAfter > 0.01) {
      Box("This series includes pseudo series. The first series will be reconstructed");
      nSlices = j + 1;
      break;
    }
  }
  float fScale[3] = {current.fScale[0], current.fScale[1], current.fScale[2]};
  const char* const kUnknown[3] = {"X Scale unknown, default used (1mm/voxel)",
                                   "Y Scale unknown, default used (1mm/voxel)",
                                   "Z Scale unknown, default used (1mm/voxel)"};
  for (int i = 0; i < 3; i++) {
    // This also catches the 0 that ShapeOf gives for a zero size, as well as negative values. Each
    // axis is replaced and reported on its own.
    if (fScale[i] < 0.0001f) {
      fScale[i] = 1.0f;
      Box(kUnknown[i]);
      Log(kUnknown[i]);
    }
  }
  // The pointer stays set from a successful start until OnQuit3DTool, so it also tells whether a
  // tool is running.
  if (m_p3DTool) {
    Log("Only one 3DTool at a time- exiting...");
    return;
  }

  // The control starts far outside an ordinary panel and is moved over the series only after
  // loading.
  if (!m_wnd3DTool.CreateControl(CLSID_Qor3DTool, nullptr, WS_VISIBLE, CRect(9000, 9000, 9100, 9100), this,
                                 GL_3DTOOL_CONTROL_ID)) {
    Box(kLaunchFailed);
    Log("CGLPanel::Start3DTool CreateControl() is failed, Qor3DTool is not registered properly - exiting...");
    return;
  }
  IUnknown* pUnknown = m_wnd3DTool.GetControlUnknown();
  if (!pUnknown || FAILED(pUnknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_p3DTool)))) {
    // There is no return here: with a null pointer the next Invoke throws E_POINTER, bAllocated
    // stays false, and OnQuit3DTool then removes the window.
    m_p3DTool = nullptr;
    Box(kLaunchFailed);
    Log("ERROR: CGLPanel::Start3DTool GetControlUnknown() is failed, Qor3DTool is not registered properly - "
        "exiting...");
  }

  bool bAllocated = false;
  try {
    // Arguments are matched by position alone. The slice count is nSlices, not n, so images cut
    // off as a pseudo series get no room in the volume; the axes are those of the first image.
    std::vector<VARIANT> args = {I4(current.nBits), I4(1),         I4(current.nWidth), I4(current.nHeight),
                                 I4(nSlices),       R4(fScale[0]), R4(fScale[1]),      R4(fScale[2])};
    AddVector(args, p0->GetCosX());
    AddVector(args, p0->GetCosY());
    AddVector(args, p0->GetCosZ());
    bAllocated = Invoke(m_p3DTool, kCreateEmptyVolume, args);
  } catch (const _com_error& error) {
    Box(kLaunchFailed);
    LogComError("CreateEmptyVolume", error);
  }
  // False stands for a refusal by the tool as well as for a COM error, so both end in the same
  // cleanup.
  if (!bAllocated) {
    Log("Could not allocate volume - exiting...");
    OnQuit3DTool();
    return;
  }
  // A failure here is only logged, and loading goes on. The values are those of the current image
  // and are set once for the whole volume.
  try {
    Invoke(
        m_p3DTool, kSetSlopeIntercept,
        {R4(static_cast<float>(pCurrentPixels->GetSlope())), R4(static_cast<float>(pCurrentPixels->GetIntercept()))});
  } catch (const _com_error& error) { LogComError("SetSlopeIntercept", error); }
  for (int j = 0; j < nSlices; j++) {
    // The tool is given j as the slice number, while order[j] finds the image that belongs there,
    // whatever its place in the series' list.
    CGLImage* pImage = images[order[j]];
    CGLBuffer* pPixels = pImage->GetBuffer(1, -1);
    if (!pPixels) return;
    const FrameShape shape = ShapeOf(pPixels);
    // With VT_BYREF the variant holds only the address of the pixels, which must stay valid during
    // the call; bits, width and height tell the tool how far to read.
    VARIANT frame = Typed(VT_UI1 | VT_BYREF);
    frame.pbVal = static_cast<BYTE*>(pPixels->GetData());
    std::vector<VARIANT> args = {frame,
                                 I4(j),
                                 I4(shape.nBits),
                                 I4(1),
                                 I4(shape.nWidth),
                                 I4(shape.nHeight),
                                 R4(shape.fScale[0]),
                                 R4(shape.fScale[1]),
                                 R4(shape.fScale[2])};
    AddVector(args, pImage->GetCosX());
    AddVector(args, pImage->GetCosY());
    AddVector(args, pImage->GetCosZ());
    try {
      if (!Invoke(m_p3DTool, kLoadBufferFrame, args)) {
        Log("Could not load data into volume - exiting...");
        OnQuit3DTool();
        return;
      }
    } catch (const _com_error& error) {
      Box(kLaunchFailed);
      LogComError("LoadBufferFrame", error);
    }
  }
  bool bStarted = false;
  try {
    bStarted = Invoke(m_p3DTool, kStartWithLoadedBuffer, {});
  } catch (const _com_error& error) {
    Box(kLaunchFailed);
    LogComError("StartWithLoadedBuffer", error);
  }
  if (!bStarted) {
    Log("CGLPanel::Start3DTool 3D Tool could not be started - exiting...");
    OnQuit3DTool();
    return;
  }
  CGLBuffer* pTable = pSeries->GetBuffer(4, -1);
  if (!pTable) return;
  const double dMax = pTable->GetMaxValue();
  const double dMin = pTable->GetMinValue();
  // Equal limits would give a window of width 0, so the level is then left alone.
  if (dMax != dMin) {
    try {
      // Sends the width, then the centre: limits 100 and 500 give 400 and 300. The halving is done
      // on whole numbers, so 0 and 255 give the centre 127.
      if (!Invoke(m_p3DTool, kSetDefaultWindowLevel,
                  {I4(static_cast<long>(dMax - dMin)), I4(static_cast<long>(dMax + dMin) / 2)}))
        Log("CGLPanel::Start3DTool 3D Tool window level not set");
    } catch (const _com_error& error) { LogComError("SetDefaultWindowLevel", error); }
  }
  if (m_wnd3DTool.GetSafeHwnd()) {
    // The tool covers the region's rectangle; OnSize uses the same one when the panel changes
    // later.
    const CRect rect = m_pRegion ? m_pRegion->GetRect() : CRect();
    m_wnd3DTool.MoveWindow(&rect, TRUE);
  }
}

// Answers S_FALSE when the tool is already open. Failures after the window exists destroy it and
// leave the pointer null, so a later call can start afresh.
LRESULT CGLPanel::StartNMTool() {
  if (m_pNMTool) return S_FALSE;
  CRect client;
  if (m_hWnd) GetClientRect(&client);
  if (!m_wndNMTool.CreateControl(CLSID_NMTool, nullptr, WS_CHILD | WS_VISIBLE, client, this, GL_NMTOOL_CONTROL_ID))
    return E_FAIL;
  IUnknown* pUnknown = m_wndNMTool.GetControlUnknown();
  if (!pUnknown) {
    m_wndNMTool.DestroyWindow();
    return E_FAIL;
  }
  // QueryInterface adds the reference that CloseNMTool or OnDestroy gives back.
  const HRESULT hr = pUnknown->QueryInterface(IID_INMTool, reinterpret_cast<void**>(&m_pNMTool));
  if (FAILED(hr)) {
    m_pNMTool = nullptr;
    m_wndNMTool.DestroyWindow();
    return hr;
  }
  return S_OK;
}

// Ends the tool, drops its interface and destroys its window. It serves the tool's own quit event,
// failed starts and the panel's teardown; a call with nothing open does nothing.
void CGLPanel::OnQuit3DTool() {
  if (IDispatch* pTool = m_p3DTool) {
    try {
      Invoke(pTool, kEnd, {});
    } catch (const _com_error& error) { LogComError("End", error); }
    // The member is cleared before the release, so anything run by the release already finds no
    // tool.
    m_p3DTool = nullptr;
    pTool->Release();
  }
  // A window whose control gave no dispatch goes too.
  if (m_wnd3DTool.GetSafeHwnd()) m_wnd3DTool.DestroyWindow();
}

void CGLPanel::OnQuitNMTool() {
  // The event comes from inside the control's own code. Posting lets that code return before
  // CloseNMTool destroys the window it runs in.
  if (m_hWnd) PostMessage(WM_GLCLOSECONTROL, 0, 0);
}

LRESULT CGLPanel::OnCloseControl(WPARAM, LPARAM) {
  CloseNMTool();
  return 0;
}

void CGLPanel::OnSaveSnapshot(short* pBuffer, long a, long b, short c) {
  if (!m_p3DTool) return;
  CWaitCursor wait;
  // Status 0 tells the tool that the snapshot was not saved; both failure paths below use it.
  auto reportFailure = [this] {
    try {
      Invoke(m_p3DTool, kSnapShotStatus, {I2(0)});
    } catch (const _com_error& error) { LogComError("SnapShotStatus", error); }
  };
  CGLSeries* pSeries = GetSeries(-1);
  if (!pSeries) {
    Log("Invalid series value.");
    reportFailure();
    // The buffer is the engine's with the event: nobody keeps it.
    std::free(pBuffer);
    return;
  }
  // The info object is made at the series' first snapshot and reused for later ones.
  CGL3DSnapshotInfo* pInfo = pSeries->Get3DSnapshotInfo();
  if (!pInfo) {
    pInfo = new CGL3DSnapshotInfo;
    pSeries->Set3DSnapshotInfo(pInfo);
  }
  // A buffer of an earlier snapshot that was not saved goes.
  if (pInfo->m_pBuffer != pBuffer) std::free(pInfo->m_pBuffer);
  // From here the info object owns the buffer. It is given back with free, so it must come from
  // the matching C allocation.
  pInfo->m_pBuffer = pBuffer;
  pInfo->m_nFirst = a;
  pInfo->m_nSecond = b;
  pInfo->m_nStatus = c;
  // The handle names this panel as the window to receive the result of the save.
  pInfo->m_hWnd = m_hWnd;
  // On success the buffer stays with the info object, and no status is sent from here; the tool
  // hears it through On3DSnapshotSaveFinished.
  if (CGLGlobal::Get()->SaveSeries(pSeries, 2)) return;
  reportFailure();
  std::free(pInfo->m_pBuffer);
  // Without this the next snapshot would free the same memory again; freeing a null pointer does
  // nothing.
  pInfo->m_pBuffer = nullptr;
}

// Passes the result on to the tool, or drops it if the tool was closed while the save ran. Only
// the low 16 bits count: 0x10001 arrives as 1.
LRESULT CGLPanel::On3DSnapshotSaveFinished(WPARAM wParam, LPARAM) {
  if (!m_p3DTool) return 0;
  try {
    Invoke(m_p3DTool, kSnapShotStatus, {I2(static_cast<short>(wParam & 0xFFFF))});
  } catch (const _com_error& error) { LogComError("SnapShotStatus", error); }
  return 0;
}
