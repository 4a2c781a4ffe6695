// The report tool's interface, as its server (Verdicta) implements it and
// the viewer and the inbox call it: a dual interface whose methods follow
// IDispatch's seven, in this order, with dispatch ids 1 to 12. Every method
// answers E_POINTER when its last (out) argument is null. BOOL results are
// automation booleans (TRUE is -1).
#pragma once

#include "com/Com.h"

// {997275E1-7F90-4F9F-AA11-9FA8EB8A1209}
inline constexpr IID IID_IQorReportTool = {0x997275E1, 0x7F90, 0x4F9F, {0xAA, 0x11, 0x9F, 0xA8, 0xEB, 0x8A, 0x12, 0x09}};
// The class {DC0C4973-EC7F-424F-B39D-B9779B15F281} and its type library.
inline constexpr CLSID CLSID_QorReportTool = {0xDC0C4973, 0xEC7F, 0x424F, {0xB3, 0x9D, 0xB9, 0x77, 0x9B, 0x15, 0xF2, 0x81}};
inline constexpr GUID LIBID_QorReportTool = {0xABD1B763, 0x5510, 0x4C15, {0x9B, 0xEF, 0xDF, 0xEC, 0x6C, 0x5F, 0x24, 0xC8}};
// The events the tool raises to a connected sink, dispatch ids 1 to 5.
// {5B62E4E8-94AE-11D4-84AC-00902777C255}
inline constexpr IID DIID_IQorReportToolEvents = {0x5B62E4E8, 0x94AE, 0x11D4, {0x84, 0xAC, 0x00, 0x90, 0x27, 0x77, 0xC2, 0x55}};

inline constexpr const char* kQorReportToolProgID = "QorReportTool.QorReportTool";
inline constexpr const char* kQorReportToolLibrary = "Verdicta";

struct IQorReportTool : IDispatch {
  virtual HRESULT CanFind(BOOL* pVal) = 0;                                     // dispid 1
  virtual HRESULT CanView(BOOL* pVal) = 0;                                     // 2
  virtual HRESULT CanEdit(BOOL* pVal) = 0;                                     // 3
  virtual HRESULT FindReport(LONG* pVal) = 0;                                  // 4
  virtual HRESULT ViewReport(LONG lStudyID, LONG* pVal) = 0;                   // 5
  virtual HRESULT EditReport(LONG lStudyID, LONG* pVal) = 0;                   // 6
  virtual HRESULT HasReport(LONG lStudyID, BOOL* pVal) = 0;                    // 7
  virtual HRESULT CloseReport(LONG lStudyID, LONG* pVal) = 0;                  // 8
  virtual HRESULT MoveWindow(LONG enumWindowType, LONG enumFreeSideEdge, LONG left, LONG top, LONG width,
                             LONG height, LONG* pVal) = 0;                     // 9
  virtual HRESULT HideWindow(LONG enumWindowType, LONG* retVal) = 0;           // 10
  virtual HRESULT InitializeServer(LONG ParentProcessID, BOOL* pVal) = 0;      // 11
  virtual HRESULT LoadReportControl(BSTR sAddinControlName, BOOL* pVal) = 0;   // 12

 protected:
  ~IQorReportTool() = default;
};
