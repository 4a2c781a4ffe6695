/*
 * Fills numbered text slots of an image's information object from its data set by running tables
 * of small steps in order. A step either copies one element into a slot or builds a slot from
 * texts that earlier steps left in other slots, so a table's order is part of its meaning. CT
 * needs one table. MR runs two, with the echo label worked out between them because it depends on
 * whether the file gave an echo number. The slots double as working storage: raw values are
 * written first, then read back and replaced by their labelled form.
 */
#include "LdOverlayValues.h"

#include "FxImageInfo.h"

#include <cstdlib>

namespace {

// The group is widened before the shift, since a 16-bit value would promote to signed int and a
// group of 0x8000 or more would overflow it. Tag(0x0018, 0x0050) gives 0x00180050.
constexpr uint32_t Tag(uint16_t nGroup, uint16_t nElement) { return (uint32_t(nGroup) << 16) | nElement; }

// One step of a filler's table.
struct OverlayRow {
  enum Kind {
    kText,      // the element's text through a "%s" format
    kUnsigned,  // a 16-bit unsigned element through "%u"
    kNumber,    // the slot read back as a number through a "%g" format
    kJoin2,     // two slots through a "%s %s" format
    kJoin3,     // three slots through a "%s ... %s ... %s" format
    kSlice,     // two slots as numbers through "Slice:%g Loc:%g"
  };
  // Decides which of the other fields count: the tag is read for kText and kUnsigned alone, and
  // the format is ignored by kUnsigned, whose rows pass null.
  Kind eKind;
  int nSlot;
  uint32_t nTag;
  // Must match the kind in number and type of conversions (%s for texts, %g for numbers), because
  // it reaches a printf-style call unchecked.
  const char* pszFormat;
  // Source slots of the join and slice kinds; the rows that fill them must come earlier in the
  // table.
  int nFirst = 0;
  int nSecond = 0;
  int nThird = 0;
};

CString Format(const char* pszFormat, const char* pszText) {
  CString str;
  str.Format(pszFormat, pszText);
  return str;
}

void RunRow(DCM_OBJECT* pDataSet, CFxImageInfo* pInfo, const OverlayRow& row) {
  CString str;
  switch (row.eKind) {
    case OverlayRow::kText: {
      // A null element leaves the slot as it was, so a prefix such as "Exam " is not written
      // without its value.
      const auto* pszValue = static_cast<const char*>(diobj_get_element_by_ptr(row.nTag, pDataSet, 0));
      if (pszValue) pInfo->SetValue(row.nSlot, Format(row.pszFormat, pszValue));
      return;
    }
    case OverlayRow::kUnsigned: {
      // Rows, Columns and Bits Allocated are unsigned: 40000 columns print
      // as such, not as a negative number.
      const auto* pValue = static_cast<const uint16_t*>(diobj_get_element_by_ptr(row.nTag, pDataSet, 0));
      if (pValue) {
        str.Format("%u", static_cast<unsigned>(*pValue));
        pInfo->SetValue(row.nSlot, str);
      }
      return;
    }
    // Reads the slot it then overwrites, so the kText row of the same slot must run just before:
    // "120.0" becomes "kV 120", but a second pass over "kV 120" would read 0. Empty text also
    // reads as 0.
    case OverlayRow::kNumber: str.Format(row.pszFormat, std::atof(pInfo->GetValue(row.nSlot))); break;
    // Empty parts are joined too, so the separators stay. The casts are needed because variadic
    // arguments get no conversion to a char pointer.
    case OverlayRow::kJoin2:
      str.Format(row.pszFormat, static_cast<const char*>(pInfo->GetValue(row.nFirst)),
                 static_cast<const char*>(pInfo->GetValue(row.nSecond)));
      break;
    case OverlayRow::kJoin3:
      str.Format(row.pszFormat, static_cast<const char*>(pInfo->GetValue(row.nFirst)),
                 static_cast<const char*>(pInfo->GetValue(row.nSecond)),
                 static_cast<const char*>(pInfo->GetValue(row.nThird)));
      break;
    case OverlayRow::kSlice:
      str.Format(row.pszFormat, std::atof(pInfo->GetValue(row.nFirst)), std::atof(pInfo->GetValue(row.nSecond)));
      break;
  }
  // Reached by the kinds computed from slots; these write even when their sources are empty.
  pInfo->SetValue(row.nSlot, str);
}

template <size_t N>
void RunRows(DCM_OBJECT* pDataSet, CFxImageInfo* pInfo, const OverlayRow (&rows)[N]) {
  for (const OverlayRow& row : rows) RunRow(pDataSet, pInfo, row);
}

using R = OverlayRow;

// Exam, series, image, institution, scanner, position and size rows; CT and
// MR differ only in their slots.
#define QOR_COMMON_ROWS(exam, inst, vendor, pos, size, desc)                                                           \
  R{R::kText, exam, Tag(0x0020, 0x1030), "%s"}, R{R::kText, exam + 1, Tag(0x0020, 0x0010), "Exam %s"},                 \
      R{R::kText, exam + 2, Tag(0x0020, 0x0011), "Series %s"}, R{R::kText, exam + 3, Tag(0x0020, 0x0013), "Image %s"}, \
      R{R::kText, inst, Tag(0x0008, 0x0080), "%s"}, R{R::kText, vendor + 1, Tag(0x0008, 0x1090), "%s"},                \
      R{R::kText, vendor + 2, Tag(0x0008, 0x1010), "%s"}, R{R::kJoin2, vendor, 0, "%s %s", vendor + 1, vendor + 2},    \
      R{R::kText, pos + 1, Tag(0x0021, 0x1132), "%s"}, R{R::kText, pos + 2, Tag(0x0018, 0x5100), "%s"},                \
      R{R::kText, pos + 3, Tag(0x0021, 0x1130), "%s"}, R{R::kJoin3, pos, 0, "%s %s %s", pos + 1, pos + 2, pos + 3},    \
      R{R::kUnsigned, size + 1, Tag(0x0028, 0x0010), nullptr},                                                         \
      R{R::kUnsigned, size + 2, Tag(0x0028, 0x0011), nullptr},                                                         \
      R{R::kUnsigned, size + 3, Tag(0x0028, 0x0100), nullptr},                                                         \
      R{R::kJoin3, size, 0, "%s x %s x %s", size + 1, size + 2, size + 3}, R {                                         \
    R::kText, desc, Tag(0x0008, 0x103E), "%s"                                                                          \
  }

// Slice example: thickness "5.0" in slot 14 and location "-12.5" in slot 15 make slot 13 "Slice:5
// Loc:-12.5".
const OverlayRow kCTRows[] = {
    QOR_COMMON_ROWS(16, 20, 21, 24, 28, 32),        R{R::kText, 9, Tag(0x0018, 0x1210), "%s"},
    R{R::kText, 10, Tag(0x0018, 0x0060), "%s"},     R{R::kNumber, 10, 0, "kV %g"},
    R{R::kText, 11, Tag(0x0018, 0x1151), "%s"},     R{R::kNumber, 11, 0, "mA %g"},
    R{R::kText, 12, Tag(0x0018, 0x1120), "%s"},     R{R::kNumber, 12, 0, "Tilt : %g"},
    R{R::kText, 14, Tag(0x0018, 0x0050), "%s"},     R{R::kText, 15, Tag(0x0020, 0x1041), "%s"},
    R{R::kSlice, 13, 0, "Slice:%g Loc:%g", 14, 15},
};

// Leaves the raw echo number in slot 12 for SetMROverlayValues to read before it is replaced.
const OverlayRow kMRFirstRows[] = {
    QOR_COMMON_ROWS(19, 30, 31, 34, 38, 42),    R{R::kText, 10, Tag(0x0018, 0x0024), "%s"},
    R{R::kText, 11, Tag(0x0018, 0x0023), "%s"}, R{R::kJoin2, 9, 0, "%s %s", 10, 11},
    R{R::kText, 12, Tag(0x0018, 0x0086), "%s"},
};

// Touches neither slot 12 nor 14, which hold the finished echo labels by then. The doubled percent
// sign prints as one: "80" in slot 27 becomes "%FOV 80".
const OverlayRow kMRLastRows[] = {
    R{R::kText, 13, Tag(0x0018, 0x0080), "%s"},
    R{R::kNumber, 13, 0, "TR %g"},
    R{R::kText, 15, Tag(0x0018, 0x0082), "%s"},
    R{R::kNumber, 15, 0, "TI %g"},
    R{R::kText, 17, Tag(0x0018, 0x0050), "%s"},
    R{R::kText, 18, Tag(0x0020, 0x1041), "%s"},
    R{R::kSlice, 16, 0, "Slice:%g Loc:%g", 17, 18},
    R{R::kText, 23, Tag(0x0018, 0x1250), "Coil: %s"},
    R{R::kText, 24, Tag(0x0018, 0x0010), "Contrast: %s"},
    R{R::kText, 25, Tag(0x0018, 0x0083), "%s"},
    R{R::kNumber, 25, 0, "NEX %g"},
    R{R::kText, 26, Tag(0x0018, 0x0090), "%s"},
    R{R::kNumber, 26, 0, "FOV %g"},
    R{R::kText, 27, Tag(0x0018, 0x0094), "%s"},
    R{R::kNumber, 27, 0, "%%FOV %g"},
    R{R::kText, 28, Tag(0x0018, 0x1314), "%s"},
    R{R::kNumber, 28, 0, "Flip %g"},
};

#undef QOR_COMMON_ROWS

}  // namespace

