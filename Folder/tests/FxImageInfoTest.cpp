// Image information and the modality table: table lookups, value slots,
// the flags, the CR date slots, the scanner model slots, the overlay
// threshold and the run-time classes of the kinds.
#include "FxCRInfo.h"
#include "FxCTInfo.h"
#include "FxImageInfo.h"
#include "FxMRInfo.h"
#include "FxModality.h"
#include "FxNMInfo.h"
#include "FxTestSupport.h"
#include "FxUSInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Codes are compared whole and with case, so "mr" and "MRI" miss. A miss, an empty code and a null
// one all give type 0, whose tag is "UN".
TEST(FxModalityTest, TableLookups) {
  const struct {
    const char* pszCode;
    int nType;
    const char* pszTag;
  } cases[] = {{"NM", 4, "NM"},  {"CR", 1, "CR"}, {"SC", 6, "SC"},   {"mr", 0, "UN"},
               {"MRI", 0, "UN"}, {"", 0, "UN"},   {nullptr, 0, "UN"}};
  for (const auto& c : cases) {
    const char* pszName = c.pszCode ? c.pszCode : "(null)";
    EXPECT_EQ(CFxModality::GetType(c.pszCode), c.nType) << pszName;
    CFxModality modality;
    // Starting from 5 shows that an unknown code resets the type to 0 and does not leave the
    // earlier one in place.
    modality.SetType(5);
    EXPECT_EQ(modality.SetType(c.pszCode), c.nType) << pszName;
    EXPECT_STREQ(modality.GetTag(), c.pszTag) << pszName;
    CFxModality copy(modality);
    EXPECT_EQ(copy.GetType(), c.nType) << pszName;
  }
  EXPECT_EQ(CFxModality::GetDescSize(), 7);
  EXPECT_STREQ(CFxModality::GetDescTable()[3].szDescription, "Magnetic resonance");
}

TEST(FxModalityTest, TypesOutsideTheInstalledTable) {
  CFxModality modality;
  for (const int nType : {7, 42, -3}) {
    // SetType keeps a number outside the table as it is. Only GetTag falls back, to the table's
    // first entry.
    EXPECT_EQ(modality.SetType(nType), nType);
    EXPECT_STREQ(modality.GetTag(), "UN") << nType;
  }

  static const FxModalityDescType kSmall[] = {{0, "OT", "Other"}, {1, "XA", "Angiography"}};
  // The table is shared by the whole process, so it has to be put back for the other tests. The
  // checks in between are non-fatal, so a failing one still reaches the restore.
  const FxModalityDescType* pSaved = CFxModality::GetDescTable();
  const int nSaved = CFxModality::GetDescSize();
  CFxModality::SetDescTable(kSmall, 2);
  // Type 4 lies beyond the two entries, so the tag is that of entry 0, "OT".
  modality.SetType(4);
  EXPECT_STREQ(modality.GetTag(), "OT");
  EXPECT_EQ(CFxModality::GetType("XA"), 1);
  EXPECT_EQ(CFxModality::GetType("CT"), 0);
  // With a size of 0 there is no entry to fall back to, and even type 0 yields an empty tag.
  CFxModality::SetDescTable(kSmall, 0);
  EXPECT_STREQ(modality.GetTag(), "");
  modality.SetType(0);
  EXPECT_STREQ(modality.GetTag(), "");
  CFxModality::SetDescTable(pSaved, nSaved);
  EXPECT_STREQ(modality.GetTag(), "UN");
}

TEST(FxModalityTest, CurrentDescriptor) {
  CFxModality* pDefault = CFxModality::Get();
  ASSERT_NE(pDefault, nullptr);
  EXPECT_EQ(pDefault->GetType(), 0);
  CFxModality mine;
  mine.SetType("CT");
  // Set returns the descriptor that was current before, and null brings the default back. That
  // must happen before the local object goes out of scope.
  EXPECT_EQ(CFxModality::Set(&mine), pDefault);
  EXPECT_EQ(CFxModality::Get()->GetType(), 2);
  EXPECT_EQ(CFxModality::Set(nullptr), &mine);
  EXPECT_EQ(CFxModality::Get(), pDefault);
}

TEST(FxImageInfoTest, Defaults) {
  CFxImageInfo info;
  EXPECT_EQ(info.GetType(), 7);  // the image's brand buffer
  EXPECT_EQ(info.GetRulerMode(), 1);
  EXPECT_EQ(info.GetCompressionFactor(), 1);
  EXPECT_EQ(info.GetIsScout() + info.GetLossyCompressed() + info.GetCine() + info.GetNeedRotation(), 0);
  EXPECT_EQ(info.GetSortInfo(), CString(""));
  EXPECT_STREQ(info.GetModality().GetTag(), "UN");
  EXPECT_EQ(info.GetSeriesInfo(), nullptr);
}

TEST(FxImageInfoTest, ValueSlotsGrow) {
  CFxImageInfo info;
  for (int i = 0; i < 5; i++) info.SetValue(i, "v");
  // Reading outside the slots gives an empty string and adds none. Writing slot 10 after slots 0
  // to 4 raises the count to 11 and leaves 5 to 9 empty.
  EXPECT_EQ(info.GetValue(40), CString(""));
  EXPECT_EQ(info.GetValue(-1), CString(""));
  info.SetValue(10, "x");
  EXPECT_EQ(info.GetValueCount(), 11);
  for (int i = 5; i < 10; i++) EXPECT_EQ(info.GetValue(i), CString("")) << i;
  EXPECT_EQ(info.GetValue(10), CString("x"));
  EXPECT_EQ(info.GetValue(4), CString("v"));
  info.SetValue(-2, "lost");  // a negative slot is not stored
  // A null value empties the slot but keeps it, so the count stays at 11.
  info.SetValue(2, nullptr);
  EXPECT_EQ(info.GetValueCount(), 11);
  EXPECT_EQ(info.GetValue(2), CString(""));
  EXPECT_EQ(info.GetImageDate(10), CString("x"));  // a copy of the slot
}

