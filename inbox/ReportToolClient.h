// The inbox's one connection to the report server "QorReportTool.QorReportTool"
// (the library "Verdicta"), made on first use by temporary
// self-registration and kept until the main dialog goes.
#pragma once

#include "IQorReportTool.h"

namespace qor::inbox {

// 1 when the report server is held afterwards, else 0; nothing is shown.
int CreateReportTool();
// Releases the report server when it is held.
void ReleaseReportTool();
// The held report server, or null.
IQorReportTool* ReportTool();
// Asks the report server to show the study's reports; false when it could
// not be created or answered an error.
bool ViewStudyReport(int nStudyID);

}  // namespace qor::inbox
