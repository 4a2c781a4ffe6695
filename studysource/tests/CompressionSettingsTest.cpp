// Transfer methods, compression settings and local "remote" reads.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DiscTree.h"
#include "Underlay/QorBackendAbstraction.h"

namespace {

// One signed number carries both method and ratio: above 1 it is lossy JPEG, below -1 wavelet, and
// its magnitude is the ratio, so -40 is wavelet at 40. The values 0, 1 and -1 are names of their
// own, each with ratio 1.
TEST(CompressionSettingsTest, MethodNamesAndRatios) {
  struct Case {
    int method;
    const char* name;
    int ratio;
  } cases[] = {
      {0, "UNC", 1}, {-1, "NOCOMPRESS", 1}, {1, "JPEGLOSSLESS", 1}, {30, "JPEGLOSSY", 30}, {-40, "WAVELET", 40}};
  for (const Case& c : cases) {
    EXPECT_STREQ(CQorBackendAbstraction::GetDICOMCompressionMethodString(c.method), c.name);
    EXPECT_EQ(CQorBackendAbstraction::GetDICOMCompressionRatio(c.method), c.ratio);
  }
}

// The expected method joins algorithm and ratio: JPEGLOSSY with 15 gives 15, wavelet with 15 gives
// -15. A lossy ratio of 1 is raised to 2, since 1 already means lossless. A modality without a
// setting of its own takes the plain compAlg, and -1 when there is none.
TEST(CompressionSettingsTest, PerModalitySettings) {
  struct Case {
    const char* text;
    const char* modality;
    int method;
  } cases[] = {
      {"compAlgForCT=JPEGLOSSY\ncompRatioForCT=15\n", "CT", 15},
      {"compAlgForCT=JPEGLOSSY\ncompRatioForCT=1\n", "CT", 2},
      {"compAlgForCT=wavelet\r\ncompRatioForCT==15\r\n", "CT", -15},
      {"compAlgForCT=JPEGLOSSY\ncompRatioForCT=15\n", "MR", -1},
      {"compAlg=JPEGLOSSLESS\n", "US", 1},
      {"compAlg.x=JPEGLOSSY\ncompRatio=-8\n", "US", 8},
      {"#compAlg=JPEGLOSSLESS\ncomp;Alg=JPEGLOSSLESS\n", "US", -1},
      {"compAlg=JPEGLOSSLESS\n\ncompAlgForUS=WAVELET\n", "US", 1},  // an empty line ends the text
      {"compAlgForct=JPEGLOSSLESS\n", "CT", -1},                    // modalities compare with regard to case
  };
  // The settings outlive a call, so the order of the rows matters: the "#compAlg" row expects -1
  // for US right after a row that gave 8, which holds only if each parse drops the earlier
  // settings.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The answer is 1 even for a text in which no line is a usable setting.
    EXPECT_EQ(CQorBackendAbstraction::ParseCompressionSettings(c.text), 1);
    EXPECT_EQ(CQorBackendAbstraction::GetDICOMCompressionForModality(c.modality), c.method);
  }
  DiscTree t;
  t.Write("settings.txt", "compAlgForMR=JPEGLOSSY\ncompRatioForMR=12\n");
  EXPECT_EQ(CQorBackendAbstraction::LoadCompressionSettings(t.Path("settings.txt").c_str()), 1);
  EXPECT_EQ(CQorBackendAbstraction::GetDICOMCompressionForModality("MR"), 12);
  EXPECT_EQ(CQorBackendAbstraction::LoadCompressionSettings(t.Path("none.txt").c_str()), 0);
}

TEST(CompressionSettingsTest, LocalReadsStopAfterTheFirstMissingFile) {
  DiscTree t;
  t.Write("a.dcm", "DICM");
  BYTE* data = nullptr;
  int size = 0;
  // Starts at a value the read must overwrite, so that the 0 expected below is known to come from
  // the call. The times start at -1 for the same reason.
  eDICOM_TRANSFER_METHOD method = 5;
  double open = -1, total = -1;
  ASSERT_EQ(CQorBackendAbstraction::GetRemoteDICOMFileBuffer(t.Path("a.dcm").c_str(), &data, &size, nullptr, nullptr,
                                                             &method, &open, &total),
            1);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(method, 0);
  EXPECT_GE(total, open);
  EXPECT_GE(open, 0.0);
  // The buffer belongs to the caller and is released with free.
  std::free(data);
  testing::internal::CaptureStderr();
  EXPECT_EQ(CQorBackendAbstraction::GetRemoteFileBuffer(t.Path("missing").c_str(), &data, &size, nullptr, nullptr,
                                                        nullptr, nullptr),
            0);
  testing::internal::GetCapturedStderr();
  // This file was read without trouble above. It is refused now because the failed read is
  // remembered, so the good read has to come before the missing one.
  EXPECT_EQ(CQorBackendAbstraction::GetRemoteFileBuffer(t.Path("a.dcm").c_str(), &data, &size, nullptr, nullptr,
                                                        nullptr, nullptr),
            0);
}

}  // namespace

#include "base/Messages.h"
#include "ui/Input.h"

namespace {

TEST(CompressionSettingsTest, KeysHeldDownChooseTheMethod) {
  // Expects that no earlier call in this process has seen a key held, since the last answer is
  // kept between calls.
  EXPECT_EQ(CQorBackendAbstraction::GetDICOMCompressionFromKeyboard(), 0);
  qor::ui::InjectKey('5', true);
  qor::ui::InjectKey(VK_NUMPAD0 + 3, true);
  // With both keys down the number pad wins. A digit stands for tens, negative from the number
  // pad: 3 there gives -30, and 5 in the main row gives 50.
  EXPECT_EQ(CQorBackendAbstraction::GetDICOMCompressionFromKeyboard(), -30);
  qor::ui::InjectKey(VK_NUMPAD0 + 3, false);
  EXPECT_EQ(CQorBackendAbstraction::GetDICOMCompressionFromKeyboard(), 50);
  qor::ui::InjectKey('5', false);
  EXPECT_EQ(CQorBackendAbstraction::GetDICOMCompressionFromKeyboard(), 50);  // nothing held: the last answer
}

}  // namespace
