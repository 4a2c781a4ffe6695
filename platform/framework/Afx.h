// The whole framework core in one include.
#pragma once

#include "framework/Automation.h"
#include "framework/CmdTarget.h"
#include "framework/ControlWrappers.h"
#include "framework/Controls.h"
#include "framework/DataExchange.h"
#include "framework/DC.h"
#include "framework/Dialog.h"
#include "framework/DialogTemplate.h"
#include "framework/FileDialog.h"
#include "framework/FormatMessage.h"
#include "framework/GdiObject.h"
#include "framework/ImageList.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"
#include "framework/Wnd.h"
