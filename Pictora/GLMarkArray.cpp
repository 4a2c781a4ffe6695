/*
 * Makes each new mark list reuse slots and hold references.
 */
#include "GLMarkArray.h"

CGLMarkArray::CGLMarkArray() {
  UseEmptyList(TRUE);
  UseReference(TRUE);
}
