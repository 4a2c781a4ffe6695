/*
 * Lays out the whole disc in memory before anything is rendered: patients, studies, series and
 * images with their names, geometry and display settings. SdBuildDisc calls one builder per study
 * and then fills in the identifiers that the studies share in form. The builders describe series
 * and hand them to AddImages, which numbers the files. UIDs and noise seeds are hashes of
 * path-like names, and neither clock nor random source is read, so the same size gives the same
 * plan each time. Changing a folder name or a series number therefore changes the UIDs and noise
 * below it.
 */
#include "SdPlan.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace sampledisc {

namespace {

// Each step can be undone, so two different inputs never give the same output. Zero maps to zero,
// which callers have to allow for.
uint64_t Mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// std::to_string has no form for 128-bit integers. Digits come out last first and are put in
// front; zero needs its own case, since the loop would leave the text empty.
std::string Decimal(unsigned __int128 nValue) {
  if (nValue == 0) return "0";
  std::string s;
  while (nValue) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(nValue % 10)));
    nValue /= 10;
  }
  return s;
}

// Entry i belongs to the i-th study that SdBuildDisc adds, so both orders must change together.
const char* const kStudyDescriptions[] = {"CT CHEST ABDOMEN PELVIS WITH CONTRAST", "MR BRAIN WITHOUT CONTRAST",
                                          "CHEST PA", "US ABDOMEN"};

// Series of a study: planned images get their numbers in study order.
void AddImages(SdStudy& study, SdSeries& series, int nCount, int& nFileNumber, bool bUpperCase,
               const std::vector<std::array<double, 4>>& aPlaces, const std::vector<int>& anEchoes) {
  for (int i = 0; i < nCount; ++i) {
    SdImage image;
    // The counter runs on through the series of a study, which share one folder, so names do not
    // repeat. On the full disc the first CT series ends at IM000300.dcm and the second starts at
    // IM000301.dcm.
    image.nNumber = ++nFileNumber;
    char szName[32];
    std::snprintf(szName, sizeof szName, bUpperCase ? "IM%06d.DCM" : "IM%06d.dcm", image.nNumber);
    image.sFileName = szName;
    // The instance number, unlike the file number, starts at 1 again in each series.
    image.nInstance = i + 1;
    // Built from folder, series number and instance, so these must be set before the call and two
    // series of one study must not share a number.
    image.sSopUid = SdUid("sample-disc/" + study.sFolder + "/series/" + std::to_string(series.nNumber) + "/image/" +
                          std::to_string(image.nInstance));
    // Chest and ultrasound series pass empty lists; their images keep the default position and
    // echo.
    if (i < static_cast<int>(aPlaces.size())) {
      for (int k = 0; k < 3; ++k) image.adPosition[k] = aPlaces[i][k];
      image.dLocation = aPlaces[i][3];
    }
    if (i < static_cast<int>(anEchoes.size())) image.nEcho = anEchoes[i];
    // Gives each image noise of its own that comes out the same on every run.
    image.nSeed = SdHash64(image.sSopUid, 0x5eed);
    series.aImages.push_back(image);
  }
}

// The first three values are the direction in which columns increase, the last three that in which
// rows increase; PixelPlace reads them in this order.
void SetPlane(SdSeries& series, double rx, double ry, double rz, double cx, double cy, double cz) {
  series.bHasPlane = true;
  const double a[6] = {rx, ry, rz, cx, cy, cz};
  for (int k = 0; k < 6; ++k) series.adOrientation[k] = a[k];
}

// Sets what the single-channel series have in common. Spacing, plane, window and noise are left to
// the caller, and samples, allocated bits and frames keep their defaults.
SdSeries GreySeries(SdKind eKind, SdSyntax eSyntax, int nNumber, const std::string& sStudy, const char* pszDescription,
                    int nRows, int nColumns, int nBitsStored, int nPixelRepresentation) {
  SdSeries series;
  series.eKind = eKind;
  series.eSyntax = eSyntax;
  series.nNumber = nNumber;
  series.sDescription = pszDescription;
  // The UID follows from study folder and number alone, so the number must be unique within the
  // study.
  series.sUid = SdUid("sample-disc/" + sStudy + "/series/" + std::to_string(nNumber));
  series.nRows = nRows;
  series.nColumns = nColumns;
  series.nBitsStored = nBitsStored;
  series.nPixelRepresentation = nPixelRepresentation;
  series.sPhotometric = "MONOCHROME2";
  return series;
}

