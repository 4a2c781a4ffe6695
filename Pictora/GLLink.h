// CGLLink: the link record of a region, the set of regions linked with it.
//
// The linked regions are the record's owners: the region that created it
// first, each linked region after it, each holding one reference. Every
// record is listed in the registry's link list, which takes no reference and
// keeps its slots, so that the index a record stores stays its own; the
// registry takes a dying region out of every record it belongs to. Walk the
// owners with TakeOwner, which never hands out an object being destroyed.
#pragma once

#include "GLData.h"

// Flag of a series' owner (its study) whose origin is the one link offset
// of all its series: the linked series then move together.
constexpr int GL_FLAG_SHARED_OFFSET = 0x40000;

class AFX_EXT_CLASS CGLLink : public CGLData {
  DECLARE_DYNAMIC(CGLLink)

 public:
  CGLLink();
  ~CGLLink() override;

  int GetLinkIndex() const { return m_nIndex; }

 private:
  int m_nIndex = -1;
};
