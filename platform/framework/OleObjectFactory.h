// Class factories of the framework's automation objects.
//
// A creatable automation class declares DECLARE_OLECREATE(Class) (and
// DECLARE_DYNCREATE) and names its class id and ProgID with
// IMPLEMENT_OLECREATE (one server process for all clients) or
// IMPLEMENT_OLECREATE2 (multiple instances: each client starts its own
// server process). The program writes the registration of every factory
// (UpdateRegistryAll) on a normal start; started for a client ("/Embedding"
// or "/Automation", CWinApp::RunEmbedded and RunAutomated) it publishes them
// (RegisterAll) and serves the client's calls between its messages.
#pragma once

#include "framework/Automation.h"

class COleObjectFactory : public CCmdTarget {
  DECLARE_DYNAMIC(COleObjectFactory)

 public:
  COleObjectFactory(REFCLSID clsid, CRuntimeClass* pRuntimeClass, BOOL bMultiInstance, LPCSTR lpszProgID);
  ~COleObjectFactory() override;
  COleObjectFactory(const COleObjectFactory&) = delete;
  COleObjectFactory& operator=(const COleObjectFactory&) = delete;

  BOOL IsRegistered() const { return m_dwRegister != 0; }
  REFCLSID GetClassID() const { return m_clsid; }
  LPCSTR GetProgID() const { return m_lpszProgID; }

  // Publishes the class object for clients in other processes.
  virtual BOOL Register();
  void Revoke();
  // Writes (bRegister) or removes the class's keys under HKEY_CLASSES_ROOT:
  // ProgID\CLSID, CLSID\{clsid} with ProgID and LocalServer32 (the program)
  // or InprocServer32 (the library that holds the factory).
  virtual BOOL UpdateRegistry(BOOL bRegister = TRUE);

  static BOOL RegisterAll();
  static void RevokeAll();
  static BOOL UpdateRegistryAll(BOOL bRegister = TRUE);

  // A new object for a client, with automation enabled by its constructor.
  virtual CCmdTarget* OnCreateObject();
  // The object's interface riid for a client; a multiple-instance factory
  // then leaves the running table, so that the next client starts a new server.
  HRESULT CreateInstance(REFIID riid, LPVOID* ppvObject);
  // The class object (IClassFactory) of the factory for clsid, for
  // DllGetClassObject of a library.
  static HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);

 protected:
  CLSID m_clsid;
  CRuntimeClass* m_pRuntimeClass;
  BOOL m_bMultiInstance;
  LPCSTR m_lpszProgID;
  DWORD m_dwRegister = 0;

 private:
  IClassFactory* m_pClassFactory;  // references count on this factory
};

// DllGetClassObject and DllCanUnloadNow of a library whose classes have factories.
HRESULT AfxDllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
HRESULT AfxDllCanUnloadNow();
// Control containment needs no switching on here; kept for the programs' start.
inline void AfxEnableControlContainer() {}

#define DECLARE_OLECREATE(class_name) \
 public:                              \
  static COleObjectFactory factory;   \
  static const GUID guid;             \
                                      \
 protected:

#define QOR_IMPLEMENT_OLECREATE(class_name, external_name, multi, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  const GUID class_name::guid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};                               \
  COleObjectFactory class_name::factory(class_name::guid, RUNTIME_CLASS(class_name), multi, external_name);
#define IMPLEMENT_OLECREATE(class_name, external_name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  QOR_IMPLEMENT_OLECREATE(class_name, external_name, FALSE, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
#define IMPLEMENT_OLECREATE2(class_name, external_name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  QOR_IMPLEMENT_OLECREATE(class_name, external_name, TRUE, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
