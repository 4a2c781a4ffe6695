// CGLOrder: the image-ordering rule of a series. It names the orderings it
// offers and arranges a series' images by its rule; the engine's own rule
// is "By position", the order in which series keep their images anyway.
#pragma once

#include "GLData.h"

#include "base/Collections.h"

class CGLSeries;

class AFX_EXT_CLASS CGLOrder : public CGLData {
  DECLARE_DYNAMIC(CGLOrder)

 public:
  // The argument is not used.
  explicit CGLOrder(CGLOrder* pOrder = nullptr);
  ~CGLOrder() override = default;

  // --- added virtual operations (their order is fixed for derived libraries) ---

  // 1; the series keeps its order.
  virtual int Arrange(CGLSeries* pSeries, int nMode);
  // The list holds exactly the orderings offered.
  virtual void GetList(CStringArray& list);
};
