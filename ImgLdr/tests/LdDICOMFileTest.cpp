// The DICOM file load: frames and cine, square pixels, sample sizes,
// shutters, modality kinds, directions, window precedence and bad files.
#include "FxCTInfo.h"
#include "FxMRInfo.h"
#include "FxSeriesInfo.h"
#include "FxStudy.h"
#include "GLLUT.h"
#include "LdDICOMFile.h"
#include "LdTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace ldtest;

namespace {

struct DICOMFileLoad : ::testing::Test {
  TempDir dir;
  TestConfig config;

  std::filesystem::path Write(const DicomSpec& spec, const std::string& name = "image.dcm") {
    const auto file = dir / name;
    EXPECT_TRUE(WriteDicom(file, spec));
    return file;
  }
};

}  // namespace

TEST_F(DICOMFileLoad, CineMakesOneImageOtherMultiFrameOnePerFrame) {
  DicomSpec cine;
  cine.frames = 30;
  cine.Set(Tag(0x0018, 0x1063), "DS", "33.3");
  LoadedFile cineFile(Write(cine, "cine.dcm"));
  EXPECT_EQ(cineFile.Added(), 1);
  ASSERT_EQ(cineFile.Count(), 1);
  EXPECT_EQ(cineFile.Info(0)->GetCine(), 1);

  DicomSpec frames;
  frames.frames = 3;
  LoadedFile framesFile(Write(frames, "frames.dcm"));
  EXPECT_EQ(framesFile.Added(), 3);
  ASSERT_EQ(framesFile.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(framesFile.Info(i)->GetCine(), 0);
    // Each frame has its own buffer with that frame's samples (a ramp over
    // the whole pixel data).
    EXPECT_EQ(framesFile.Units16(i)[0], 16 * i);
    for (int j = 0; j < i; ++j) {
      EXPECT_NE(framesFile.Pixels(i), framesFile.Pixels(j));
      EXPECT_NE(framesFile.Hist(i), framesFile.Hist(j));
      EXPECT_NE(framesFile.Info(i), framesFile.Info(j));
    }
  }
}

TEST_F(DICOMFileLoad, PixelSpacingResamplesToSquarePixelsWithinLimits) {
  struct Case {
    const char* spacing;
    int rows, columns;  // of the loaded buffer (file: 8 x 8)
    int realSize;
  };
  const Case cases[] = {
      {"0.5\\0.25", 16, 8, 1},  // rows grow
      {"0.25\\0.5", 8, 16, 1},  // columns grow
      {"0.25\\0.25", 8, 8, 1},  // square already
      {"0\\0.25", 8, 8, 0},     // not positive: absent
      {"-1\\0.25", 8, 8, 0},    // negative: absent
      {"nan\\0.25", 8, 8, 0},   // not finite: absent
      {"inf\\inf", 8, 8, 0},     // not finite: absent
      {"1e308\\1e308", 8, 8, 0}, // beyond a metre: absent
      {"1001\\1001", 8, 8, 0},   // beyond a metre: absent
      {"1000\\1000", 8, 8, 1},   // a metre still is a spacing
      {"9\\1", 8, 8, 0},        // a stretch beyond 8: left as it is
      {"abc", 8, 8, 0},         // not a pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spacing);
    DicomSpec spec;
    spec.rows = spec.columns = 8;
    spec.Set(Tag(0x0028, 0x0030), "DS", c.spacing);
    LoadedFile file(Write(spec));
    ASSERT_EQ(file.Count(), 1);
    EXPECT_EQ(file.Pixels(0)->GetHeight(), c.rows);
    EXPECT_EQ(file.Pixels(0)->GetWidth(), c.columns);
    EXPECT_EQ(file.Info(0)->GetIsRealSizeEnabled(), c.realSize);
  }
  // A side above 16384 is not made: 2048 rows stretched by 8 would be 16384
  // (allowed), by a hair more not.
  DicomSpec tall;
  tall.rows = 2049;
  tall.columns = 1;
  tall.Set(Tag(0x0028, 0x0030), "DS", "8\\1");
  LoadedFile tallFile(Write(tall, "tall.dcm"));
  ASSERT_EQ(tallFile.Count(), 1);
  EXPECT_EQ(tallFile.Pixels(0)->GetHeight(), 2049);
  EXPECT_EQ(tallFile.Info(0)->GetIsRealSizeEnabled(), 0);
}

