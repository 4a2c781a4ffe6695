// CFxNMInfo: the image information of a nuclear medicine image.
#pragma once

#include "FxImageInfo.h"

class AFX_EXT_CLASS CFxNMInfo : public CFxImageInfo {};
