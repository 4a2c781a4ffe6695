// CGTAnnotateKit: measurements and annotations on the images of a cell:
// distance lines, arrows, angles, ellipses, ellipse regions with density
// statistics, text labels, point values and a scale line that calibrates an
// image without pixel spacing. A click creates a mark or grabs one under the
// mouse, the drag shapes or moves it, the end of the drag puts it into the
// image's annotation. Marks can be shared by every image of a series and
// deleted by click, by double click or with the Delete key.
//
// The function comes from the low byte of the process mode; the kit edits
// only while the high word is GL_CMD_ANNOTATE.
#pragma once

#include "GTToolKit.h"

class CFxStudy;
class CGLData;
class CGLImage;
class CGLMark;
class CGLSeries;
class IUIAnnotate;

class AFX_EXT_CLASS CGTAnnotateKit : public CGTToolKit {
  DECLARE_DYNAMIC(CGTAnnotateKit)

 public:
  // Mark kinds (CGLMark::GetShape).
  static constexpr int KIND_DISTANCE = 1;
  static constexpr int KIND_ANGLE = 2;
  static constexpr int KIND_RECT_REGION = 3;
  static constexpr int KIND_ELLIPSE = 4;
  static constexpr int KIND_TEXT = 6;
  static constexpr int KIND_ELLIPSE_REGION = 8;
  static constexpr int KIND_POINT_VALUE = 9;
  static constexpr int KIND_ARROW = 0x100001;
  static constexpr int KIND_SCALE = 0x10000001;

  // Functions (the low byte of the process mode).
  static constexpr int FUNC_DISTANCE = 1;
  static constexpr int FUNC_ANGLE = 2;
  static constexpr int FUNC_ELLIPSE_REGION = 3;
  static constexpr int FUNC_ELLIPSE = 4;
  static constexpr int FUNC_ARROW = 5;
  static constexpr int FUNC_TEXT = 6;
  static constexpr int FUNC_SCALE = 7;
  static constexpr int FUNC_DELETE = 8;
  static constexpr int FUNC_SHARE = 9;
  static constexpr int FUNC_DISTANCE_10 = 10;
  static constexpr int FUNC_DELETE_ALL = 11;
  static constexpr int FUNC_NUMBERED_TEXT = 12;
  static constexpr int FUNC_POINT_VALUE = 13;

  // The host may be null; it must outlive the kit.
  explicit CGTAnnotateKit(IUIAnnotate* pHost = nullptr);
  ~CGTAnnotateKit() override;

  // --- operations replaced here ---

  void Attach(int& nMode, CGLToken* pToken) override;
  // Mode 0; the cell's current mark is dropped, the kit stays bound.
  void Release(int& nMode, CGLToken* pToken) override;
  void Draw(CDC* pDC) override;
  // Clears the vector; answers 0.
  int GetValue(CGLVector& value, int nIndex, CGLToken* pToken) override;
  // One editing step of the grabbed mark.
  int ProcessData(int& nMode, CGLToken* pToken, CPoint& point, double dx, double dy, UINT nFlags) override;
  void Capture(CPoint point, UINT nFlags, CGLRegion* pRegion, int nOption) override;
  void CaptureToken(CGLRegion* pRegion, CPoint point) override;
  int CaptureCursor(CPoint point, UINT nFlags) override;
  // The end of the drag: completes the mark.
  void ReleaseCursor(CPoint point, UINT nFlags, int bReleaseCapture) override;
  // The description of the cell's current mark; the colour name follows
  // unless bPlain is nonzero.
  CString GetInfo(int bPlain) override;
  void DoubleClick(CPoint point, UINT nFlags) override;
  // Creates a mark or grabs the one under the point.
  void ButtonClick(CPoint point, UINT nFlags) override;
  // Text entry of labels.
  void PressKey(UINT nChar, UINT nRepeat, UINT nFlags) override;
  // The Delete key deletes the focused mark.
  void PressExtKey(UINT nKey, UINT nRepeat, UINT nFlags) override;
  int SelectObject(CPoint point) override;
  void UnselectAnnotations(CGLToken* pToken) override;

  // --- added virtual operations (their order is fixed) ---

  // The kit's current mark (borrowed), or null.
  virtual CGLMark* GetMark();
  // The kit takes a reference on the new mark before releasing the old one.
  virtual void SetMark(CGLMark* pMark);
  // The hit test at a screen point with its side effects (focus, grab,
  // editing state); the mark hit (borrowed), or null. focusAll clears the
  // focus of every mark first.
  virtual CGLMark* FindMark(CPoint point, UINT focusAll);
  // The measurement text of a mark; bAll gives it with any function, bWhole
  // rounds lengths to whole units.
  virtual CString GetText(CGLData* pMark, int bAll, int bWhole);
  // A screen point in image coordinates of the cell.
  virtual void GetPoint(CGLToken* pToken, CPoint point, double& x, double& y);
  // The cell's current text label takes the text: 1, else a beep and 0.
  virtual int UpdateAnnotationText(CString strText);

