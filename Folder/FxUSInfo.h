// CFxUSInfo: the image information of an ultrasound image.
#pragma once

#include "FxImageInfo.h"

class AFX_EXT_CLASS CFxUSInfo : public CFxImageInfo {};
