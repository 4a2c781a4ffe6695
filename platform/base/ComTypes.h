// Result codes and globally unique identifiers, shared by the COM layer and
// the DirectDraw emulation.
#pragma once

#include "base/Types.h"

#include <cstring>

// Being signed matters: the top bit of a result code marks failure, so a failure is a negative
// number.
typedef LONG HRESULT;
typedef LONG SCODE;

#ifndef QOR_GUID_DEFINED
#define QOR_GUID_DEFINED
// The guard lets another header supply the same structure first. The members fit together without
// padding, which the bytewise comparison below relies on.
typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
#endif
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef CLSID* LPCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// Tests the sign, so S_FALSE (1) counts as success as well; comparing with S_OK would miss it.
#define SUCCEEDED(hr) ((static_cast<HRESULT>(hr)) >= 0)
#define FAILED(hr) ((static_cast<HRESULT>(hr)) < 0)
// Goes through DWORD so that a constant with the top bit set becomes negative: 0x80004005 turns
// into -2147467259.
#define QOR_HR(code) (static_cast<HRESULT>(static_cast<DWORD>(code)))
// Zero and negative values pass through unchanged, so a value that is already a failure code isn't
// converted twice. Error 5 becomes 0x80070005, the same as E_ACCESSDENIED. The argument is
// evaluated more than once, so it should have no side effects.
#define HRESULT_FROM_WIN32(x) \
  ((static_cast<HRESULT>(x)) <= 0 ? static_cast<HRESULT>(x) : QOR_HR((static_cast<DWORD>(x) & 0xFFFFu) | 0x80070000u))
// Keeps the low 16 bits, which undoes HRESULT_FROM_WIN32 for positive codes up to 65535:
// 0x80070005 gives 5.
#define HRESULT_CODE(hr) ((hr)&0xFFFF)

#define S_OK (static_cast<HRESULT>(0))
#define S_FALSE (static_cast<HRESULT>(1))
#define E_NOTIMPL QOR_HR(0x80004001u)
#define E_NOINTERFACE QOR_HR(0x80004002u)
#define E_POINTER QOR_HR(0x80004003u)
#define E_ABORT QOR_HR(0x80004004u)
#define E_FAIL QOR_HR(0x80004005u)
#define E_UNEXPECTED QOR_HR(0x8000FFFFu)
// This and the next three equal HRESULT_FROM_WIN32 of 5, 6, 14 and 87.
#define E_ACCESSDENIED QOR_HR(0x80070005u)
#define E_HANDLE QOR_HR(0x80070006u)
#define E_OUTOFMEMORY QOR_HR(0x8007000Eu)
#define E_INVALIDARG QOR_HR(0x80070057u)

#define CLASS_E_NOAGGREGATION QOR_HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE QOR_HR(0x80040111u)
#define REGDB_E_CLASSNOTREG QOR_HR(0x80040154u)
#define REGDB_E_READREGDB QOR_HR(0x80040150u)
#define REGDB_E_WRITEREGDB QOR_HR(0x80040151u)
#define CO_E_NOTINITIALIZED QOR_HR(0x800401F0u)
#define CO_E_CLASSSTRING QOR_HR(0x800401F3u)
#define CO_E_DLLNOTFOUND QOR_HR(0x800401F8u)
#define CO_E_ERRORINDLL QOR_HR(0x800401F9u)
#define CO_E_SERVER_EXEC_FAILURE QOR_HR(0x80080005u)
#define CO_E_OBJNOTCONNECTED QOR_HR(0x800401FDu)

#define RPC_E_DISCONNECTED QOR_HR(0x80010108u)
#define RPC_E_TIMEOUT QOR_HR(0x8001011Fu)
#define RPC_E_SERVERFAULT QOR_HR(0x80010105u)
#define RPC_E_INVALID_DATA QOR_HR(0x8001010Fu)

#define DISP_E_UNKNOWNINTERFACE QOR_HR(0x80020001u)
#define DISP_E_MEMBERNOTFOUND QOR_HR(0x80020003u)
#define DISP_E_PARAMNOTFOUND QOR_HR(0x80020004u)
#define DISP_E_TYPEMISMATCH QOR_HR(0x80020005u)
#define DISP_E_UNKNOWNNAME QOR_HR(0x80020006u)
#define DISP_E_BADVARTYPE QOR_HR(0x80020008u)
#define DISP_E_EXCEPTION QOR_HR(0x80020009u)
#define DISP_E_OVERFLOW QOR_HR(0x8002000Au)
#define DISP_E_BADINDEX QOR_HR(0x8002000Bu)
#define DISP_E_BADPARAMCOUNT QOR_HR(0x8002000Eu)
#define DISP_E_PARAMNOTOPTIONAL QOR_HR(0x8002000Fu)

#define CONNECT_E_NOCONNECTION QOR_HR(0x80040200u)
#define CONNECT_E_CANNOTCONNECT QOR_HR(0x80040202u)
