// The header viewer's interface, as its server (Tagscope) implements it and
// the viewer calls it: a dual interface whose methods follow IDispatch's
// seven, in this order, with dispatch ids 1 to 4. File names are BSTRs of
// 8-bit text.
#pragma once

#include "com/Com.h"

// {C0FA1035-FA13-11D3-A928-0060B0C483E5}
inline constexpr IID IID_IDICOMHeader = {0xC0FA1035, 0xFA13, 0x11D3, {0xA9, 0x28, 0x00, 0x60, 0xB0, 0xC4, 0x83, 0xE5}};
// The class DICOMHeader {C0FA1036-FA13-11D3-A928-0060B0C483E5} (also its
// application id) and its type library.
inline constexpr CLSID CLSID_DICOMHeader = {0xC0FA1036, 0xFA13, 0x11D3, {0xA9, 0x28, 0x00, 0x60, 0xB0, 0xC4, 0x83, 0xE5}};
inline constexpr GUID LIBID_DICOMHeader = {0xC0FA1028, 0xFA13, 0x11D3, {0xA9, 0x28, 0x00, 0x60, 0xB0, 0xC4, 0x83, 0xE5}};

inline constexpr const char* kDICOMHeaderProgID = "QOR.DICOMHeader";
inline constexpr const char* kDICOMHeaderLibrary = "Tagscope.dll";

struct IDICOMHeader : IDispatch {
  virtual HRESULT InitializeOutOfProcServer(LONG CallerProcessID) = 0;                          // dispid 1
  virtual HRESULT ViewHeader(BSTR sFullFileName) = 0;                                            // 2
  virtual HRESULT HideWindow() = 0;                                                              // 3
  virtual HRESULT ViewHeaderEx(BSTR sFullFileName, int left, int top, int right, int bottom) = 0;  // 4

 protected:
  ~IDICOMHeader() = default;
};
