// Series placement of the display script. Until placement by symbols and
// panel settings is written, these operations keep the series as handed in
// and answer success without moving anything.
#include "QmScript.h"

BOOL CQmScript::PlaceSeries(int&, CGLPanel*, CGLSeries*, CFxFrame*) { return TRUE; }

BOOL CQmScript::LinkSeries(int&, CGLSeries*, CGLSeries*) { return TRUE; }

BOOL CQmScript::CreateSeries(int&, CGLPanel*, CGLSeries*&, int, int) { return TRUE; }

BOOL CQmScript::ApplyPanelSettings(int&, CGLPanel*, CGLSeries*, const char*, const char*, BOOL, int) { return TRUE; }

BOOL CQmScript::PlaceSeriesInFrame(int&, CQmDesk*, CFxFrame*, CFxSeries*) { return 1; }

BOOL CQmScript::PlaceStudyInFrame(int&, CQmDesk*, CFxFrame*, CFxStudy*) { return 1; }

BOOL CQmScript::AppendSeriesKey(int&, CQmDesk*, CFxFrame*, CFxSeries*, CString*) { return 1; }

BOOL CQmScript::AppendStudyKey(int&, CQmDesk*, CFxFrame*, CFxStudy*, CString*) { return 1; }

void CQmScript::PlaceNewSeries(int&, CQmDesk*, CFxSeries*) {}

void CQmScript::ApplyTurnState(CGLSeries*, CFxPanelInfo*) {}

void CQmScript::ApplyZoomAndLevel(CGLSeries*, CFxPanelInfo*) {}

void CQmScript::SetTurnState(CGLSeries*, int) {}
