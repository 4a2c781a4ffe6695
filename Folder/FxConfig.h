// CFxConfig: the data model's configuration. It owns the configuration store
// that holds the layered configuration files, reads the data model's
// settings into members on Load, and answers typed lookups by node, subnode
// and scope for every library. The viewer's configuration derives from it
// and is made current with CGLConfig::Set; CFxConfig::Get answers that one.
//
// Setup mode (from "Display`Setup" "Mode"): while on, a lookup that falls
// back to its default also writes the default into the store (not marked
// changed), and the three-argument SetValue marks what it writes as changed.
//
// Scope words of the scoped lookups: 0 the node; 1 the node joined with the
// computer name; 2 with the monitor type; 3 with the computer name and then
// the monitor type.
//
// Like the engine's configuration it is filled on the main thread at
// start-up; its store takes no lock.
#pragma once

#include "CfList.h"
#include "GLConfig.h"
#include "base/Collections.h"
#include "base/Geometry.h"
#include "base/String.h"

class AFX_EXT_CLASS CFxConfig : public CGLConfig {
 public:
  CFxConfig();
  // Destroys the modality lists and the store with its items.
  ~CFxConfig() override;

  // --- CGLConfig operations replaced here ---
  // The engine's defaults, then the setup mode.
  void Init() override;
  // The engine's Load, then the data model's settings from the store.
  void Load(const char* pszName) override;
  void Close() override;
  // A change of 1 or less is ignored; otherwise stored, marked changed.
  void SetGlassFactor(int nFactor) override;
  void SetGlassZoomFactor(double dFactor) override;
  // The node joined with the subnode (when given), then GetValue with the
  // qualifier as its subnode. Values that do not parse give 0 (integers,
  // numbers) or keep the default field by field (sizes, rectangles).
  CString GetString(const char* pszNode, const char* pszSubnode, const char* pszEntry, const char* pszDefault,
                    const char* pszQualifier = nullptr) override;
  int GetIndex(const char* pszNode, const char* pszSubnode, const char* pszEntry, int nDefault,
               const char* pszQualifier = nullptr) override;
  double GetNumber(const char* pszNode, const char* pszSubnode, const char* pszEntry, double dDefault,
                   const char* pszQualifier = nullptr) override;
  CSize GetSize(const char* pszNode, const char* pszSubnode, const char* pszEntry, CSize sizeDefault,
                const char* pszQualifier = nullptr) override;
  CRect GetRect(const char* pszNode, const char* pszSubnode, const char* pszEntry, CRect rectDefault,
                const char* pszQualifier = nullptr) override;
  int GetSendEnabled() override;
  // The engine's setter, then "System" "EnableCrossReferenceLines", changed.
  void SetShowCrossRefLine(int nMode) override;

  // --- virtual operations added here (their order is fixed) ---
  virtual int GetOverlayMode();
  virtual void SetOverlayMode(int nMode);
  virtual int GetOverlayRulerMode();
  virtual int GetOverlayRulerOffset();
  virtual int GetOverlayOrientationMode();
  virtual int GetSeriesAutoNumberMode();
  virtual int GetLiteralMonochromeMode();
  // 1 when the modality (upper-cased) is in the auto-split list, else 0.
  virtual int GetSeriesAutoSplitMode(const char* pszModality);
  // 0 when the modality is in the auto-scout list, 1 for any other.
  virtual int GetSeriesAutoScoutMode(const char* pszModality);
  // 1 when the modality is in the suppress-scout list, else 0.
  virtual int GetSeriesScoutMode(const char* pszModality);
  virtual int GetPositionSort();
  virtual int GetAnnotationPersistAcrossSession();
  virtual int GetMemoryFactor();
  virtual int GetOverheadFactor();
  virtual int GetMaxPatient();
  virtual int GetEnableDicomOverlays();
  virtual int GetAlwaysCreateNew3DSeriesOnSave();

  // The engine's current configuration; Folder's own instance when the
  // current one is not a CFxConfig. Never null.
  static CFxConfig* Get();