TEST_F(DICOMFileLoad, SpaceFollowsTheSpacingsAfterResampling) {
  DicomSpec spec;
  spec.rows = spec.columns = 8;
  spec.Set(Tag(0x0028, 0x0030), "DS", "0.5\\0.25").Set(Tag(0x0018, 0x0050), "DS", "3");
  LoadedFile file(Write(spec));
  ASSERT_EQ(file.Count(), 1);
  const CGLVector space = file.Image(0)->GetSpace();
  EXPECT_DOUBLE_EQ(space.x, 8 * 0.25);
  EXPECT_DOUBLE_EQ(space.y, 16 * 0.25);
  EXPECT_DOUBLE_EQ(space.z, 3.0);
}

TEST_F(DICOMFileLoad, SampleSizes) {
  // Values of a 4 x 4 grey image in units of every size a file may hold:
  // they reach the engine's units unchanged, in units of 8 or 16 bits (8
  // bits stored of 16 or 32 count as 9 bits). 32 bits stored have no unit
  // to go into: refused. The buffer is signed exactly when the samples are,
  // so that resampling weighs its units as the file means them.
  struct Case {
    int allocated, stored, representation;
    int first;        // the first sample; the others count up from it
    int bitsPerUnit;  // 0: refused
  };
  const Case cases[] = {
      {8, 8, 0, 7, 8},      {16, 8, 0, 5, 9},     {16, 12, 0, 1000, 12}, {32, 8, 0, 100, 9},
      {32, 12, 0, 1000, 12}, {32, 12, 1, -900, 12}, {32, 16, 0, 40000, 16}, {32, 32, 0, 1000, 0},
      {16, 16, 1, -1000, 16}, {16, 16, 0, 40000, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.allocated << "/" << c.stored << (c.representation ? " signed" : ""));
    DicomSpec spec;
    spec.bitsAllocated = c.allocated;
    spec.bitsStored = c.stored;
    spec.pixelRepresentation = c.representation;
    for (int i = 0; i < 16; ++i) {
      const uint32_t v = uint32_t(c.first + i);
      for (int b = 0; b < c.allocated / 8; ++b) spec.pixels.push_back(uint8_t(v >> (8 * b)));
    }
    LoadedFile file(Write(spec, "sizes.dcm"));
    if (!c.bitsPerUnit) {
      EXPECT_EQ(file.Added(), 0);
      EXPECT_EQ(file.Count(), 0);
      continue;
    }
    ASSERT_EQ(file.Count(), 1);
    ASSERT_EQ(file.Pixels(0)->GetBitsPerUnit(), c.bitsPerUnit);
    EXPECT_EQ(file.Pixels(0)->GetSigned(), c.representation);
    for (int i = 0; i < 16; ++i) {
      if (c.bitsPerUnit == 8) EXPECT_EQ(file.Units8(0)[i], uint8_t(c.first + i)) << i;
      else EXPECT_EQ(file.Units16(0)[i], int16_t(uint16_t(c.first + i))) << i;
    }
  }
}

TEST_F(DICOMFileLoad, ColourBecomesBlueGreenRedOnADeepScreen) {
  DicomSpec spec;
  spec.rows = spec.columns = 2;
  spec.samplesPerPixel = 3;
  spec.bitsAllocated = spec.bitsStored = 8;
  spec.photometric = "RGB";
  spec.pixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  LoadedFile file(Write(spec));
  ASSERT_EQ(file.Count(), 1);
  EXPECT_EQ(file.Pixels(0)->GetBitsPerUnit(), 24);
  const std::vector<uint8_t> expected = {30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100};
  EXPECT_EQ(file.Units8(0), expected);
}

