// The sample disc as data: its patients, studies, series and images, with
// every value that the record files and the DICOM files carry. Built from
// fixed names alone, so that two builds of a plan are equal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sampledisc {

enum class SdSize { Full, Small };

// What a series shows; selects the phantom and the modality elements.
enum class SdKind {
  CtAxial,     // body slices
  CtCoronal,   // reformatted body planes
  CtScout,     // projection through the body
  MrAxial,     // head slices
  MrSagittal,  // head planes
  CrChest,     // chest radiograph
  UsCine,      // moving sector, many frames
  UsStill      // sector snapshot
};

enum class SdSyntax {
  ExplicitLittle,
  ImplicitLittle,
  JpegLosslessSV1,
  JpegLossless14,
  Jpeg2000Lossless,
  JpegLsLossless,
  JpegExtended,
  JpegBaseline,
  Rle
};

// The transfer syntax UID of a syntax.
const char* SdSyntaxUid(SdSyntax eSyntax);
bool SdSyntaxIsLossy(SdSyntax eSyntax);

// "2.25." followed by the decimal form of a 128-bit hash of the name.
std::string SdUid(const std::string& sName);

struct SdPatient {
  int nPrivateID = 0;
  std::string sPublicID;
  std::string sLastName, sFirstName, sMiddleName;
  int nBirthYear = 0, nBirthMonth = 0, nBirthDay = 0;
  char cGender = 'O';
};

struct SdReport {
  std::string sFileName;  // "Report1.txt", "Report2.rtf"
  std::string sDescription;
  std::string sAuthor;
  std::string sContent;  // the file's bytes
};

struct SdImage {
  int nNumber = 0;        // study-wide file number, from 1
  std::string sFileName;  // "IM000001.dcm"
  int nInstance = 0;      // instance number within its series
  std::string sSopUid;
  double adPosition[3]{};  // centre of the first transmitted pixel, mm
  double dLocation = 0;    // slice location, mm
  int nEcho = 0;           // MR echo number, 0 for other series
  uint64_t nSeed = 0;      // noise seed of the image
};

struct SdSeries {
  SdKind eKind = SdKind::CtAxial;
  SdSyntax eSyntax = SdSyntax::ExplicitLittle;
  int nNumber = 0;  // series number
  std::string sDescription;
  std::string sUid;
  std::string sImageType;  // "ORIGINAL\PRIMARY\AXIAL"
  std::string sBodyPart;
  int nRows = 0, nColumns = 0, nFrames = 1;
  int nSamples = 1;         // 1 grey, 3 RGB
  int nBitsAllocated = 16;  // 8 or 16
  int nBitsStored = 12;
  int nPixelRepresentation = 0;
  std::string sPhotometric;                    // "MONOCHROME2", "MONOCHROME1", "RGB"
  double dRowSpacing = 0, dColumnSpacing = 0;  // mm; 0: no pixel spacing
  double dThickness = 0;                       // mm; 0: none
  double adOrientation[6]{};                   // row, then column direction cosines
  bool bHasPlane = false;                      // position and orientation written
  double dWindowCenter = 0, dWindowWidth = 0;  // 0 width: none
  bool bRescale = false;
  double dIntercept = 0, dSlope = 1;
  std::string sKernel;     // CT convolution kernel
  double dNoise = 0;       // noise amplitude of the phantom
  bool bOverlays = false;  // CR: overlay 6000 apart, 6002 in bit 14
  bool bShutter = false;   // CR: rectangular shutter
  int anShutter[4]{};      // left, right, upper, lower edge (pixels, from 1)
  double dFrameTime = 0;   // ms; 0: not a cine
  int nCineRate = 0;
  std::vector<SdImage> aImages;
};

struct SdStudy {
  std::string sFolder;  // "CT1001"
  int nPrivateID = 0;
  int nPatient = 0;  // index into SdDisc::aPatients
  std::string sModality;
  std::string sUid;
  std::string sFrameOfReferenceUid;
  std::string sStudyID;  // (0020,0010)
  std::string sAccession;
  std::string sPublicID;
  std::string sDescription;
  std::string sReferringPhysician;
  std::string sInstitution;
  std::string sStation, sModel, sManufacturer;
  int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0;
  std::string sProcedure, sProcedureCode;
  int nProcedureID = 0;
  bool bBagInfoOnly = false;  // baginfo form, upper-case names (Windows-written)
  std::vector<SdSeries> aSeries;
  std::vector<SdReport> aReports;
};

struct SdDisc {
  SdSize eSize = SdSize::Small;
  std::vector<SdPatient> aPatients;
  std::vector<SdStudy> aStudies;
};

// The disc of the given size.
SdDisc SdBuildDisc(SdSize eSize);

// Deterministic noise: a uniform value in [0, 1) of a seed and an index.
double SdUniform(uint64_t nSeed, uint64_t nIndex);
uint64_t SdHash64(const std::string& sText, uint64_t nSeed = 0);

}  // namespace sampledisc