// Axial places: slices from the top down, centred on z = 0.
std::vector<std::array<double, 4>> AxialPlaces(int nCount, double dSpacing, double dFov, double dPixel) {
  std::vector<std::array<double, 4>> a;
  // Positions name the centre of the first pixel, half a pixel in from the edge: 128 columns over
  // 350 mm start at -173.63.
  const double dCorner = -dFov / 2 + dPixel / 2;
  for (int i = 0; i < nCount; ++i) {
    // Six slices 5 mm apart lie at z = 12.5, 7.5, 2.5, -2.5, -7.5 and -12.5.
    double z = ((nCount - 1) / 2.0 - i) * dSpacing;
    a.push_back({dCorner, dCorner, z, z});
  }
  return a;
}

// A study with its identity, date (year, month, day, hour, minute),
// procedure and scanner.
SdStudy NewStudy(const char* pszFolder, int nPrivateID, int nPatient, const char* pszModality,
                 const std::array<int, 5>& anDate, const char* pszProcedure, const char* pszCode, int nProcedureID,
                 const char* pszStation, const char* pszModel) {
  // UIDs, accession number, description and institution stay empty here; SdBuildDisc adds them
  // once the study is built.
  SdStudy study;
  study.sFolder = pszFolder;
  study.nPrivateID = nPrivateID;
  study.nPatient = nPatient;
  study.sModality = pszModality;
  study.nYear = anDate[0], study.nMonth = anDate[1], study.nDay = anDate[2];
  study.nHour = anDate[3], study.nMinute = anDate[4];
  study.sProcedure = pszProcedure;
  study.sProcedureCode = pszCode;
  study.nProcedureID = nProcedureID;
  study.sStation = pszStation;
  study.sModel = pszModel;
  return study;
}

