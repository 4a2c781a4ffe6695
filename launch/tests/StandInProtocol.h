// Messages the launch tests send to their stand-in programs.
#pragma once

#include "base/Types.h"

namespace qor::standin {

constexpr UINT kOpenStudy = 0x46A;          // the viewer's open-study message
constexpr UINT kStateQuery = 0x0400 + 500;  // bit 0 visible, bit 1 topmost
constexpr UINT kRename = 0x0400 + 501;      // the viewer stand-in drops its caption

}  // namespace qor::standin
