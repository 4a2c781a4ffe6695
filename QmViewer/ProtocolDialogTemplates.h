// The templates of the display-protocol dialogs, for the viewer's resource
// table.
#pragma once

#include "framework/Resources.h"

void AddProtocolDialogTemplates(qor::framework::ModuleResources& resources);