TEST(FxImageInfoTest, UniqIsTheScoutFlag) {
  CFxImageInfo info;
  // Both names reach one flag: what is set through one is read and cleared through the other.
  info.SetIsUniq(1);
  EXPECT_TRUE(info.GetIsScout());
  info.SetIsScout(0);
  EXPECT_FALSE(info.GetIsUniq());
}

TEST(FxImageInfoTest, CRDateSlotsComeFromTheImageDate) {
  CFxCRInfo cr;
  cr.SetImageDate(COleDateTime(2024, 3, 5, 14, 7, 0));
  // This text must not show up: a CR image builds slots 5 and 6 from its image date, 14:07
  // becoming "02:07PM". Slot 7 was never written and stays empty, and the plain kind below returns
  // its stored text.
  cr.SetValue(5, "slot five");
  EXPECT_EQ(cr.GetImageDate(5), CString("05-Mar-2024 02:07PM"));
  EXPECT_EQ(cr.GetImageDate(6), CString("02:07PM"));
  EXPECT_EQ(cr.GetImageDate(7), CString(""));
  EXPECT_EQ(cr.GetImageDate(), COleDateTime(2024, 3, 5, 14, 7, 0));

  CFxImageInfo plain;
  plain.SetValue(5, "slot five");
  EXPECT_EQ(plain.GetImageDate(5), CString("slot five"));
}

TEST(FxImageInfoTest, VendorModelSlots) {
  auto filled = [](CFxImageInfo* pInfo) {
    // Each slot holds its own index as text, so the string returned names the slot that was read:
    // 21 for CT, 31 for MR.
    for (int i = 0; i < 40; i++) pInfo->SetValue(i, CString(std::to_string(i).c_str()));
    return std::unique_ptr<CFxImageInfo>(pInfo);
  };
  // Null means that the kind has no model slot. An MR image whose slot was never written returns
  // an empty string instead, so callers have to tell the two apart.
  EXPECT_EQ(filled(new CFxImageInfo)->GetVendorModel(), nullptr);
  EXPECT_EQ(filled(new CFxCRInfo)->GetVendorModel(), nullptr);
  EXPECT_EQ(filled(new CFxNMInfo)->GetVendorModel(), nullptr);
  EXPECT_EQ(filled(new CFxUSInfo)->GetVendorModel(), nullptr);
  EXPECT_STREQ(filled(new CFxCTInfo)->GetVendorModel(), "21");
  EXPECT_STREQ(filled(new CFxMRInfo)->GetVendorModel(), "31");
  EXPECT_STREQ(CFxMRInfo().GetVendorModel(), "");  // slot never written
}

TEST(FxImageInfoTest, OverlayThreshold) {
  fxtest::TestConfig config;
  config.Init();
  config.SetOverlayMinSize(32);
  fxtest::CurrentConfig current(&config);
  CFxImageInfo info;
  // One short side is enough: a height of 30 or a width of 31 is below 32. The last rectangle is
  // 100 by 32, and a side equal to the threshold does not count as below.
  EXPECT_TRUE(info.BelowOverlayThreshold(CRect(0, 0, 100, 30)));
  EXPECT_TRUE(info.BelowOverlayThreshold(CRect(0, 0, 31, 500)));
  EXPECT_FALSE(info.BelowOverlayThreshold(CRect(10, 10, 110, 42)));
}

TEST(FxImageInfoTest, RunTimeClassesOfTheKinds) {
  CFxMRInfo mr;
  EXPECT_STREQ(mr.GetRuntimeClass()->m_lpszClassName, "CFxMRInfo");
  EXPECT_TRUE(mr.IsKindOf(RUNTIME_CLASS(CFxMRInfo)));
  EXPECT_TRUE(mr.IsKindOf(RUNTIME_CLASS(CFxImageInfo)));
  EXPECT_TRUE(mr.IsKindOf(RUNTIME_CLASS(CGLBrand)));
  EXPECT_EQ(RUNTIME_CLASS(CFxImageInfo)->m_pBaseClass, RUNTIME_CLASS(CGLBrand));
  EXPECT_EQ(CRuntimeClass::FromName("CFxMRInfo"), RUNTIME_CLASS(CFxMRInfo));

  CFxCTInfo ct;
  CFxCRInfo cr;
  CFxNMInfo nm;
  CFxUSInfo us;
  // These four kinds report the class of their base, so run-time class checks can single out MR
  // but cannot tell these from one another.
  for (const CObject* pInfo : {static_cast<CObject*>(&ct), static_cast<CObject*>(&cr), static_cast<CObject*>(&nm),
                               static_cast<CObject*>(&us)}) {
    EXPECT_STREQ(pInfo->GetRuntimeClass()->m_lpszClassName, "CFxImageInfo");
    EXPECT_FALSE(pInfo->IsKindOf(RUNTIME_CLASS(CFxMRInfo)));
  }
}

TEST(FxImageInfoTest, SeriesRecordIsReferenced) {
  bool bGone = false;
  auto* pSeries = new fxtest::Tracked<CFxSeriesInfo>(&bGone);
  {
    CFxImageInfo info;
    info.SetSeriesInfo(pSeries);
    // Setting the same record again must not add a reference. A second one would never be
    // released, and the record would outlive the image information that is its only holder here.
    info.SetSeriesInfo(pSeries);
    EXPECT_EQ(pSeries->GetRefCount(), 1);
  }
  EXPECT_TRUE(bGone);
}

}  // namespace
