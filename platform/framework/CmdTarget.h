// Command targets and message maps.
//
// A class that handles messages declares DECLARE_MESSAGE_MAP() and lists its
// handlers between BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP(). Each
// entry holds a small function that calls the member on the object, so a
// handler's signature is checked by the compiler. A message is looked for in
// the class's own map, then in the map of the base named in BEGIN_MESSAGE_MAP,
// and so on: a class that names its grandparent there skips its parent's map.
#pragma once

#include "base/Geometry.h"
#include "base/Messages.h"
#include "base/Object.h"
#include "base/String.h"
#include "base/Types.h"
#include "ui/Window.h"

class CCmdTarget;
class CCmdUI;
class CWnd;
// Automation, interface and event sink maps (framework/Automation.h).
struct AFX_DISPMAP;
struct AFX_INTERFACEMAP;
struct AFX_EVENTSINKMAP;
struct AFX_EVENT;
struct AFX_CMDHANDLERINFO;
struct IUnknown;
struct IDispatch;
namespace qor::framework {
class TargetDispatch;
}

// Calls the handler on the target; the answer becomes the message's result.
using AFX_PMSG_CALL = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;          // WM_*, WM_COMMAND or WM_NOTIFY; 0 ends the map
  UINT nCode;             // notification code (commands and notifications)
  UINT nID;               // first command or control id
  UINT nLastID;           // last id of a range
  const UINT* pnMessage;  // registered message: its number, read at dispatch
  AFX_PMSG_CALL pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Notification codes that OnCmdMsg routes besides control notifications.
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (static_cast<UINT>(-1))
#define CN_NOTIFY 0x10000  // lParam of the call: AFX_NOTIFY

struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
  UINT nCode;  // the header's notification code
};

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  CCmdTarget() = default;
  // A copy starts with one reference of its own and without automation.
  CCmdTarget(const CCmdTarget&) : CObject() {}
  CCmdTarget& operator=(const CCmdTarget&) { return *this; }
  ~CCmdTarget() override;
  // Finds the handler of a command (nCode CN_COMMAND or a control's
  // notification), of a command's update (CN_UPDATE_COMMAND_UI, pExtra the
  // CCmdUI) or of a WM_NOTIFY (CN_NOTIFY, pExtra an AFX_NOTIFY) in the maps
  // and calls it; TRUE when one was found. With pHandlerInfo set the handler
  // is only looked for, not called.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

  // Automation (framework/Automation.cpp). The object starts with one
  // reference, its creator's; the external references of its interfaces
  // count on it, and the last release calls OnFinalRelease (delete this).
  // EnableAutomation gives it an IDispatch driven by its dispatch map.
  void EnableAutomation();
  BOOL IsAutomationEnabled() const { return m_xDispatch != nullptr; }
  IDispatch* GetIDispatch(BOOL bAddRef);
  static CCmdTarget* FromIDispatch(IDispatch* lpDispatch);
  IUnknown* GetControllingUnknown();
  IUnknown* GetInterface(const void* iid);
  DWORD InternalAddRef();
  DWORD InternalRelease();
  DWORD InternalQueryInterface(const void* iid, LPVOID* ppvObj);
  DWORD ExternalAddRef() { return InternalAddRef(); }
  DWORD ExternalRelease() { return InternalRelease(); }
  DWORD ExternalQueryInterface(const void* iid, LPVOID* ppvObj) { return InternalQueryInterface(iid, ppvObj); }
  virtual void OnFinalRelease();
  // An event of the control with id idCtrl (a child of this window): the
  // handler of the event sink map runs; TRUE when one took it.
  virtual BOOL OnEvent(UINT idCtrl, AFX_EVENT* pEvent, AFX_CMDHANDLERINFO* pHandlerInfo);

  static const AFX_DISPMAP* GetThisDispatchMap();
  virtual const AFX_DISPMAP* GetDispatchMap() const;
  static const AFX_INTERFACEMAP* GetThisInterfaceMap();
  virtual const AFX_INTERFACEMAP* GetInterfaceMap() const;
  static const AFX_EVENTSINKMAP* GetThisEventSinkMap();
  virtual const AFX_EVENTSINKMAP* GetEventSinkMap() const;

  long m_dwRef = 1;
  qor::framework::TargetDispatch* m_xDispatch = nullptr;

 protected:
  // The entry of the map chain for a message, or null.
  static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT nMessage, UINT nCode, UINT nID);
};

// The state of one command's user interface (menu item, button) while
// handlers are asked whether it is enabled, checked and what it says.
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL bOn = TRUE);
  virtual void SetCheck(int nCheck = 1);
  virtual void SetText(LPCSTR lpszText);
  // Asks the target; when no handler is found and bDisableIfNoHndler is set,
  // the command is disabled. TRUE when a handler answered.
  BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  BOOL m_bEnableChanged = FALSE;
  // What the handlers asked for, for a plain CCmdUI.
  BOOL m_bEnabled = TRUE;
  int m_nCheck = 0;
  CString m_strText;
  // The bar whose button is asked about; null for a menu item.
  CWnd* m_pOther = nullptr;
};

#define DECLARE_MESSAGE_MAP()                       \
 public:                                            \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 protected:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                    \
  { 0, 0, 0, 0, nullptr, nullptr }                                           \
  }                                                                          \
  ;                                                                          \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

// Entries. The handler's body sees `self` (the object as ThisClass), wParam and lParam.
#define QOR_MSG_ENTRY(message, code, id, lastId, body)                                                   \
  {message, code, id, lastId, nullptr, [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT { \
     [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(target);                                 \
     (void)wParam;                                                                                       \
     (void)lParam;                                                                                       \
     body                                                                                                \
   }},

// LRESULT OnMessage(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn) QOR_MSG_ENTRY(message, 0, 0, 0, return self->memberFxn(wParam, lParam);)
// A message number from RegisterWindowMessage kept in a variable.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                               \
  {0xC000, 0, 0, 0, &nMessageVariable, [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT { \
     return static_cast<ThisClass*>(target)->memberFxn(wParam, lParam);                                  \
   }},
// void OnCommand()
#define ON_COMMAND(id, memberFxn) \
  QOR_MSG_ENTRY(WM_COMMAND, CN_COMMAND, UINT(id), UINT(id), self->memberFxn(); return 0;)
// void OnCommandRange(UINT id)
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  QOR_MSG_ENTRY(WM_COMMAND, CN_COMMAND, UINT(id), UINT(idLast), self->memberFxn(UINT(wParam)); return 0;)
// void OnUpdate(CCmdUI*)
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                           \
  QOR_MSG_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, UINT(id), UINT(id), \
                self->memberFxn(reinterpret_cast<CCmdUI*>(lParam));   \
                return 0;)
// void OnNotify(NMHDR*, LRESULT*)
#define ON_NOTIFY(code, id, memberFxn)                                                                      \
  QOR_MSG_ENTRY(WM_NOTIFY, UINT(code), UINT(id), UINT(id), auto* n = reinterpret_cast<AFX_NOTIFY*>(lParam); \
                self->memberFxn(n->pNMHDR, n->pResult); return 0;)
// void OnControl() for a control's notification code
#define ON_CONTROL(code, id, memberFxn) \
  QOR_MSG_ENTRY(WM_COMMAND, UINT(code), UINT(id), UINT(id), self->memberFxn(); return 0;)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
