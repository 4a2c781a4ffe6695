// The resources of the print pages: the print customisation window's
// template (262) and the pictures of its page buttons.
#pragma once

namespace qor::framework {
struct ModuleResources;
}

void AddPrintPageResources(qor::framework::ModuleResources& resources);
