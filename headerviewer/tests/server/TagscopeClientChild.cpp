// A client of the header viewer in a process of its own: creates the server
// in the surrogate, gives it this process's id, shows a file's header, writes
// the marker file and waits to be killed.
//
//   TagscopeClientChild <dicom file> <marker file>
#include "IDICOMHeader.h"

#include "com/Com.h"
#include "kernel/Process.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  CoInitialize(nullptr);
  IDispatch* header = nullptr;
  if (FAILED(CoCreateInstance(CLSID_DICOMHeader, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&header))))
    return 2;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = LONG(getpid());
  DISPPARAMS params{&arg, nullptr, 1, 0};
  if (FAILED(header->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr))) return 3;
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(argv[1]);
  const HRESULT shown = header->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  VariantClear(&arg);
  if (FAILED(shown)) return 4;
  if (FILE* marker = fopen(argv[2], "w")) fclose(marker);
  for (;;) pause();
}
