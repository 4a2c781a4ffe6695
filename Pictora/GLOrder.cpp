/*
 * Offers one ordering, by position, and leaves every series as it is.
 */
#include "GLOrder.h"

IMPLEMENT_DYNAMIC(CGLOrder, CGLData)

CGLOrder::CGLOrder(CGLOrder*) : CGLData(-1) {}

int CGLOrder::Arrange(CGLSeries*, int) { return 1; }

void CGLOrder::GetList(CStringArray& list) {
  list.RemoveAll();
  list.Add("By position");
}