void SetCTOverlayValues(DCM_OBJECT* pDataSet, CFxImageInfo* pInfo) {
  if (!pDataSet || !pInfo) return;
  RunRows(pDataSet, pInfo, kCTRows);
}

void SetMROverlayValues(DCM_OBJECT* pDataSet, CFxImageInfo* pInfo) {
  if (!pDataSet || !pInfo) return;
  RunRows(pDataSet, pInfo, kMRFirstRows);
  // The echo label: the echo number when the file gives one, else the echo
  // time. It also keeps images of different echoes in different series.
  CString strEcho = pInfo->GetValue(12);
  // A value of blanks counts as no echo number; atoi alone could not tell it from a real 0.
  strEcho.Trim();
  const bool bHasEchoNumber = !strEcho.IsEmpty();
  const int nEcho = std::atoi(pInfo->GetValue(12));
  CString str;
  str.Format("Echo %d", nEcho);
  pInfo->SetValue(12, str);
  RunRow(pDataSet, pInfo, R{R::kText, 14, Tag(0x0018, 0x0081), "%s"});
  const double dEchoTime = std::atof(pInfo->GetValue(14));
  str.Format("TE %g", dEchoTime);
  pInfo->SetValue(14, str);
  // Echo number "2" gives "e2"; without a number, echo time "30.50" gives "e30.5".
  if (bHasEchoNumber) str.Format("e%d", nEcho);
  else str.Format("e%g", dEchoTime);
  pInfo->SetValue(FX_SLOT_SUBSEQUENCE, str);
  RunRows(pDataSet, pInfo, kMRLastRows);
}