SdStudy BuildCt(SdSize eSize, int& nFile) {
  const bool bFull = eSize == SdSize::Full;
  SdStudy study = NewStudy("CT1001", 1001, 0, "CT", {2023, 1, 17, 14, 5}, "CT CHEST ABDOMEN PELVIS W CONTRAST", "CTCAP",
                           7101, "CTSCAN01", "Helix 64");
  const int n = bFull ? 512 : 128;
  // The field of view is the same for both sizes, so the small disc shows the same anatomy with
  // larger pixels: 2.73 mm instead of 0.68 mm.
  const double dFov = 350.0, dPixel = dFov / n;

  // Captures study and nFile by reference, so each call goes on with the file numbers; the order
  // of the calls decides which series gets which names.
  auto axial = [&](int nNumber, SdSyntax eSyntax, const char* pszDescription, int nCount, double dSpacing, bool bSigned,
                   const char* pszKernel, double dNoise, double dCenter, double dWidth) {
    // The signed form leaves room for the -2000 that RenderCt puts outside the scan circle; the
    // unsigned form keeps to 0 to 4095.
    SdSeries s = GreySeries(SdKind::CtAxial, eSyntax, nNumber, study.sFolder, pszDescription, n, n, bSigned ? 16 : 12,
                            bSigned ? 1 : 0);
    s.sImageType = "ORIGINAL\\PRIMARY\\AXIAL";
    s.dRowSpacing = s.dColumnSpacing = dPixel;
    s.dThickness = dSpacing;
    SetPlane(s, 1, 0, 0, 0, 1, 0);
    s.bRescale = true;
    // Takes back the 1024 that RenderCt adds; the two must change together.
    s.dIntercept = -1024;
    s.dWindowCenter = dCenter;
    s.dWindowWidth = dWidth;
    s.sKernel = pszKernel;
    s.dNoise = dNoise;
    AddImages(study, s, nCount, nFile, false, AxialPlaces(nCount, dSpacing, dFov, dPixel), {});
    return s;
  };
  study.aSeries.push_back(
      axial(1, SdSyntax::ExplicitLittle, "Axial 1 mm", bFull ? 300 : 24, 1.0, true, "STANDARD", 10, 40, 400));
  study.aSeries.push_back(
      axial(2, SdSyntax::JpegLosslessSV1, "Axial 5 mm", bFull ? 60 : 6, 5.0, false, "STANDARD", 6, 40, 400));
  {  // coronal reformat: columns along x, rows down along z, non-square pixels
    const int nRows = bFull ? 200 : 50;
    // Rows of 1.5 mm on the full disc and 6 mm on the small one cover the same 300 mm.
    const double dRow = 300.0 / nRows;
    SdSeries s = GreySeries(SdKind::CtCoronal, SdSyntax::Jpeg2000Lossless, 3, study.sFolder, "Coronal 3 mm reformat",
                            nRows, n, 12, 0);
    s.sImageType = "DERIVED\\SECONDARY\\REFORMATTED";
    s.dRowSpacing = dRow;
    s.dColumnSpacing = dPixel;
    s.dThickness = 3.0;
    // Rows increase toward negative z, so the head end is at the top of the picture.
    SetPlane(s, 1, 0, 0, 0, 0, -1);
    s.bRescale = true;
    s.dIntercept = -1024;
    s.dWindowCenter = 40;
    s.dWindowWidth = 400;
    s.sKernel = "STANDARD";
    s.dNoise = 5;
    const int nCount = bFull ? 40 : 8;
    std::vector<std::array<double, 4>> aPlaces;
    for (int i = 0; i < nCount; ++i) {
      double y = (i - (nCount - 1) / 2.0) * 3.0;
      // The first row's centre lies half a row below z = 150: at 149.25 on the full disc. The 40
      // planes there run from y = -58.5 to 58.5, and y also serves as the slice location.
      aPlaces.push_back({-dFov / 2 + dPixel / 2, y, 150 - dRow / 2, y});
    }
    AddImages(study, s, nCount, nFile, false, aPlaces, {});
    study.aSeries.push_back(s);
  }
  {  // scout: a projection through the body, in the coronal plane at y = 0
    const double dSp = dFov / n;
    SdSeries s = GreySeries(SdKind::CtScout, SdSyntax::Rle, 4, study.sFolder, "Scout", n, n, 12, 0);
    s.sImageType = "ORIGINAL\\PRIMARY\\LOCALIZER";
    s.dRowSpacing = s.dColumnSpacing = dSp;
    SetPlane(s, 1, 0, 0, 0, 0, -1);
    // The scout holds sums along the beam and not Hounsfield units, so this window spans raw
    // values from 0 to 2800 and no rescale is set.
    s.dWindowCenter = 1400;
    s.dWindowWidth = 2800;
    s.dNoise = 8;
    AddImages(study, s, 1, nFile, false, {{-dFov / 2 + dSp / 2, 0, dFov / 2 - dSp / 2, 0}}, {});
    study.aSeries.push_back(s);
  }
  // Added after the reformat and the scout, so on the full disc its files start at 300 + 60 + 40 +
  // 1 + 1 = IM000402.dcm.
  study.aSeries.push_back(
      axial(5, SdSyntax::ImplicitLittle, "Axial 5 mm lung", bFull ? 60 : 6, 5.0, true, "LUNG", 30, -600, 1500));
  study.aReports.push_back({"Report1.txt", "CT chest abdomen pelvis", "Dr. Helga Marsden",
                            "CT CHEST, ABDOMEN AND PELVIS WITH CONTRAST\r\n\r\n"
                            "Clinical history: follow-up.\r\n\r\n"
                            "Findings: The lungs are clear. No pleural effusion. The heart is of normal size.\r\n"
                            "The liver, spleen and kidneys enhance normally. No free fluid.\r\n"
                            "The aorta is of normal calibre.\r\n\r\n"
                            "Impression: No acute abnormality.\r\n"});
  study.aReports.push_back({"Report2.rtf", "CT addendum", "Dr. Helga Marsden",
                            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 "
                            "{\\b ADDENDUM}\\par\\par "
                            "Comparison with the prior examination shows no interval change.\\par }"});
  return study;
}

