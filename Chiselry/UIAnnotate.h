// IUIAnnotate: what the annotation kit asks of the window that hosts it.
// The host passes itself to the kit's constructor and outlives the kit.
#pragma once

#include "base/String.h"

class IUIAnnotate {
 public:
  // The series under the kit changed, or Esc was pressed while a label was
  // being typed: the host starts its label sequence again. The kit ignores
  // the answer.
  virtual int Reinitialize() = 0;
  // The next label of the host's sequence, for numbered labels.
  virtual CString GetNextLabel() = 0;
  // Nonzero: numbered labels go to every image of the series.
  virtual int IsLabelShared() = 0;

 protected:
  // The kit never deletes its host.
  ~IUIAnnotate() = default;
};
