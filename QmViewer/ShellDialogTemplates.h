// The templates of the viewer shell's own dialogs (the large-study questions
// and the no-more-studies notices), for the viewer's resource table.
#pragma once

#include "framework/Resources.h"

void AddShellDialogTemplates(qor::framework::ModuleResources& resources);
