// Small helpers of the display script's files on the configuration store.
#pragma once

#include "base/String.h"

class CCfItem;
class CFxConfig;
class CFxFrame;
class CFxSeriesAssignment;
class CQmDesk;

namespace qmscript {

inline constexpr const char* kStudyRoot = "Display`Study";
inline constexpr const char* kGlobalEntries = "Display`Study`Entry";
inline constexpr const char* kSurveyRoot = "Display`Survey";
inline constexpr const char* kProtocolRoot = "Protocol";
inline constexpr const char* kPanelRoot = "Panel";

CFxConfig* Config();
// True when the part occurs in the text, ignoring case.
bool ContainsNoCase(const CString& strText, const CString& strPart);
// The node, a backquote and the child name.
CString Join(const CString& strNode, const char* pszChild);
// The node's "Node" item (the nearest ancestor answers), or null.
CCfItem* NodeItem(const CString& strNode);
// The node's "Node" value, empty when none.
CString NodeValue(const CString& strNode);
// Stores the value marked changed, so that the user's file keeps it.
void Write(const CString& strNode, const char* pszEntry, const CString& strValue);
void WriteInt(const CString& strNode, const char* pszEntry, int nValue);
// "Display`Study" with the modality and the code (each trimmed, when not empty).
CString ModalityNode(const CString& strModality, const CString& strCode);
// The series assignment of the frame's study as the desk keeps it; the
// frame's own while the desk lists no frame of that study.
CFxSeriesAssignment* StudyAssignment(CQmDesk* pDesk, CFxFrame* pFrame);

}  // namespace qmscript
