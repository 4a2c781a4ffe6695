// BSTR, VARIANT and SAFEARRAY.
#include "com/Com.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Implements length-prefixed strings, tagged values and multi-dimensional arrays on the C heap,
// with the type tag deciding how a value is copied and released. A BSTR points just past a
// BstrHeader holding its byte count; a SAFEARRAY points 16 bytes into its block, after a prefix
// with the element type. Variants and arrays share ClearElement and CopyElement, which call back
// into VariantClear and VariantCopy, so nested content is handled by recursion. Code that replaces
// a value builds the new one first and releases the old one after, so a reported failure leaves
// the target as it was.
struct BstrHeader {
  UINT bytes;
};

// A result of 0 means the type cannot be an array element; SafeArrayCreate and VariantCopy rely on
// that. Combined tags such as VT_ARRAY | VT_I4 also give 0, so flag bits must be tested before
// calling this.
size_t ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_DATE: return 8;
    case VT_UI1: return 1;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// The array's element type, kept in the block before the header.
VARTYPE& ArrayType(SAFEARRAY* psa) { return reinterpret_cast<VARTYPE*>(psa)[-4]; }

ULONG ElementCount(const SAFEARRAY* psa) {
  ULONG n = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) n *= psa->rgsabound[i].cElements;
  return n;
}

// Offset of the element at rgIndices (leftmost dimension first), or -1.
long long ElementOffset(SAFEARRAY* psa, const LONG* indices) {
  // Each step scales by the next extent, so the last index varies fastest. With extents 2 and 3,
  // zero lower bounds and indices {1, 2}: 0 * 2 + 1 = 1, then 1 * 3 + 2 = 5, which is byte 20 for
  // four-byte elements.
  long long offset = 0;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    // rgsabound holds the rightmost dimension first.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    // Widened before subtracting, because an index minus a far negative lower bound may not fit a
    // LONG.
    const long long i = (long long)indices[d] - b.lLbound;
    if (i < 0 || i >= (long long)b.cElements) return -1;
    offset = offset * b.cElements + i;
  }
  return offset * psa->cbElements;
}

// Releases what the slot owns but leaves its bits in place, so the caller must overwrite or free
// the slot afterwards.
void ClearElement(VARTYPE vt, void* p) {
  if (vt == VT_BSTR) SysFreeString(*static_cast<BSTR*>(p));
  else if (vt == VT_VARIANT) VariantClear(static_cast<VARIANT*>(p));
  else if ((vt == VT_DISPATCH || vt == VT_UNKNOWN) && *static_cast<IUnknown**>(p))
    (*static_cast<IUnknown**>(p))->Release();
}

// Treats dst as raw memory: whatever it held is overwritten without being released.
HRESULT CopyElement(VARTYPE vt, void* dst, const void* src, size_t size) {
  if (vt == VT_BSTR) {
    // Copied by stored length, not up to a terminator, so zero bytes inside the text survive; a
    // null string stays null.
    BSTR s = *static_cast<const BSTR*>(src);
    *static_cast<BSTR*>(dst) = s ? SysAllocStringByteLen(s, SysStringByteLen(s)) : nullptr;
    return S_OK;
  }
  if (vt == VT_VARIANT) {
    VariantInit(static_cast<VARIANT*>(dst));
    return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
  }
  // For an interface this copies the pointer, and the AddRef below gives the copy its own
  // reference to release later.
  std::memcpy(dst, src, size);
  if ((vt == VT_DISPATCH || vt == VT_UNKNOWN) && *static_cast<IUnknown* const*>(src))
    (*static_cast<IUnknown* const*>(src))->AddRef();
  return S_OK;
}

// False means the value has no numeric reading; VT_NULL, arrays and interfaces end there, while
// VT_EMPTY counts as 0.
bool ToDouble(const VARIANT& v, double* out) {
  switch (v.vt) {
    case VT_EMPTY: *out = 0; return true;
    case VT_I2: *out = v.iVal; return true;
    case VT_I4:
    case VT_ERROR: *out = v.lVal; return true;
    case VT_R4: *out = v.fltVal; return true;
    case VT_R8:
    case VT_DATE: *out = v.dblVal; return true;
    case VT_BOOL: *out = v.boolVal ? -1 : 0; return true;
    case VT_UI1: *out = v.bVal; return true;
    case VT_BSTR: {
      if (!v.bstrVal) return false;
      char* end = nullptr;
      *out = std::strtod(v.bstrVal, &end);
      // The whole text must be a number: "42" stops at the terminator and passes, "forty" consumes
      // nothing, and "12abc" stops at the a.
      return end != v.bstrVal && *end == 0;
    }
    default: return false;
  }
}

}  // namespace

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
  // For "abc" this is a 4-byte count, 3 bytes of text and a terminator, 8 in all. The returned
  // pointer is 4 bytes in, so only SysFreeString can release it, and the count excludes the
  // terminator.
  auto* block = static_cast<char*>(std::malloc(sizeof(BstrHeader) + size_t(len) + 1));
  if (!block) return nullptr;
  reinterpret_cast<BstrHeader*>(block)->bytes = len;
  BSTR s = block + sizeof(BstrHeader);
  if (psz) std::memcpy(s, psz, len);
  else std::memset(s, 0, len);
  s[len] = 0;
  return s;
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) { return SysAllocStringByteLen(strIn, ui); }

