// The header viewer's COM object: shows a DICOM file's header in the
// server's one header window and, when it serves another process, ends the
// server when that process ends.
#pragma once

#include "IDICOMHeader.h"

#include "com/Atl.h"

class CDICOMHeader final : public IDispatchDualImpl<IDICOMHeader> {
 public:
  CDICOMHeader();

  HRESULT InitializeOutOfProcServer(LONG CallerProcessID) override;
  HRESULT ViewHeader(BSTR sFullFileName) override;
  HRESULT HideWindow() override;
  HRESULT ViewHeaderEx(BSTR sFullFileName, int left, int top, int right, int bottom) override;

  // Creates an object for the class factory.
  static HRESULT Create(REFIID riid, void** ppv);

 protected:
  void FinalRelease() override;

 private:
  ~CDICOMHeader() override;
  static DWORD WINAPI WatchHeaderCaller(LPVOID parameter);
  // Steps 1 and 2 of showing: the window object and its parent and scale.
  void PrepareWindow();

  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
  HANDLE m_hStop = nullptr;  // set when the object goes; ends the watcher
  DWORD m_dwCallerId = 0;
};
