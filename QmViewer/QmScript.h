// CQmScript: the viewer's display script. It chooses the display protocols
// offered for a study, lays a frame out by a protocol body and places the
// study's series into its panels, and writes the frame back as a protocol.
// Protocols live in the configuration store only:
//   "Protocol`U"          header: "Name", "Node" (the body), "Origin"
//   "Panel`U"             body: "ReadOnly", "Series", "Entry", "Prior", "Survey"
//   "Display`Study`MOD"   lists ("Entry`K" "Node"), defaults ("Default" "Node"),
//                         the same one level down for a procedure code
//   "Display`Survey"      the preview bodies by modality and procedure
// A protocol is named everywhere by its header path.
//
// The main window owns the one script; desks, series tabs and the tile
// window borrow it. Every operation runs on the main thread.
#pragma once

#include "FxScript.h"
#include "base/Collections.h"
#include "base/String.h"

class CCfList;
class CFxFrame;
class CFxPanelInfo;
class CFxSeries;
class CFxSeriesAssignment;
class CFxStudy;
class CFxStudyInfo;
class CGLPanel;
class CGLSeries;
class CProtocolSaveOptions;
class CQmDesk;

class CQmScript : public CFxScript {
 public:
  CQmScript() = default;
  ~CQmScript() override = default;

  // --- virtual operations (their order is fixed) ---
  BOOL PlaceSeries(int& nError, CGLPanel* pPanel, CGLSeries* pSeries, CFxFrame* pFrame) override;
  BOOL LinkSeries(int& nError, CGLSeries* pFirst, CGLSeries* pSecond) override;
  BOOL CreateSeries(int& nError, CGLPanel* pPanel, CGLSeries*& pSeries, int nUnused, int nType) override;
  BOOL ApplyPanelSettings(int& nError, CGLPanel* pPanel, CGLSeries* pSeries, const char* pszNode,
                          const char* pszSymbol, BOOL bReread, int nType) override;
  // Lays the frame out by the body and places the study's series.
  virtual BOOL LoadProtocol(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CString strBody);
  // Writes the frame as the protocol of that name (options: see
  // CProtocolSaveOptions) and saves the configuration.
  virtual BOOL SaveProtocol(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CString strName, int nUnused,
                            CProtocolSaveOptions* pOptions);
  // Removes the header and its body and resets the modality's default.
  virtual BOOL DeleteProtocol(int& nError, CFxFrame* pFrame, CString strModality, CStringArray* pCodes,
                              CString strName, CString strHeader);
  // Lists the header for the modality (and code) and makes it the default
  // in the node given.
  virtual BOOL SetDefaultProtocol(int& nError, CFxFrame* pFrame, CString strName, CString strHeader,
                                  CString strModality, CString strCode, CString strPath);
  // The "Node" items of the headers offered for the study, default first.
  virtual BOOL GetStudyProtocols(int& nError, CQmDesk* pDesk, CFxStudy* pStudy, CCfList* pList);
  // The body of the series-tab preview for the study.
  virtual BOOL GetSurveyNode(int& nError, CFxStudy* pStudy, CString* pNode);
  virtual int NoOperation(void* p1, void* p2, void* p3, void* p4);
  virtual BOOL PlaceSeriesInFrame(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CFxSeries* pSeries);
  virtual BOOL PlaceStudyInFrame(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CFxStudy* pStudy);
  virtual BOOL AppendSeriesKey(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CFxSeries* pSeries, CString* pKey);
  virtual BOOL AppendStudyKey(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CFxStudy* pStudy, CString* pKey);
  virtual void PlaceNewSeries(int& nError, CQmDesk* pDesk, CFxSeries* pSeries);
  // True when the header's "Node" item comes from the shipped files.
  virtual BOOL IsBaseProtocol(CString strHeader);
  // The number of names in the path.
  virtual int GetPathDepth(CString strPath);
  // Appends the "Node" items of the node's children (or of the global list).
  virtual int GetEntryItems(CString strNode, CCfList* pList, BOOL bAllowFallback);
  virtual void ApplyTurnState(CGLSeries* pSeries, CFxPanelInfo* pInfo);
  virtual void ApplyZoomAndLevel(CGLSeries* pSeries, CFxPanelInfo* pInfo);
  virtual void SetTurnState(CGLSeries* pSeries, int nState);
  virtual void SaveFrame(int& nError, CQmDesk* pDesk, CFxFrame* pFrame, CString strBody, int nUnused,
                         CProtocolSaveOptions* pOptions);
  virtual void SavePriorRule(CString strBody, CProtocolSaveOptions* pOptions);
  // The body of the header of that name, or of a new protocol; empty when
  // refused (an existing name without overwrite).
  virtual const char* ResolveProtocolName(CString strOrigin, CString strName, BOOL bOverwrite, CString* pHeader);
  virtual int AddProtocolEntry(CFxStudy* pStudy, const char* pszModality, const char* pszCode,
                               const char* pszHeader);

  // --- steps of a protocol load that need no desk ---
  // Adds the body's placement symbols and their descriptions.
  void LoadSymbols(const CString& strBody, CFxSeriesAssignment* pAssignment);
  // Makes, refreshes or drops the study's prior rule from the body.
  void LoadPriorRule(const CString& strBody, CFxStudyInfo* pInfo);

 private:
  CString m_strResolvedBody;
};

// Configuration paths and unique names: the main window's text helpers
// (MainFrmStatus.cpp).
CString& BuildConfigPath(CString& strOut, const char* pszRoot, CString strPart1, CString strPart2,
                         const char* pszSeparator);
CString MakeUniqueName();