TEST_F(DICOMFileLoad, ShuttersMaskWhatTheyName) {
  // 8 x 8 ramp; rectangle columns 2..5, rows 2..5 (left, right, upper,
  // lower edges); circle centred at row 5, column 5 with radius 2.
  auto Shutters = [](DicomSpec& spec, const char* shape) {
    spec.rows = spec.columns = 8;
    spec.Set(Tag(0x0018, 0x1600), "CS", shape)
        .Set(Tag(0x0018, 0x1602), "IS", "2")
        .Set(Tag(0x0018, 0x1604), "IS", "6")
        .Set(Tag(0x0018, 0x1606), "IS", "2")
        .Set(Tag(0x0018, 0x1608), "IS", "6")
        .Set(Tag(0x0018, 0x1610), "IS", "5\\5")
        .Set(Tag(0x0018, 0x1612), "IS", "2");
  };
  auto Kept = [](const std::vector<int16_t>& units) {
    std::vector<int> kept;
    for (int i = 0; i < int(units.size()); ++i)
      if (units[i] != 0) kept.push_back(i);
    return kept;
  };
  struct Case {
    const char* shape;
    int shutterEnabled;
    size_t kept;  // units kept of 63 non-zero ones
  };
  // Rectangle: 4 x 4 units; circle (strictly inside radius 2): the 3 x 3
  // units around (5, 5); both: the 2 x 2 units they share.
  const Case cases[] = {
      {"RECTANGULAR", 1, 16}, {"CIRCULAR", 1, 9}, {"RECTANGULAR\\CIRCULAR", 1, 4}, {"POLYGONAL\\RECTANGULAR", 1, 63},
      {"RECTANGULAR", 0, 63}, {"", 1, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    config.m_nShutter = c.shutterEnabled;
    DicomSpec spec;
    Shutters(spec, c.shape);
    LoadedFile file(Write(spec));
    ASSERT_EQ(file.Count(), 1);
    EXPECT_EQ(Kept(file.Units16(0)).size(), c.kept);
  }
  config.m_nShutter = 1;
  // A rectangle without its lower edge masks nothing.
  DicomSpec missing;
  Shutters(missing, "RECTANGULAR");
  missing.elements.erase(Tag(0x0018, 0x1608));
  LoadedFile file(Write(missing, "missing.dcm"));
  ASSERT_EQ(file.Count(), 1);
  EXPECT_EQ(Kept(file.Units16(0)).size(), 63u);
}

TEST_F(DICOMFileLoad, HostileShutterValuesNeitherCrashNorOverflow) {
  // Edges, centre and radius beyond 0..65535 are clamped into it: an edge
  // left of or above the image is the image's edge, a huge radius covers
  // it. Edges that wrapped around would blank the image.
  struct Case {
    const char* shape;
    const char *left, *right, *upper, *lower, *centre, *radius;
    size_t kept;  // of the 15 nonzero samples of the 4 x 4 ramp
  };
  const Case cases[] = {
      {"RECTANGULAR", "-5", "99999999", "-1", "70000", "0\\0", "1", 15},
      {"CIRCULAR", "0", "0", "0", "0", "-3\\-3", "70000", 15},
      {"RECTANGULAR", "-70000", "2", "-9", "99999999", "0\\0", "1", 7},  // columns 0 and 1 but the first
      {"CIRCULAR\\RECTANGULAR", "-70000", "99999999", "65535", "65535", "65535\\65535", "65535", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    DicomSpec spec;
    spec.rows = spec.columns = 4;
    spec.Set(Tag(0x0018, 0x1600), "CS", c.shape)
        .Set(Tag(0x0018, 0x1602), "IS", c.left)
        .Set(Tag(0x0018, 0x1604), "IS", c.right)
        .Set(Tag(0x0018, 0x1606), "IS", c.upper)
        .Set(Tag(0x0018, 0x1608), "IS", c.lower)
        .Set(Tag(0x0018, 0x1610), "IS", c.centre)
        .Set(Tag(0x0018, 0x1612), "IS", c.radius);
    LoadedFile file(Write(spec));
    ASSERT_EQ(file.Count(), 1);
    const std::vector<int16_t> units = file.Units16(0);
    EXPECT_EQ(size_t(std::count_if(units.begin(), units.end(), [](int16_t v) { return v != 0; })), c.kept);
  }
}

TEST(PointInPolygon, EvenOddTable) {
  const uint16_t xs[] = {2, 6, 6, 2}, ys[] = {2, 2, 6, 6};
  struct Case {
    int x, y, inside;
  };
  const Case cases[] = {{2, 2, 1}, {5, 5, 1}, {6, 4, 0}, {4, 6, 0}, {1, 4, 0}, {0, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(PointInPolygon(4, xs, ys, c.x, c.y), c.inside) << c.x << "," << c.y;
  EXPECT_EQ(PointInPolygon(0, xs, ys, 3, 3), 0);
}

TEST_F(DICOMFileLoad, ModalityPicksTheImageInformation) {
  struct Case {
    const char* modality;
    const char* kind;
  };
  const Case cases[] = {{"CT", "CFxCTInfo"}, {"mr ", "CFxMRInfo"}, {"NM", "CFxNMInfo"},
                        {"US", "CFxUSInfo"}, {"CR", "CFxCRInfo"},  {"XA", "CFxImageInfo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modality);
    DicomSpec spec;
    spec.modality = c.modality;
    LoadedFile file(Write(spec));
    ASSERT_EQ(file.Count(), 1);
    CFxImageInfo* pInfo = file.Info(0);
    const std::string kind = typeid(*pInfo).name();
    EXPECT_NE(kind.find(c.kind), std::string::npos) << kind;
    EXPECT_EQ(kind.find(c.kind) + std::strlen(c.kind), kind.size()) << kind;
  }
}

TEST(DirectionLetter, DominantAxisTable) {
  struct Case {
    double x, y, z;
    const char* letter;
  };
  const Case cases[] = {{0, 1, 0, "P"},  {-0.7, 0.7, 0, "P"}, {0.7, 0, 0.7, ""}, {1, 0, 0, "L"},    {-1, 0, 0, "R"},
                        {0, -1, 0, "A"}, {0, 0, 1, "S"},      {0, 0, -1, "I"},   {0, 0.7, 0.7, ""}, {0, 0, 0, ""}};
  for (const Case& c : cases) EXPECT_STREQ(DirectionLetter(c.x, c.y, c.z), c.letter) << c.x << "," << c.y << "," << c.z;
}

TEST_F(DICOMFileLoad, DirectionsFromPatientOrientationElseCosines) {
  DicomSpec cosines;
  cosines.Set(Tag(0x0020, 0x0037), "DS", "0\\1\\0\\0\\0\\-1");
  LoadedFile fromCosines(Write(cosines, "cos.dcm"));
  ASSERT_EQ(fromCosines.Count(), 1);
  EXPECT_STREQ(fromCosines.Info(0)->GetRowDir(), "P");
  EXPECT_STREQ(fromCosines.Info(0)->GetColDir(), "I");
  // The unit normal of the plane: row x column.
  const CGLVector z = fromCosines.Image(0)->GetCosZ();
  EXPECT_NEAR(z.x, -1.0, 1e-9);
  EXPECT_NEAR(z.y, 0.0, 1e-9);
  EXPECT_NEAR(z.z, 0.0, 1e-9);

  DicomSpec both = cosines;
  both.Set(Tag(0x0020, 0x0020), "CS", "A\\F");
  LoadedFile fromOrientation(Write(both, "po.dcm"));
  ASSERT_EQ(fromOrientation.Count(), 1);
  EXPECT_STREQ(fromOrientation.Info(0)->GetRowDir(), "A");
  EXPECT_STREQ(fromOrientation.Info(0)->GetColDir(), "F");
}

TEST_F(DICOMFileLoad, FlipFollowsTheRowSideAndTheModalitySetting) {
  struct Case {
    const char* orientation;  // Patient Orientation, or null
    const char* cosines;
    int flip;      // the setting
    int rotation;  // expected
  };
  const Case cases[] = {
      {"L\\P", nullptr, 1, 1},
      {"R\\P", nullptr, 2, 2},
      {"L\\P", nullptr, 2, 0},
      {"lr\\P", nullptr, 2, 2},  // both letters: R
      {nullptr, "1\\0\\0\\0\\1\\0", 1, 1},
      {nullptr, "-1\\0\\0\\0\\1\\0", 2, 2},
      {nullptr, "0\\1\\0\\0\\0\\1", 1, 0},  // row along y: no flip
      {nullptr, nullptr, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.orientation ? c.orientation : "-") << " " << (c.cosines ? c.cosines : "-")
                                    << " " << c.flip);
    config.m_nFlip = c.flip;
    DicomSpec spec;
    if (c.orientation) spec.Set(Tag(0x0020, 0x0020), "CS", c.orientation);
    if (c.cosines) spec.Set(Tag(0x0020, 0x0037), "DS", c.cosines);
    LoadedFile file(Write(spec));
    ASSERT_EQ(file.Count(), 1);
    EXPECT_EQ(file.Info(0)->GetNeedRotation(), c.rotation);
  }
}

TEST_F(DICOMFileLoad, WindowPrecedence) {
  struct Case {
    const char* center;
    const char* width;
    const char* intercept;
    const char* slope;
    double low, high;
  };
  // Samples 0..15 (4 x 4 ramp, 12 bits stored).
  const Case cases[] = {
      // rescale and window: (c -/+ w/2 - intercept) / slope, truncated
      {"40", "400", "-1024", "1", 40 - 200 + 1024, 40 + 200 + 1024},
      {"41", "401", "-1000", "2", 420, 620},  // c 41, w/2 200: (41-200+1000)/2 = 420.5
      // window only: stored values
      {"100", "51", nullptr, nullptr, 75, 125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.center);
    DicomSpec spec;
    spec.Set(Tag(0x0028, 0x1050), "DS", c.center).Set(Tag(0x0028, 0x1051), "DS", c.width);
    if (c.intercept) spec.Set(Tag(0x0028, 0x1052), "DS", c.intercept).Set(Tag(0x0028, 0x1053), "DS", c.slope);
    LoadedFile file(Write(spec));
    ASSERT_EQ(file.Count(), 1);
    EXPECT_DOUBLE_EQ(file.Image(0)->GetMinValue(), c.low);
    EXPECT_DOUBLE_EQ(file.Image(0)->GetMaxValue(), c.high);
    EXPECT_DOUBLE_EQ(file.Pixels(0)->GetMinValue(), c.low);
    EXPECT_DOUBLE_EQ(file.Pixels(0)->GetMaxValue(), c.high);
  }
  // Without a window: the histogram's estimate.
  DicomSpec none;
  LoadedFile file(Write(none, "none.dcm"));
  ASSERT_EQ(file.Count(), 1);
  int nLow = 0, nHigh = 0;
  file.Hist(0)->GetEstimatedRange(nLow, nHigh);
  EXPECT_DOUBLE_EQ(file.Image(0)->GetMinValue(), nLow);
  EXPECT_DOUBLE_EQ(file.Image(0)->GetMaxValue(), nHigh);
}

TEST_F(DICOMFileLoad, RecordsOfTheImageAndItsSeries) {
  DicomSpec spec;
  spec.modality = "CT";
  spec.Set(Tag(0x0020, 0x000E), "UI", "1.2.3.4")
      .Set(Tag(0x0020, 0x0011), "IS", "0")
      .Set(Tag(0x0020, 0x0013), "IS", "17")
      .Set(Tag(0x0020, 0x0052), "UI", "1.2.3.9")
      .Set(Tag(0x0008, 0x103E), "LO", " Head ")
      .Set(Tag(0x0008, 0x0050), "SH", "A77")
      .Set(Tag(0x0018, 0x0015), "CS", "HEAD")
      .Set(Tag(0x0008, 0x0023), "DA", "20240131")
      .Set(Tag(0x0008, 0x0033), "TM", "235958")
      .Set(Tag(0x0020, 0x0032), "DS", "1\\2\\3")
      .Set(Tag(0x0020, 0x1041), "DS", "-12.5")
      .Set(Tag(0x0028, 0x1052), "DS", "-1024")
      .Set(Tag(0x0028, 0x1053), "DS", "1");
  const auto path = Write(spec, "ct_image.dcm");
  LoadedFile file(path, 0x8020000);
  ASSERT_EQ(file.Count(), 1);
  CFxImageInfo* pInfo = file.Info(0);
  CFxSeriesInfo* pSeries = pInfo->GetSeriesInfo();
  ASSERT_NE(pSeries, nullptr);
  EXPECT_STREQ(pSeries->GetSeriesUID(), "1.2.3.4");
  EXPECT_EQ(pSeries->GetSeriesNumber(), 1);  // 0 counts as missing
  EXPECT_STREQ(pSeries->GetReferenceUID(), "1.2.3.9");
  EXPECT_STREQ(pSeries->GetDescription(), "Head");
  EXPECT_STREQ(pSeries->GetOrgan(), "HEAD");
  EXPECT_STREQ(pSeries->GetModality().GetTag(), "CT");
  EXPECT_DOUBLE_EQ(pSeries->m_dHighestImageNumber, 17.0);
  EXPECT_EQ(pInfo->GetImageNumber(), 17);
  EXPECT_EQ(pInfo->GetSortNumber(), 17);
  EXPECT_DOUBLE_EQ(file.Image(0)->GetNumber(), 17.0);
  EXPECT_STREQ(pInfo->GetAccession(), "Ac: A77");
  EXPECT_STREQ(pInfo->GetFileName(), "ct_image.dcm");
  EXPECT_EQ(pInfo->GetImageDate().GetYear(), 2024);
  EXPECT_EQ(pInfo->GetImageDate().GetSecond(), 58);
  EXPECT_DOUBLE_EQ(file.Image(0)->GetIntercept(), -1024.0);
  EXPECT_DOUBLE_EQ(file.Pixels(0)->GetSlope(), 1.0);
  EXPECT_DOUBLE_EQ(file.Image(0)->GetLocation(), -12.5);
  EXPECT_DOUBLE_EQ(file.Image(0)->GetOrigin().z, 3.0);
  EXPECT_EQ(file.Image(0)->IsFlagged(), 0x20000);
  EXPECT_EQ(file.Image(0)->GetColorMode(), 0);
  // The file name goes to the objects' texts.
  EXPECT_STREQ(file.Image(0)->GetText(), CString("Image ") + path.c_str());
}

TEST_F(DICOMFileLoad, UnopenableAndBrokenFilesAddNoImage) {
  LoadedFile missing(dir / "no-such-file.dcm");
  EXPECT_EQ(missing.Added(), 0);
  EXPECT_EQ(missing.Count(), 0);

  std::ofstream(dir / "garbage.dcm") << "not a DICOM file at all";
  LoadedFile garbage(dir / "garbage.dcm");
  EXPECT_EQ(garbage.Count(), 0);

  // Pixel data shorter than the image needs.
  DicomSpec shortSpec;
  shortSpec.pixels.assign(6, 1);
  LoadedFile shortFile(Write(shortSpec, "short.dcm"));
  EXPECT_EQ(shortFile.Count(), 0);
}

TEST_F(DICOMFileLoad, PydicomFilesLoadOrFailCleanly) {
  const auto folder = PydicomFiles();
  if (folder.empty()) GTEST_SKIP() << "pydicom test files not installed";
  int nLoaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".dcm") continue;
    if (entry.file_size() > 4 * 1024 * 1024) continue;
    SCOPED_TRACE(entry.path().filename().string());
    LoadedFile file(entry.path());
    EXPECT_EQ(file.Added(), file.Count());
    for (int i = 0; i < file.Count(); ++i) {
      ASSERT_NE(file.Pixels(i), nullptr);
      ASSERT_NE(file.Info(i), nullptr);
      EXPECT_GT(file.Pixels(i)->GetWidth(), 0);
    }
    nLoaded += file.Count() > 0;
  }
  EXPECT_GT(nLoaded, 20);
}

TEST_F(DICOMFileLoad, NameKeepsItsCaseAndResolvesThroughThePlatform) {
  DicomSpec spec;
  const auto file = Write(spec, "Mixed.dcm");
  // Written with another case and backslashes, as the disc's records do.
  std::string name = file.parent_path().string() + "\\MIXED.DCM";
  LoadedFile loaded(name);
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_STREQ(loaded.Info(0)->GetFileName(), "MIXED.DCM");
}

TEST_F(DICOMFileLoad, SignedCTDrawsBoneWhiteAndMeasuresTheFileValues) {
  // 16 bits stored, signed, intercept -1024: stored = HU + 1024. Air -1000,
  // water 0, bone 1500 HU, outside the field -3024 HU (stored -2000).
  const int16_t stored[4] = {24, 1024, 2524, -2000};
  DicomSpec spec;
  spec.modality = "CT";
  spec.rows = 2;
  spec.columns = 2;
  spec.bitsStored = 16;
  spec.pixelRepresentation = 1;
  spec.pixels.resize(8);
  std::memcpy(spec.pixels.data(), stored, 8);
  // A bone window: 1000 HU +/- 200.
  spec.Set(Tag(0x0028, 0x1050), "DS", "1000")
      .Set(Tag(0x0028, 0x1051), "DS", "400")
      .Set(Tag(0x0028, 0x1052), "DS", "-1024")
      .Set(Tag(0x0028, 0x1053), "DS", "1");
  LoadedFile file(Write(spec));
  ASSERT_EQ(file.Count(), 1);
  CGLImage* pImage = file.Image(0);
  EXPECT_EQ(file.Units16(0), std::vector<int16_t>(stored, stored + 4));
  EXPECT_DOUBLE_EQ(pImage->GetIntercept(), -1024.0);
  EXPECT_DOUBLE_EQ(pImage->GetMinValue(), 1824.0);
  EXPECT_DOUBLE_EQ(pImage->GetMaxValue(), 2224.0);

  // The engine's table for that window: bone at the top, air and the
  // outside at the bottom.
  CGLLUT lut;
  double dLow = pImage->GetMinValue(), dHigh = pImage->GetMaxValue();
  lut.SetRange(dLow, dHigh);
  const auto* pTable = static_cast<const uint8_t*>(lut.GetData());
  ASSERT_NE(pTable, nullptr);
  auto Grey = [&](int16_t unit) { return pTable[uint16_t(unit)]; };
  EXPECT_EQ(Grey(stored[2]), Grey(2224));
  EXPECT_GT(Grey(stored[2]), Grey(1824));
  EXPECT_EQ(Grey(stored[0]), Grey(1824));
  EXPECT_EQ(Grey(stored[3]), Grey(1824));

  // Region statistics in the file's values.
  CGLHist stats;
  stats.Estimate(file.Pixels(0), CRect(0, 0, 2, 2), 0, 0);
  EXPECT_DOUBLE_EQ(stats.GetMaxValue() * pImage->GetSlope() + pImage->GetIntercept(), 1500.0);
  EXPECT_DOUBLE_EQ(stats.GetMinValue() * pImage->GetSlope() + pImage->GetIntercept(), -3024.0);
}

namespace {

// Fails every pixel-block allocation from the given one on (counted from 1).
std::atomic<int> g_nBlockCalls{0};
int g_nFailFrom = 0;
void* FailingAllocator(size_t nSize) {
  return ++g_nBlockCalls >= g_nFailFrom ? nullptr : std::malloc(nSize);
}

}  // namespace

// The loader's own block for a frame's pixels cannot be had: the file ends
// with the images made so far, its failure logged, and it still counts as
// loaded.
TEST_F(DICOMFileLoad, AFailedPixelBlockAllocationFailsTheFile) {
  DicomSpec spec;
  spec.frames = 3;
  const auto path = Write(spec);
  for (int nFailFrom : {1, 2}) {
    SCOPED_TRACE(nFailFrom);
    g_nBlockCalls = 0;
    g_nFailFrom = nFailFrom;
    CLdDICOMFile::SetBlockAllocator(&FailingAllocator);
    LogCapture log;
    CFxStudy* pStudy = new CFxStudy();
    pStudy->Attach();
    auto* pItem = new CLdDICOMFile(path.c_str(), pStudy, 1, 0);
    EXPECT_EQ(pItem->Load(nullptr), nFailFrom - 1);
    delete pItem;
    CLdDICOMFile::SetBlockAllocator(nullptr);
    EXPECT_EQ(pStudy->GetSize(), nFailFrom - 1);
    EXPECT_EQ(pStudy->GetLoadedImagesCount(), 1u);
    EXPECT_TRUE(log.Has("No memory for the image buffer of file: " + path.string())) << log.Text();
    pStudy->Release();
  }
}

// A file that would expand past the loader's budget is refused before it is
// decoded, with a log line, and still counts as loaded: many small frames
// whose images together take too much, frames that grow when resampled to
// square pixels, and compressed pixels that grow past the ratio to the
// file's size. Images of the same kind within the budget load.
TEST_F(DICOMFileLoad, FilesBeyondTheMemoryBudgetAreRefused) {
  const LdLoadLimits saved = LdLoadLimits::Get();
  LdLoadLimits limits = saved;
  limits.nFileBytes = 4u << 20;  // 4 MiB a file
  limits.nMaxExpansion = 16;
  limits.nRatioFloorBytes = 64u << 10;
  LdLoadLimits::Set(limits);

  DicomSpec frames;  // 1,000 one-pixel frames: 8 MiB of images
  frames.rows = frames.columns = 1;
  frames.frames = 1000;
  DicomSpec fewFrames = frames;
  fewFrames.frames = 100;
  DicomSpec resampled;  // 4 frames of 256 x 256 that square pixels make 2048 x 256
  resampled.rows = resampled.columns = 256;
  resampled.frames = 4;
  resampled.Set(Tag(0x0028, 0x0030), "DS", "1\\0.125");
  DicomSpec rle;  // 512 x 512 zeros: 512 KiB from a file of a few KiB
  rle.rows = rle.columns = 512;
  rle.pixels.assign(512 * 512 * 2, 0);
  rle.rle = true;
  DicomSpec native = rle;
  native.rle = false;
  struct Case {
    const char* name;
    const DicomSpec& spec;
    int images;
    const char* refusal;
  };
  const Case cases[] = {
      {"frames.dcm", frames, 0, "would take more memory than the loader gives one file"},
      {"few-frames.dcm", fewFrames, 100, nullptr},
      {"resampled.dcm", resampled, 0, "would take more memory than the loader gives one file"},
      {"rle.dcm", rle, 0, "expand beyond the loader's ratio to their stored size"},
      {"native.dcm", native, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Write(c.spec, c.name);
    LogCapture log;
    CFxStudy* pStudy = new CFxStudy();
    pStudy->Attach();
    auto* pItem = new CLdDICOMFile(path.c_str(), pStudy, 1, 0);
    EXPECT_EQ(pItem->Load(nullptr), c.images);
    delete pItem;
    EXPECT_EQ(pStudy->GetSize(), c.images);
    EXPECT_EQ(pStudy->GetLoadedImagesCount(), 1u);
    if (c.refusal) {
      EXPECT_TRUE(log.Has(c.refusal)) << log.Text();
    }
    pStudy->Release();
  }
  LdLoadLimits::Set(saved);
}
