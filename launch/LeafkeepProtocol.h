// What the page host shares with its pages and with the viewer.
#pragma once

#include "base/Types.h"

// dwData of a WM_COPYDATA whose bytes are script text for the page host's
// page (the viewer sends "GotoInbox()" this way).
#ifndef SCRIPT_COPYDATA_TAG
#define SCRIPT_COPYDATA_TAG 0x514B4C46u
#endif

namespace qor::launch {

// Prefix of a command in the page's status text, and of script text in the
// title of the document that runs it.
constexpr const char* kCommandPrefix = "#COMMAND#";
constexpr size_t kCommandPrefixLength = 9;

}  // namespace qor::launch