BSTR SysAllocString(const OLECHAR* psz) { return psz ? SysAllocStringByteLen(psz, UINT(std::strlen(psz))) : nullptr; }

void SysFreeString(BSTR s) {
  if (s) std::free(s - sizeof(BstrHeader));
}

UINT SysStringByteLen(BSTR s) { return s ? reinterpret_cast<BstrHeader*>(s - sizeof(BstrHeader))->bytes : 0; }
UINT SysStringLen(BSTR s) { return SysStringByteLen(s); }

// Does not release old content; it is meant for fresh storage or for a variant whose content has
// been released or handed on.
void VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof(*v));
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  // A VT_BYREF variant does not own what it points to, so that is merely forgotten.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) SafeArrayDestroy(v->parray);
    else ClearElement(v->vt, &v->llVal);
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dst, const VARIANTARG* src) {
  if (!dst || !src) return E_INVALIDARG;
  if (dst == src) return S_OK;
  // The copy is completed here before dst is cleared. A failure therefore leaves dst intact, and
  // src may even lie inside an array that dst owns.
  VARIANT copy;
  VariantInit(&copy);
  copy.vt = src->vt;
  HRESULT hr = S_OK;
  if (src->vt & VT_BYREF) copy.byref = src->byref;
  else if (src->vt & VT_ARRAY) hr = src->parray ? SafeArrayCopy(src->parray, &copy.parray) : S_OK;
  else if (ElementSize(src->vt)) hr = CopyElement(src->vt, &copy.llVal, &src->llVal, ElementSize(src->vt));
  else if (src->vt != VT_EMPTY && src->vt != VT_NULL) hr = DISP_E_BADVARTYPE;
  if (FAILED(hr)) return hr;
  VariantClear(dst);
  *dst = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dst, const VARIANTARG* src, USHORT, VARTYPE vt) {
  if (!dst || !src) return E_INVALIDARG;
  if (src->vt == vt) return VariantCopy(dst, src);
  // Built apart from dst, so dst and src may be the same variant, and an error return leaves dst
  // unchanged.
  VARIANT out;
  VariantInit(&out);
  out.vt = vt;
  if (vt == VT_BSTR) {
    double d = 0;
    if (src->vt == VT_BOOL) {
      out.bstrVal = SysAllocString(src->boolVal ? "True" : "False");
    } else if (ToDouble(*src, &d)) {
      char text[64];
      std::snprintf(text, sizeof(text), "%.15g", d);
      out.bstrVal = SysAllocString(text);
    } else {
      return DISP_E_TYPEMISMATCH;
    }
  } else if (vt == VT_EMPTY) {
  } else {
    double d = 0;
    if (!ToDouble(*src, &d)) return DISP_E_TYPEMISMATCH;
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    // The limits below apply after rounding, so 255.4 fits VT_UI1 while 255.5 becomes 256 and
    // overflows.
    const double r = std::nearbyint(d);
    switch (vt) {
      case VT_I2:
        if (r < -32768 || r > 32767) return DISP_E_OVERFLOW;
        out.iVal = SHORT(r);
        break;
      case VT_I4:
      case VT_ERROR:
        if (r < -2147483648.0 || r > 2147483647.0) return DISP_E_OVERFLOW;
        out.lVal = LONG(r);
        break;
      case VT_UI1:
        if (r < 0 || r > 255) return DISP_E_OVERFLOW;
        out.bVal = BYTE(r);
        break;
      case VT_R4: out.fltVal = FLOAT(d); break;
      case VT_R8:
      case VT_DATE: out.dblVal = d; break;
      // Tests the unrounded value, so 0.4 is true although it rounds to 0.
      case VT_BOOL: out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  VariantClear(dst);
  *dst = out;
  return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* bounds) {
  const size_t elem = ElementSize(vt);
  if (!elem || cDims == 0 || cDims > 16 || !bounds) return nullptr;
  // A 16-byte prefix holds the element type; then the header and its bounds.
  const size_t headerSize = 16 + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  auto* block = static_cast<char*>(std::calloc(1, headerSize));
  if (!block) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + 16);
  psa->cDims = USHORT(cDims);
  psa->cbElements = ULONG(elem);
  unsigned long long count = 1;
  for (UINT i = 0; i < cDims; ++i) {
    psa->rgsabound[i] = bounds[cDims - 1 - i];  // given leftmost first, kept rightmost first
    count *= bounds[i].cElements;
  }
  if (count * elem > (1ull << 31)) {
    std::free(block);
    return nullptr;
  }
  ArrayType(psa) = vt;
  // An empty array still gets one element's storage, so a null pvData can only mean failed
  // allocation. Zeroed slots hold null strings and interfaces, which ClearElement can pass over.
  psa->pvData = std::calloc(size_t(count ? count : 1), elem);
  if (!psa->pvData) {
    std::free(block);
    return nullptr;
  }
  if (vt == VT_VARIANT)
    for (unsigned long long i = 0; i < count; ++i) VariantInit(static_cast<VARIANT*>(psa->pvData) + i);
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // Refused while SafeArrayAccessData callers still hold the data pointer.
  if (psa->cLocks) return QOR_HR(0x8002000Du);  // DISP_E_ARRAYISLOCKED
  // Type and count live in the block freed below, so both are read first. That block starts 16
  // bytes before psa.
  const VARTYPE vt = ArrayType(psa);
  const ULONG n = ElementCount(psa);
  for (ULONG i = 0; i < n; ++i) ClearElement(vt, static_cast<char*>(psa->pvData) + size_t(i) * psa->cbElements);
  std::free(psa->pvData);
  std::free(reinterpret_cast<char*>(psa) - 16);
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* pv) {
  if (!psa || !indices) return E_INVALIDARG;
  const long long off = ElementOffset(psa, indices);
  if (off < 0) return DISP_E_BADINDEX;
  const VARTYPE vt = ArrayType(psa);
  void* slot = static_cast<char*>(psa->pvData) + off;
  // BSTRs and interfaces are given by value (the text or the pointer itself).
  const void* src = (vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN) ? &pv : pv;
  // The new element is made in this scratch space before the slot is cleared, so a failed copy
  // keeps the old element and pv may refer to the slot itself.
  char copy[sizeof(VARIANT)];
  HRESULT hr = CopyElement(vt, copy, src, psa->cbElements);
  if (FAILED(hr)) return hr;
  ClearElement(vt, slot);
  std::memcpy(slot, copy, psa->cbElements);
  return S_OK;
}

// Hands out an independent copy that the caller must release; earlier content of pv is not freed.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* pv) {
  if (!psa || !indices || !pv) return E_INVALIDARG;
  const long long off = ElementOffset(psa, indices);
  if (off < 0) return DISP_E_BADINDEX;
  return CopyElement(ArrayType(psa), pv, static_cast<char*>(psa->pvData) + off, psa->cbElements);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* out) {
  if (!psa || !out || nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *out = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

// Dimension 1 is the leftmost, stored last. Lower bound 1 with 3 elements gives 3; an empty
// dimension gives one less than its lower bound.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* out) {
  if (!psa || !out || nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *out = LONG(b.lLbound + LONG(b.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  *pvt = ArrayType(psa);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  // Each successful access needs its own SafeArrayUnaccessData before the array can be destroyed.
  ++psa->cLocks;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  if (!psa || !psa->cLocks) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
  if (!psa || !out) return E_INVALIDARG;
  SAFEARRAYBOUND bounds[16];
  // Turned back to leftmost first, because SafeArrayCreate reverses the bounds again. Sixteen
  // entries match the limit it enforces.
  for (USHORT i = 0; i < psa->cDims; ++i) bounds[i] = psa->rgsabound[psa->cDims - 1 - i];
  const VARTYPE vt = ArrayType(psa);
  SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
  if (!copy) return E_OUTOFMEMORY;
  const ULONG n = ElementCount(psa);
  for (ULONG i = 0; i < n; ++i) {
    const size_t off = size_t(i) * psa->cbElements;
    ClearElement(vt, static_cast<char*>(copy->pvData) + off);
    HRESULT hr =
        CopyElement(vt, static_cast<char*>(copy->pvData) + off, static_cast<char*>(psa->pvData) + off, psa->cbElements);
    if (FAILED(hr)) {
      // Slots not reached yet are still zeroed or empty, so destroying the half-filled copy
      // releases just what was copied.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *out = copy;
  return S_OK;
}
