#include "QorIcTracer.h"

#include <string>

namespace {

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) {
    const uint32_t c = uint32_t(*text);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += '?';
    }
  }
  return out;
}

std::wstring Widen(const char* text) {
  std::wstring out;
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    uint32_t c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    ++p;
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p) c = c << 6 | (*p & 0x3F);
    out += extra ? L'?' : wchar_t(c);
  }
  return out;
}

}  // namespace

CQorIcTracer& CQorIcTracer::Instance() {
  static CQorIcTracer tracer;
  return tracer;
}

long CQorIcTracer::SetMethodsA(const SMethodsA& m) {
  if (!m.pfnInit || !m.pfnTerm || !m.pfnEnable || !m.pfnIsEnabled || !m.pfnLog) return QORIC_INVALID_PARAMETERS;
  m_a = m;
  m_bHasA = true;
  return QORIC_OK;
}

long CQorIcTracer::SetMethodsW(const SMethodsW& m) {
  if (!m.pfnInit || !m.pfnTerm || !m.pfnEnable || !m.pfnIsEnabled || !m.pfnLog) return QORIC_INVALID_PARAMETERS;
  m_w = m;
  m_bHasW = true;
  return QORIC_OK;
}

long CQorIcTracer::Init(const wchar_t* pszFile, bool bFlag) {
  if (!m_bHasA && !m_bHasW) return QORIC_NO_TRACE_METHODS;
  bool bFailed = false;
  if (m_bHasA) bFailed |= m_a.pfnInit(Narrow(pszFile).c_str(), bFlag) != 0;
  if (m_bHasW) bFailed |= m_w.pfnInit(pszFile, bFlag) != 0;
  return bFailed ? QORIC_FAILURE : QORIC_OK;
}

long CQorIcTracer::Term() {
  if (!m_bHasA && !m_bHasW) return QORIC_NO_TRACE_METHODS;
  bool bFailed = false;
  if (m_bHasA) bFailed |= m_a.pfnTerm() != 0;
  if (m_bHasW) bFailed |= m_w.pfnTerm() != 0;
  return bFailed ? QORIC_FAILURE : QORIC_OK;
}

long CQorIcTracer::Enable(bool bEnable) {
  if (!m_bHasA && !m_bHasW) return QORIC_NO_TRACE_METHODS;
  bool bFailed = false;
  if (m_bHasA) bFailed |= m_a.pfnEnable(bEnable) != 0;
  if (m_bHasW) bFailed |= m_w.pfnEnable(bEnable) != 0;
  return bFailed ? QORIC_FAILURE : QORIC_OK;
}

long CQorIcTracer::Log(const char* pszSource, int nLine, int nLevel, const char* pszMessage) {
  if (!m_bHasA && !m_bHasW) return QORIC_NO_TRACE_METHODS;
  bool bFailed = false;
  if (m_bHasA && m_a.pfnIsEnabled()) bFailed |= m_a.pfnLog(pszSource, nLine, nLevel, pszMessage) != 0;
  if (m_bHasW && m_w.pfnIsEnabled())
    bFailed |= m_w.pfnLog(Widen(pszSource).c_str(), nLine, nLevel, Widen(pszMessage).c_str()) != 0;
  return bFailed ? QORIC_FAILURE : QORIC_OK;
}

long QorIcInitializeTraceMethodsA(PFN_QORIC_TRACE_INIT_A pfnInit, PFN_QORIC_TRACE_TERM pfnTerm,
                                  PFN_QORIC_TRACE_ENABLE pfnEnable, PFN_QORIC_TRACE_IS_ENABLED pfnIsEnabled,
                                  PFN_QORIC_TRACE_LOG_A pfnLog, PFN_QORIC_TRACE_TEXT_A pfnText) {
  return CQorIcTracer::Instance().SetMethodsA({pfnInit, pfnTerm, pfnEnable, pfnIsEnabled, pfnLog, pfnText});
}

long QorIcInitializeTraceMethodsW(PFN_QORIC_TRACE_INIT_W pfnInit, PFN_QORIC_TRACE_TERM pfnTerm,
                                  PFN_QORIC_TRACE_ENABLE pfnEnable, PFN_QORIC_TRACE_IS_ENABLED pfnIsEnabled,
                                  PFN_QORIC_TRACE_LOG_W pfnLog, PFN_QORIC_TRACE_TEXT_W pfnText) {
  return CQorIcTracer::Instance().SetMethodsW({pfnInit, pfnTerm, pfnEnable, pfnIsEnabled, pfnLog, pfnText});
}

long QorIcTraceInit(const wchar_t* pszFile, bool bFlag) { return CQorIcTracer::Instance().Init(pszFile, bFlag); }
long QorIcTraceTerm() { return CQorIcTracer::Instance().Term(); }
long QorIcTraceEnable(bool bEnable) { return CQorIcTracer::Instance().Enable(bEnable); }