SdStudy BuildMr(SdSize eSize, int& nFile) {
  const bool bFull = eSize == SdSize::Full;
  SdStudy study = NewStudy("MR1002", 1002, 0, "MR", {2019, 6, 3, 8, 45}, "MR BRAIN WO CONTRAST", "MRBRN", 7202,
                           "MRSCAN02", "Field 1.5T");
  const int n = bFull ? 256 : 128;
  const double dFov = 240.0, dPixel = dFov / n;
  {
    SdSeries s = GreySeries(SdKind::MrAxial, SdSyntax::JpegLsLossless, 1, study.sFolder, "Axial T2", n, n, 12, 0);
    s.sImageType = "ORIGINAL\\PRIMARY\\M\\ND";
    s.dRowSpacing = s.dColumnSpacing = dPixel;
    s.dThickness = 5.0;
    SetPlane(s, 1, 0, 0, 0, 1, 0);
    s.dWindowCenter = 1500;
    s.dWindowWidth = 3000;
    s.dNoise = 25;
    const int nSlices = bFull ? 24 : 6;
    std::vector<std::array<double, 4>> aPlaces;
    std::vector<int> anEchoes;
    // Each place is entered twice, so the two echoes of a slice follow one another: instances 1
    // and 2 are the first slice, instance 3 is echo 1 of the second. The image count below is
    // doubled to match.
    for (const auto& place : AxialPlaces(nSlices, 5.0, dFov, dPixel))
      for (int e = 1; e <= 2; ++e) aPlaces.push_back(place), anEchoes.push_back(e);
    AddImages(study, s, 2 * nSlices, nFile, false, aPlaces, anEchoes);
    study.aSeries.push_back(s);
  }
  {
    SdSeries s = GreySeries(SdKind::MrSagittal, SdSyntax::JpegExtended, 2, study.sFolder, "Sagittal T1", n, n, 12, 0);
    s.sImageType = "ORIGINAL\\PRIMARY\\M\\ND";
    s.dRowSpacing = s.dColumnSpacing = dPixel;
    s.dThickness = 4.0;
    // Columns run toward positive y, the back of the head, and rows run downward along z.
    SetPlane(s, 0, 1, 0, 0, 0, -1);
    s.dWindowCenter = 1300;
    s.dWindowWidth = 2600;
    s.dNoise = 25;
    const int nCount = bFull ? 20 : 6;
    std::vector<std::array<double, 4>> aPlaces;
    for (int i = 0; i < nCount; ++i) {
      // Sagittal planes 5 mm apart, centred on the middle: 20 of them run from x = -47.5 to 47.5.
      double x = (i - (nCount - 1) / 2.0) * 5.0;
      aPlaces.push_back({x, -dFov / 2 + dPixel / 2, dFov / 2 - dPixel / 2, x});
    }
    AddImages(study, s, nCount, nFile, false, aPlaces, std::vector<int>(nCount, 1));
    study.aSeries.push_back(s);
  }
  study.aReports.push_back({"Report1.rtf", "MR brain", "Dr. Oskar Brandt",
                            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 "
                            "{\\b MR BRAIN WITHOUT CONTRAST}\\par\\par "
                            "The ventricles are of normal size. No signal abnormality of the white matter.\\par "
                            "No mass effect.\\par\\par {\\b Impression:} Normal examination.\\par }"});
  return study;
}

