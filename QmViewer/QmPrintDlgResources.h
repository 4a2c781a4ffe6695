// The resources of the print tool window: its template (263) and texts.
#pragma once

namespace qor::framework {
struct ModuleResources;
}

void AddPrintDlgResources(qor::framework::ModuleResources& resources);
