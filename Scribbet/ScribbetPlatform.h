// The platform services that the logging library uses, in one place.
#pragma once

#include "base/Types.h"
#include "kernel/Clock.h"
#include "kernel/Debug.h"
#include "kernel/Errors.h"
#include "kernel/Exception.h"
#include "kernel/FileSystem.h"
#include "kernel/MessageBox.h"
#include "kernel/Module.h"
#include "kernel/Path.h"
#include "kernel/Process.h"
#include "kernel/Thread.h"
