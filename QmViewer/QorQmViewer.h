// The viewer's COM object: other processes (the inbox) create it through the
// running viewer's class object and ask it to open a study. Its methods
// only post to the main window, so a caller is released before any loading
// starts.
#pragma once

#include "com/Atl.h"

// {C8EE80DD-5AB4-45F7-822E-392E10A4F8B2}
inline constexpr IID IID_IQorQmViewer = {0xC8EE80DD, 0x5AB4, 0x45F7, {0x82, 0x2E, 0x39, 0x2E, 0x10, 0xA4, 0xF8, 0xB2}};
// {FDFE889A-061A-48D8-AE3D-0B6E54873A77}
inline constexpr CLSID CLSID_QorQmViewer = {0xFDFE889A, 0x061A, 0x48D8, {0xAE, 0x3D, 0x0B, 0x6E, 0x54, 0x87, 0x3A, 0x77}};
// {58422C39-2FF2-404E-959F-E4D35800CCF3}
inline constexpr GUID LIBID_QmViewerLib = {0x58422C39, 0x2FF2, 0x404E, {0x95, 0x9F, 0xE4, 0xD3, 0x58, 0x00, 0xCC, 0xF3}};

inline constexpr const char* kQmViewerProgID = "QmViewer.QorQmViewer";
inline constexpr const char* kQmViewerProgIDVersion = "QmViewer.QorQmViewer.1";
inline constexpr const char* kQmViewerAppID = "{1680E196-3E30-43AD-A1AA-2F99468E6BE6}";

// Dual interface; methods after IDispatch's seven, dispatch ids 1 to 3.
struct IQorQmViewer : IDispatch {
  virtual HRESULT LoadStudyWithPrivateID(LONG inPrivateID, BSTR isSessionURL, BSTR isSessionID,
                                         BSTR isLoginID) = 0;  // dispid 1
  virtual HRESULT LoadStudyWithUniqueID(BSTR isUniqueID, BSTR isSessionURL, BSTR isSessionID,
                                        BSTR isLoginID) = 0;                 // 2
  virtual HRESULT GetCurrentStudyPrivateID(LONG* opnPrivateStudyID) = 0;  // 3

 protected:
  ~IQorQmViewer() = default;
};

class CQorQmViewer final : public IDispatchDualImpl<IQorQmViewer> {
 public:
  CQorQmViewer();

  HRESULT LoadStudyWithPrivateID(LONG inPrivateID, BSTR isSessionURL, BSTR isSessionID, BSTR isLoginID) override;
  HRESULT LoadStudyWithUniqueID(BSTR isUniqueID, BSTR isSessionURL, BSTR isSessionID, BSTR isLoginID) override;
  HRESULT GetCurrentStudyPrivateID(LONG* opnPrivateStudyID) override;

  // Creator of the object map.
  static HRESULT Create(REFIID riid, void** ppv);

 private:
  ~CQorQmViewer() override;
  void AddDispatchMembers();
};

// The server module: its objects and server locks also hold the
// framework's application lock.
class CQmViewerModule : public CComModule {
 public:
  LONG Lock() override;
  LONG Unlock() override;
};

// The viewer's one module, its object map, registration table and type
// library.
CQmViewerModule& QmViewerModule();
_ATL_OBJMAP_ENTRY* QmViewerObjectMap();
const _ATL_REGMAP_ENTRY* QmViewerRegistry();
const _ATL_TYPELIB* QmViewerTypeLib();

// The position just after the first character of the text that is in the
// set, or null (also for a null text).
const char* FindOneOf(const char* pszText, const char* pszSeparators);
// TRUE: the registrar is this program's own module, always there.
BOOL IsRegistrarAvailable();
// TRUE when the registrar is available; nothing is copied, loaded or
// registered from the program folder.
BOOL InstallAtlRuntime(const char* pszLibrary);
BOOL IsWindowsNT();
