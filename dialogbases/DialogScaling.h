// What the two scaling dialog bases share: a copy of a dialog template with
// its font enlarged by a factor, and the normalised placement rectangle.
#pragma once

#include "framework/Afx.h"
#include "framework/DialogTemplate.h"

namespace dialogbases {

// The smallest point size a scaled template gets.
inline constexpr WORD kFloorPoints = 8;
inline constexpr WORD kModalFloorPointsFontScaled = 6;

// The template's point size times the scale, plus one half, truncated, and
// raised to the floor.
WORD ScaledPointSize(WORD pointSize, double scale, WORD floor);

// Copies the registered template of that name into `out` with its font
// scaled (a template without a font is copied unchanged); false when there
// is no such template.
bool LoadScaledTemplate(LPCSTR lpszTemplateName, double scale, WORD floor, qor::framework::DialogTemplate& out);

// The rectangle with left <= right and top <= bottom.
CRect NormalizedRect(const CRect& rect);

}  // namespace dialogbases
