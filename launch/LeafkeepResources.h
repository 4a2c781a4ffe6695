// The page host's resources, registered under the module name "Leafkeep".
#pragma once

#include "base/Types.h"

namespace qor::launch {

constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDD_LEAFKEEP_DIALOG = 102;
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDC_EXPLORER = 1000;
constexpr UINT IDM_ABOUTBOX = 16;

// Registers the table once; its module handle.
HINSTANCE LeafkeepResources();

}  // namespace qor::launch