SdStudy BuildCr(SdSize eSize, int& nFile) {
  const bool bFull = eSize == SdSize::Full;
  SdStudy study =
      NewStudy("CR1003", 1003, 1, "CR", {2023, 3, 14, 9, 30}, "XR CHEST PA", "XRCHPA", 7303, "CRROOM3", "Plate 35");
  study.bBagInfoOnly = true;
  const int nRows = bFull ? 2500 : 625, nColumns = bFull ? 2000 : 500;
  // Both sizes cover 350 by 437.5 mm, the area ChestAttenuation is drawn for.
  const double dPixel = bFull ? 0.175 : 0.7;
  for (int k = 0; k < 2; ++k) {
    // The first series is the plain image with a shutter, the second the marked one with overlays.
    const bool bMarked = k == 1;
    SdSeries s = GreySeries(SdKind::CrChest, bMarked ? SdSyntax::ExplicitLittle : SdSyntax::JpegLossless14, k + 1,
                            study.sFolder, bMarked ? "Chest PA marked" : "Chest PA", nRows, nColumns, 12, 0);
    // Replaces the MONOCHROME2 that GreySeries set, to suit RenderCr, where dense parts get low
    // values.
    s.sPhotometric = "MONOCHROME1";
    s.sImageType = bMarked ? "DERIVED\\PRIMARY" : "ORIGINAL\\PRIMARY";
    s.sBodyPart = "CHEST";
    s.dRowSpacing = s.dColumnSpacing = dPixel;
    s.dWindowCenter = 2048;
    s.dWindowWidth = 4096;
    s.dNoise = 20;
    s.bOverlays = bMarked;
    s.bShutter = !bMarked;
    // Edges count from 1, columns first and then rows. On the full disc the open area is columns
    // 81 to 1920 and rows 84 to 2417. The values are filled in for both series; bShutter tells
    // which one uses them.
    s.anShutter[0] = nColumns / 25 + 1;
    s.anShutter[1] = nColumns - nColumns / 25;
    s.anShutter[2] = nRows / 30 + 1;
    s.anShutter[3] = nRows - nRows / 30;
    // This study's names are in upper case, such as IM000001.DCM.
    AddImages(study, s, 1, nFile, true, {}, {});
    study.aSeries.push_back(s);
  }
  study.aReports.push_back({"Report1.txt", "Chest PA", "Dr. Helga Marsden",
                            "CHEST PA\r\n\r\nThe lungs are clear. The cardiac silhouette is normal.\r\n"
                            "No pneumothorax. No effusion.\r\n\r\nImpression: Normal chest.\r\n"});
  return study;
}

SdStudy BuildUs(SdSize eSize, int& nFile) {
  const bool bFull = eSize == SdSize::Full;
  SdStudy study = NewStudy("US1004", 1004, 2, "US", {2024, 5, 21, 16, 20}, "US ABDOMEN COMPLETE", "USABD", 7404,
                           "USCART1", "Sonar 7");
  const int nRows = bFull ? 480 : 120, nColumns = bFull ? 640 : 160;
  for (int k = 0; k < 2; ++k) {
    const bool bCine = k == 0;
    // Filled by hand, because GreySeries sets a single-channel format and these frames are 8-bit
    // RGB.
    SdSeries s;
    s.eKind = bCine ? SdKind::UsCine : SdKind::UsStill;
    s.eSyntax = bCine ? SdSyntax::Rle : SdSyntax::JpegBaseline;
    s.nNumber = k + 1;
    s.sDescription = bCine ? "Liver cine" : "Liver stills";
    s.sUid = SdUid("sample-disc/" + study.sFolder + "/series/" + std::to_string(s.nNumber));
    s.sImageType = "ORIGINAL\\PRIMARY\\ABDOMINAL";
    s.sBodyPart = "ABDOMEN";
    s.nRows = nRows;
    s.nColumns = nColumns;
    s.nSamples = 3;
    s.nBitsAllocated = 8;
    s.nBitsStored = 8;
    s.sPhotometric = "RGB";
    s.dNoise = 1;
    if (bCine) {
      s.nFrames = 60;
      // 60 frames of 33.3 ms last about two seconds: one breath and two vessel pulses in
      // SectorEcho.
      s.dFrameTime = 33.3;
      s.nCineRate = 30;
    }
    // One cine file and four stills, numbered 1 to 5 in the folder.
    AddImages(study, s, bCine ? 1 : 4, nFile, false, {}, {});
    study.aSeries.push_back(s);
  }
  return study;
}

}  // namespace

