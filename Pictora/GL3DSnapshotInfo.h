// CGL3DSnapshotInfo: a snapshot that the hosted 3D tool handed to a panel,
// kept on the series it was taken of until it is saved: the tool's pixel
// buffer (allocated by the tool with malloc), the event's two integers and
// its short, and the panel's window handle, to which whoever saves the
// snapshot reports the result. The series owns the record and deletes it
// with itself; the record frees a buffer still in it. A saver that keeps
// the buffer takes it out (sets m_pBuffer to null).
#pragma once

#include "base/Base.h"

#include <cstdint>
#include <cstdlib>

class AFX_EXT_CLASS CGL3DSnapshotInfo {
 public:
  CGL3DSnapshotInfo() = default;
  ~CGL3DSnapshotInfo() { std::free(m_pBuffer); }
  CGL3DSnapshotInfo(const CGL3DSnapshotInfo&) = delete;
  CGL3DSnapshotInfo& operator=(const CGL3DSnapshotInfo&) = delete;

  int16_t* m_pBuffer = nullptr;
  int32_t m_nFirst = 0;
  int32_t m_nSecond = 0;
  int16_t m_nStatus = 0;
  HWND m_hWnd = nullptr;
};