  // --- lookups ---
  // The entry in the node joined with the subnode (the store falls back to
  // the nearest ancestor node); the node is trimmed on the right first. Not
  // found: the default, also written in setup mode (in the node, and in the
  // joined node when there is a subnode).
  CString GetValue(const char* pszNode, const char* pszEntry, const char* pszDefault, const char* pszSubnode = nullptr);
  // Borrowed item, or null.
  CCfItem* GetItem(const char* pszNode, const char* pszSubnode, const char* pszEntry);
  // Adds the items named entry in the direct children of the node; answers
  // the list's size.
  int GetEntryList(const char* pszNode, const char* pszSubnode, const char* pszEntry, CCfList& list);
  // Adds the paths of the node's direct children; answers the array's size.
  // For "System`ToolBar" exactly the toolbar nodes are renumbered first and
  // the subnode is ignored.
  int GetNodeList(const char* pszNode, const char* pszSubnode, CStringArray& arrNodes);
  CCfList* GetConfigList() { return &m_List; }

  // --- writers ---
  // Marks the item changed only in setup mode.
  void SetValue(const char* pszNode, const char* pszEntry, const char* pszValue);
  void SetValue(const char* pszNode, const char* pszEntry, const char* pszValue, BOOL bChanged);
  int DeleteNode(const char* pszNode, int nLevel);
  int DeleteLeaf(const char* pszNode, const char* pszEntry, int nLevel);

  // --- settings ---
  int GetEnableAutoOpenNextStudy() const { return m_nEnableAutoOpenNextStudy; }
  // Stores "System" "EnableAutoOpenNextStudy", changed; answers the value.
  int SetEnableAutoOpenNextStudy(int nValue);
  // 9 while the next study opens by itself, else the default study list.
  int GetAutoOpenMode() const;
  int GetSetupMode() const { return m_nSetupMode; }

  // Renumbers the toolbar nodes below the node ("System`ToolBar") so that
  // their indices follow each other from 0, each toolbar keeping its own
  // items (renamed items are marked changed); answers 1 when the nodes are
  // in order, 0 when there is none or more than 9 (nothing is renamed then).
  // A single toolbar is left as it is.
  int RenameToolBarConfigEntries(const char* pszNode);

 protected:
  // Scoped lookups: the plain node first, then (scopes 1 to 3) the scoped
  // node, whose value wins. Neither found: the default, written in setup
  // mode into the node looked up last. A scope outside 0 to 3 looks nothing
  // up.
  int GetValueEx(const char* pszNode, const char* pszEntry, CString& strValue);
  CString GetStringEx(const char* pszNode, const char* pszEntry, const char* pszDefault, int nScope);
  int GetIndexEx(const char* pszNode, const char* pszEntry, int nDefault, int nScope);
  double GetNumberEx(const char* pszNode, const char* pszEntry, double dDefault, int nScope);
  CSize GetSizeEx(const char* pszNode, const char* pszEntry, CSize sizeDefault, int nScope);
  CRect GetRectEx(const char* pszNode, const char* pszEntry, CRect rectDefault, int nScope);
  // Writes to the scoped node (the plain node for a scope outside 1 to 3).
  void SetStringEx(const char* pszNode, const char* pszEntry, const char* pszValue, int nScope);
  // The decimal text, marked changed.
  void SetIndex(const char* pszNode, const char* pszEntry, int nValue);

  // The node of a scope word; empty for a scope outside 0 to 3.
  CString GetScopedNode(const char* pszNode, int nScope);

  CCfList m_List;
  int m_nSetupMode = 0;
  int m_nOverlayMode = 1;
  int m_nOverlayRulerMode = 0;
  int m_nOverlayOrientationMode = 0;
  int m_nSeriesAutoNumberMode = 0;
  int m_nOverlayRulerOffset = 0;
  int m_nLiteralMonochromeMode = 0;
  CStringArray m_arrAutoSplitModalities;
  CStringArray m_arrAutoScoutModalities;
  CStringArray m_arrSuppressScoutModalities;
  int m_nPositionSort = 0;
  int m_nAnnotationPersistAcrossSession = 0;
  int m_nMemoryFactor = 140;
  int m_nOverheadFactor = 200;
  int m_nMaxPatient = 11;
  int m_nEnableDicomOverlays = 0;
  int m_nAlwaysCreateNew3DSeriesOnSave = 1;
  int m_nEnableAutoOpenNextStudy = 0;
  int m_nDefaultStudyList = 2;
  int m_nSendEnabled = 0;

 private:
  void LoadModalityList(const char* pszSubnode, CStringArray& arrModalities);
};