// These are the identifiers DICOM assigns to the transfer syntaxes, so they must stay exactly as
// written. A value outside the enumeration gives an empty string.
const char* SdSyntaxUid(SdSyntax eSyntax) {
  switch (eSyntax) {
    case SdSyntax::ExplicitLittle: return "1.2.840.10008.1.2.1";
    case SdSyntax::ImplicitLittle: return "1.2.840.10008.1.2";
    case SdSyntax::JpegLosslessSV1: return "1.2.840.10008.1.2.4.70";
    case SdSyntax::JpegLossless14: return "1.2.840.10008.1.2.4.57";
    case SdSyntax::Jpeg2000Lossless: return "1.2.840.10008.1.2.4.90";
    case SdSyntax::JpegLsLossless: return "1.2.840.10008.1.2.4.80";
    case SdSyntax::JpegExtended: return "1.2.840.10008.1.2.4.51";
    case SdSyntax::JpegBaseline: return "1.2.840.10008.1.2.4.50";
    case SdSyntax::Rle: return "1.2.840.10008.1.2.5";
  }
  return "";
}

bool SdSyntaxIsLossy(SdSyntax eSyntax) {
  return eSyntax == SdSyntax::JpegExtended || eSyntax == SdSyntax::JpegBaseline;
}

uint64_t SdHash64(const std::string& sText, uint64_t nSeed) {
  // FNV-1a over the bytes, with the start value changed by the seed so that one text gives
  // unrelated results under different seeds. The final mix spreads the last characters over all
  // the bits.
  uint64_t h = 0xcbf29ce484222325ULL ^ Mix64(nSeed);
  // unsigned char keeps bytes above 127 from being sign-extended into the upper bits.
  for (unsigned char c : sText) h = (h ^ c) * 0x100000001b3ULL;
  return Mix64(h);
}

std::string SdUid(const std::string& sName) {
  // Two hashes of the same name with seeds 1 and 2 form the upper and lower half.
  unsigned __int128 n = (static_cast<unsigned __int128>(SdHash64(sName, 1)) << 64) | SdHash64(sName, 2);
  n >>= 1;  // keeps the number below 2^127, as a UUID's value is
  // The number has at most 39 digits, so the UID has at most 44 characters, within DICOM's limit
  // of 64.
  return "2.25." + Decimal(n);
}

double SdUniform(uint64_t nSeed, uint64_t nIndex) {
  // The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1, which a double
  // holds exactly. The constant added to the index keeps index 0 from mixing to plain zero. A
  // value depends on seed and index alone, so callers may ask in any order.
  return static_cast<double>(Mix64(nSeed ^ Mix64(nIndex + 0x9e3779b97f4a7c15ULL)) >> 11) * 0x1.0p-53;
}

SdDisc SdBuildDisc(SdSize eSize) {
  SdDisc disc;
  disc.eSize = eSize;
  disc.aPatients = {
      {501, "SD-000501", "Vesper", "Anna", "Maria", 1961, 9, 28, 'F'},
      {502, "SD-000502", "Lindqvist", "Tomas", "", 1956, 3, 12, 'M'},
      {503, "SD-000503", "Moreau", "Claire", "", 1990, 11, 23, 'F'},
  };
  int nFile = 0;
  disc.aStudies.push_back(BuildCt(eSize, nFile));
  // Each study has a folder of its own, so its file numbers start at 1 again.
  nFile = 0;
  disc.aStudies.push_back(BuildMr(eSize, nFile));
  nFile = 0;
  disc.aStudies.push_back(BuildCr(eSize, nFile));
  nFile = 0;
  disc.aStudies.push_back(BuildUs(eSize, nFile));
  for (size_t i = 0; i < disc.aStudies.size(); ++i) {
    // A reference, because the loop completes the study stored in the disc and not a copy.
    SdStudy& study = disc.aStudies[i];
    const std::string sId = std::to_string(study.nPrivateID);
    study.sUid = SdUid("sample-disc/" + study.sFolder + "/study");
    // One frame of reference per study: its series share the same patient coordinates, so a
    // position in one can be found in another.
    study.sFrameOfReferenceUid = SdUid("sample-disc/" + study.sFolder + "/frame-of-reference");
    study.sStudyID = sId;
    study.sAccession = "ACC" + sId;
    study.sPublicID = "ACC" + sId;
    study.sDescription = kStudyDescriptions[i];
    study.sReferringPhysician = "Farrow^Jonas";
    study.sInstitution = "Riverside General Hospital";
    study.sManufacturer = "Sample Imaging";
  }
  return disc;
}

}  // namespace sampledisc
