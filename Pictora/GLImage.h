// CGLImage: one image of a study. A buffer that carries the image's geometry
// and flags and holds the list of buffers that make the image: its pixel
// buffer (kind 1), lookup table (4), histogram (5), brand (7) and overlays.
// The list references each buffer; a copy of an image shares its source's
// buffers.
#pragma once

#include "GLBuffer.h"
#include "GLDataArray.h"

#include "base/Collections.h"

#include <atomic>

// The buffer list of an image.
class AFX_EXT_CLASS CGLBufferArray : public CGLDataArray {
  DECLARE_DYNAMIC(CGLBufferArray)
};

class AFX_EXT_CLASS CGLImage : public CGLBuffer {
  DECLARE_DYNAMIC(CGLImage)

 public:
  // With a source: its buffers (shared), text, range, rectangle, colour
  // mode and flags; nothing of its size or geometry.
  explicit CGLImage(CGLImage* pSource = nullptr);
  // Empties the buffer list, releasing every buffer.
  ~CGLImage() override;

  // --- CGLData and CGLBuffer operations replaced here ---
  // Every listed buffer is enabled or disabled with the image.
  BOOL Enable(BOOL bEnable = TRUE) override;
  int Fetch(int nFirst, int nCount) override;
  int DeleteBuffer(CGLBuffer* pBuffer) override;
  // The buffer's slot, -1 when it is not listed.
  int SearchBuffer(CGLBuffer* pBuffer) override;
  // (0, negative): the image itself; otherwise the n-th buffer of the kind,
  // the most recently stored one for a negative n.
  CGLBuffer* GetBuffer(int nKind, int nIndex) override;
  // Replaces the most recent buffer of the same kind, or appends.
  void SetBuffer(CGLBuffer* pBuffer) override;
  int AddBuffer(CGLBuffer* pBuffer) override;
  // The pixel buffer turns first, then the image's own geometry.
  int Rotate(int nHow, CGLVector v) override;
  using CGLBuffer::GetData;

  CGLBufferArray& GetBuffers() { return m_arrBuffers; }

  void SetFlagged(int bFlagged) { m_bFlagged = bFlagged; }
  int IsFlagged() const { return m_bFlagged; }
  void SetDisplayFlaggedMode(int nMode) { m_nDisplayFlaggedMode = nMode; }
  int IsNotFlaggedAndIsDisplayFlaggedMode() const { return m_nDisplayFlaggedMode; }
  void SetColorMode(int nMode) { m_nColorMode = nMode; }
  int GetColorMode() const { return m_nColorMode; }
  void SetPAF(const CString& strPAF) { m_strPAF = strPAF; }
  CString GetPAF() const { return m_strPAF; }
  int IsViewed() const { return m_bViewed; }
  void SetAsViewed() { m_bViewed = 1; }
  CStringArray& GetTexts() { return m_arrTexts; }

 private:
  CGLBufferArray m_arrBuffers;
  int m_nColorMode = 2;
  CString m_strPAF;
  // The flags are read and set by the drawing threads without a lock.
  std::atomic<int> m_bViewed{0};
  std::atomic<int> m_bFlagged{0};
  std::atomic<int> m_nDisplayFlaggedMode{0};
  CStringArray m_arrTexts;
};
