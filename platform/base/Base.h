// Everything of the base layer in one include.
#pragma once

#include "base/Types.h"
#include "base/String.h"
#include "base/Geometry.h"
#include "base/Object.h"
#include "base/Collections.h"
#include "base/DateTime.h"
#include "base/FrameworkException.h"
#include "base/Messages.h"