  using CGLToolKit::GetText;

  // --- plain operations ---

  int IsTextInProgress() const { return m_bTextInProgress; }
  void SetLayoutUpdate(int bUpdate) { m_bLayoutUpdate = bUpdate; }
  int GetLayoutUpdate() const { return m_bLayoutUpdate; }
  // The name of the mark's colour, empty for a colour without a name.
  CString GetColor(CGLMark* pMark);
  // Removes every angle still being drawn from the cell's current image.
  void CloseAnnotDialog(CGLToken* pToken);
  // Deletes every mark of the cell's current image.
  void DeleteAllAnotations(CGLToken* pToken);
  // 1 when the mark may be shared across the series; measurements beep.
  int IsShareOk(CGLMark* pMark);
  // Sets the length in mm of the current image's scale line and
  // recalibrates the image: 1, else 0.
  int SetScale(double dMillimetres);
  // Renews the texts of the current image's distance and scale lines.
  int UpdateMeasurements(int bAll);
  // The current image's scale line (borrowed), or null.
  CGLMark* FindScale();
  // Asks the engine to save the cell's series.
  void TestSaving();
  // The number of images of the cell's study holding distance lines without
  // any calibration.
  int GetInvalidMarkCombinCount();
  // Deletes the distance lines of every such image of the study.
  int PruneTheStudyForInvalidMarks(CFxStudy* pStudy);

 protected:
  // Numbered label: Space, the host's next label, Enter.
  void ProcessAN(CGLToken* pToken);
  void ReinitializeAN();
  DECLARE_MESSAGE_MAP()

 private:
  // The cell, pixels and image a step works on, with the screen mapping.
  struct View;

  int HasImageInvalidMarkComb(CGLImage* pImage);
  int DeleteMarksForImage(CGLImage* pImage, int nKind);

  // The function: the low byte of the process mode.
  int Function() const;
  // The kit's current mark, shown by the cell (null drops it).
  void ShowMark(CGLToken* pCell, CGLMark* pMark);
  // A click on another series restarts the host's label sequence.
  void NoteSeries(CGLSeries* pSeries);

  // The steps of a click and of the end of a drag.
  void DropPassingMarks(const View& view);
  void CreateMark(const View& view, double x, double y);
  void KeepMark(const View& view, CGLMark* pMark);
  // A finished scale line gives the image its physical extent.
  int Calibrate(const View& view, CGLMark* pMark);

  // Texts by kind.
  CString LengthText(const View& view, CGLMark* pMark, int bWhole);
  CString AngleText(CGLMark* pMark);
  CString RectRegionText(const View& view, CGLMark* pMark);
  CString EllipseRegionText(const View& view, CGLMark* pMark);
  CString PointValueText(const View& view, CGLMark* pMark);

  // Labels typed on the keyboard.
  int StartLabel(CGLToken* pCell, char chFirst);
  void FinishLabel(CGLToken* pCell, bool bShared);

  // The hit test's steps.
  void Focus(CGLMark* pMark, CGLToken* pCell);
  bool HitMark(const View& view, CGLMark* pMark, CPoint point);
  bool HitHandle(const View& view, CGLMark* pMark, CPoint point);
  bool HitBody(const View& view, CGLMark* pMark, CPoint point);
  bool TakeHit(const View& view, CGLMark* pHit);

  // One editing step of the current mark towards the mouse.
  void EditStep(CGLToken* pCell, CPoint mouse, double dx, double dy);
  void FollowPoint(const View& view, double x, double y);

  // Marks across the series.
  void ShareFocused(const View& view, CGLMark* pHit);
  // From this image's annotation, or a shared mark from every image of the
  // series that holds it; the series must save its annotations.
  void RemoveEverywhere(CGLMark* pMark, CGLImage* pImage, CGLSeries* pSeries);
  // Into every image's annotation (created when missing), with bName each
  // image's name recorded on the mark.
  void AddToSeries(CGLMark* pMark, CGLSeries* pSeries, bool bName);

  IUIAnnotate* m_pHost = nullptr;
  CGLMark* m_pMark = nullptr;
  CGLMark* m_pLastFocused = nullptr;
  // The last series a click found, by identity (the pointer alone could be
  // reused by a later series).
  int m_nLastSeriesID = -1;
  LONGLONG m_nLastSeriesStamp = 0;
  int m_bCreating = 0;
  int m_bTextInProgress = 0;
  int m_bMoving = 0;
  // The current mark was grabbed from the image's annotation: the end of
  // the drag puts it back whatever the function.
  int m_bGrabbed = 0;
  int m_bLayoutUpdate = 0;
};
