/*
 * Renders one sample image and encodes it with GDCM as a complete DICOM file in memory. The pixels
 * become an uncompressed GDCM image, which is converted if the series asks for another transfer
 * syntax; the writer then joins it with the identity and modality elements put into its data set
 * and writes to a string stream. SdPrepareDicomEncoding changes settings that GDCM keeps for the
 * whole process, so it belongs before the first SdEncodeDicom. A failed conversion or write ends
 * the encoding with false and a message.
 */
#include "SdDicomWriter.h"

#include <gdcmDataElement.h>
#include <gdcmFileMetaInformation.h>
#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageHelper.h>
#include <gdcmImageWriter.h>
#include <gdcmJPEGCodec.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmPixelFormat.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>

#include <cstdio>
#include <sstream>

#include "SdPhantoms.h"

namespace sampledisc {

namespace {

// The switch has no default label, so a compiler can warn when an enumerator is added without a
// case. The return after it covers values outside the enumeration.
gdcm::TransferSyntax::TSType GdcmSyntax(SdSyntax eSyntax) {
  using TS = gdcm::TransferSyntax;
  switch (eSyntax) {
    case SdSyntax::ExplicitLittle: return TS::ExplicitVRLittleEndian;
    case SdSyntax::ImplicitLittle: return TS::ImplicitVRLittleEndian;
    case SdSyntax::JpegLosslessSV1: return TS::JPEGLosslessProcess14_1;
    case SdSyntax::JpegLossless14: return TS::JPEGLosslessProcess14;
    case SdSyntax::Jpeg2000Lossless: return TS::JPEG2000Lossless;
    case SdSyntax::JpegLsLossless: return TS::JPEGLSLossless;
    case SdSyntax::JpegExtended: return TS::JPEGExtendedProcess2_4;
    case SdSyntax::JpegBaseline: return TS::JPEGBaselineProcess1;
    case SdSyntax::Rle: return TS::RLELossless;
  }
  return TS::ExplicitVRLittleEndian;
}

// Gives the storage class UID that tells a reader which kind of object the file holds. Scout and
// coronal images are CT images like the axial ones; the cine gets the multi-frame ultrasound class
// and the still the single-frame one.
const char* SopClass(const SdSeries& s) {
  switch (s.eKind) {
    case SdKind::CtAxial:
    case SdKind::CtCoronal:
    case SdKind::CtScout: return "1.2.840.10008.5.1.4.1.1.2";
    case SdKind::MrAxial:
    case SdKind::MrSagittal: return "1.2.840.10008.5.1.4.1.1.4";
    case SdKind::CrChest: return "1.2.840.10008.5.1.4.1.1.1";
    case SdKind::UsCine: return "1.2.840.10008.5.1.4.1.1.3.1";
    case SdKind::UsStill: return "1.2.840.10008.5.1.4.1.1.6.1";
  }
  return "";
}

// Adds or replaces a text element; values of odd length get the padding of
// their representation.
void Put(gdcm::DataSet& ds, uint16_t nGroup, uint16_t nElement, gdcm::VR::VRType eVR, std::string sValue) {
  // DICOM values have an even length. A UID is filled with a NUL because a space is not allowed in
  // one: "1.2.3" becomes six bytes. The filling goes at the very end, also when the value holds
  // several parts split by backslashes.
  if (sValue.size() % 2) sValue += eVR == gdcm::VR::UI ? '\0' : ' ';
  gdcm::DataElement de(gdcm::Tag(nGroup, nElement));
  de.SetVR(eVR);
  de.SetByteValue(sValue.data(), static_cast<uint32_t>(sValue.size()));
  ds.Replace(de);
}

// Stores the bytes as they are, without padding, so callers pass an even size already in
// little-endian order. The element takes its own copy, which is why PutUS and PutOverlay can hand
// over local buffers.
void PutBinary(gdcm::DataSet& ds, uint16_t nGroup, uint16_t nElement, gdcm::VR::VRType eVR, const void* pData,
               size_t nSize) {
  gdcm::DataElement de(gdcm::Tag(nGroup, nElement));
  de.SetVR(eVR);
  de.SetByteValue(static_cast<const char*>(pData), static_cast<uint32_t>(nSize));
  ds.Replace(de);
}

// Puts the low byte first whatever the host's byte order: 512 is stored as 00 02.
void PutUS(gdcm::DataSet& ds, uint16_t nGroup, uint16_t nElement, uint16_t nValue) {
  const uint8_t b[2] = {static_cast<uint8_t>(nValue & 0xff), static_cast<uint8_t>(nValue >> 8)};
  PutBinary(ds, nGroup, nElement, gdcm::VR::US, b, 2);
}

// Ten significant digits keep the text within the 16 characters of a DICOM decimal string, even
// with a sign and a two-digit exponent. Trailing zeros are dropped: 5.0 gives "5" and 0.9375 stays
// "0.9375".
std::string Num(double d) {
  char sz[32];
  std::snprintf(sz, sizeof sz, "%.10g", d);
  return sz;
}

// The DICOM date form, with zeros in front: 2003, 4, 7 gives "20030407".
std::string Date(int y, int m, int d) {
  char sz[16];
  std::snprintf(sz, sizeof sz, "%04d%02d%02d", y, m, d);
  return sz;
}

// The DICOM time form without a fraction: 9, 5, 0 gives "090500".
std::string Time(int h, int m, int s) {
  char sz[16];
  std::snprintf(sz, sizeof sz, "%02d%02d%02d", h, m, s);
  return sz;
}

// Describes a graphic overlay as large as the image, in one of two forms. With bInPixels the plane
// is a spare bit inside the pixel words and no overlay data is written; otherwise the bits are
// packed into an element of their own.
void PutOverlay(gdcm::DataSet& ds, const SdSeries& s, uint16_t nGroup, bool bInPixels) {
  PutUS(ds, nGroup, 0x0010, static_cast<uint16_t>(s.nRows));
  PutUS(ds, nGroup, 0x0011, static_cast<uint16_t>(s.nColumns));
  Put(ds, nGroup, 0x0022, gdcm::VR::LO, bInPixels ? "Apex ring" : "Heart frame");
  Put(ds, nGroup, 0x0040, gdcm::VR::CS, "G");
  // Two signed 16-bit values, 1 and 1, low byte first: the overlay starts at the image's top left
  // pixel, counted from one.
  const uint8_t origin[4] = {1, 0, 1, 0};
  PutBinary(ds, nGroup, 0x0050, gdcm::VR::SS, origin, 4);
  // An embedded plane states the size of the pixel word, 16, and below that its bit position, 14.
  // A separate plane has one bit allocated at position 0. The two values have to agree with each
  // other.
  PutUS(ds, nGroup, 0x0100, bInPixels ? 16 : 1);
  PutUS(ds, nGroup, 0x0102, bInPixels ? 14 : 0);
  if (bInPixels) return;
  const size_t nBits = static_cast<size_t>(s.nRows) * s.nColumns;
  // Rounds up to whole 16-bit words, as the OW representation needs: 16 bits take 2 bytes, 17 take
  // 4. The zero fill means that just the set bits have to be written.
  std::vector<uint8_t> bits((nBits + 15) / 16 * 2, 0);
  for (int r = 0; r < s.nRows; ++r)
    for (int c = 0; c < s.nColumns; ++c)
      if (SdChestOverlay(s, nGroup, r, c)) {
        // The bits run on from row to row without a gap, lowest bit of each byte first. With 10
        // columns, row 1 and column 2 give i = 12, which is bit 4 of byte 1.
        const size_t i = static_cast<size_t>(r) * s.nColumns + c;
        bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
      }
  PutBinary(ds, nGroup, 0x3000, gdcm::VR::OW, bits.data(), bits.size());
}

// Writes the elements that tie the image to its patient, study and series. The study's nPatient is
// used unchecked as an index into the disc's patients. The UIDs come ready-made from the
// structures, so images that share a series' sUid are grouped by a reader.
void PutIdentity(gdcm::DataSet& ds, const SdDisc& disc, const SdStudy& st, const SdSeries& s, const SdImage& im) {
  const SdPatient& pat = disc.aPatients[st.nPatient];
  const std::string sDate = Date(st.nYear, st.nMonth, st.nDay);
  // The image's time in seconds of the day: two minutes for each series number and one second for
  // each instance. A study at 10:30 with series 2 and instance 5 gives 37800 + 240 + 5 = 38045,
  // written as 103405.
  const int nSeconds = st.nHour * 3600 + st.nMinute * 60 + s.nNumber * 120 + im.nInstance;
  // Declares Latin-1, so text with accents has to arrive in that encoding; Put does not convert
  // it.
  Put(ds, 0x0008, 0x0005, gdcm::VR::CS, "ISO_IR 100");
  Put(ds, 0x0008, 0x0008, gdcm::VR::CS, s.sImageType);
  Put(ds, 0x0008, 0x0016, gdcm::VR::UI, SopClass(s));
  Put(ds, 0x0008, 0x0018, gdcm::VR::UI, im.sSopUid);
  // Study, series and content date are all the study's day.
  Put(ds, 0x0008, 0x0020, gdcm::VR::DA, sDate);
  Put(ds, 0x0008, 0x0021, gdcm::VR::DA, sDate);
  Put(ds, 0x0008, 0x0023, gdcm::VR::DA, sDate);
  Put(ds, 0x0008, 0x0030, gdcm::VR::TM, Time(st.nHour, st.nMinute, 0));
  Put(ds, 0x0008, 0x0031, gdcm::VR::TM, Time(st.nHour, st.nMinute + s.nNumber * 2, 0));
  // Splits the seconds again with carries; the remainder by 24 keeps the hour valid past midnight.
  Put(ds, 0x0008, 0x0033, gdcm::VR::TM, Time(nSeconds / 3600 % 24, nSeconds / 60 % 60, nSeconds % 60));
  Put(ds, 0x0008, 0x0050, gdcm::VR::SH, st.sAccession);
  Put(ds, 0x0008, 0x0060, gdcm::VR::CS, st.sModality);
  Put(ds, 0x0008, 0x0070, gdcm::VR::LO, st.sManufacturer);
  Put(ds, 0x0008, 0x0080, gdcm::VR::LO, st.sInstitution);
  Put(ds, 0x0008, 0x0090, gdcm::VR::PN, st.sReferringPhysician);
  Put(ds, 0x0008, 0x1010, gdcm::VR::SH, st.sStation);
  Put(ds, 0x0008, 0x1030, gdcm::VR::LO, st.sDescription);
  Put(ds, 0x0008, 0x103E, gdcm::VR::LO, s.sDescription);
  Put(ds, 0x0008, 0x1090, gdcm::VR::LO, st.sModel);
  // The carets split the name into family, given and middle name, the order DICOM prescribes.
  Put(ds, 0x0010, 0x0010, gdcm::VR::PN, pat.sLastName + "^" + pat.sFirstName + "^" + pat.sMiddleName);
  Put(ds, 0x0010, 0x0020, gdcm::VR::LO, pat.sPublicID);
  Put(ds, 0x0010, 0x0030, gdcm::VR::DA, Date(pat.nBirthYear, pat.nBirthMonth, pat.nBirthDay));
  Put(ds, 0x0010, 0x0040, gdcm::VR::CS, std::string(1, pat.cGender));
  // Left out when unknown, whereas the other texts here are written even if empty.
  if (!s.sBodyPart.empty()) Put(ds, 0x0018, 0x0015, gdcm::VR::CS, s.sBodyPart);
  Put(ds, 0x0020, 0x000D, gdcm::VR::UI, st.sUid);
  Put(ds, 0x0020, 0x000E, gdcm::VR::UI, s.sUid);
  Put(ds, 0x0020, 0x0010, gdcm::VR::SH, st.sStudyID);
  Put(ds, 0x0020, 0x0011, gdcm::VR::IS, std::to_string(s.nNumber));
  Put(ds, 0x0020, 0x0013, gdcm::VR::IS, std::to_string(im.nInstance));
}

// Adds what depends on the kind of image. Size, pixel format and plane geometry are set on the
// GDCM image in SdEncodeDicom instead, and the writer turns those into elements.
void PutModality(gdcm::DataSet& ds, const SdStudy& st, const SdSeries& s, const SdImage& im) {
  if (s.bHasPlane) {
    Put(ds, 0x0020, 0x0052, gdcm::VR::UI, st.sFrameOfReferenceUid);
    // Present but empty, which DICOM allows for this element when there is no reference position
    // to name.
    Put(ds, 0x0020, 0x1040, gdcm::VR::LO, "");
    // A scout gets no slice location, though it has a plane and a frame of reference.
    if (s.eKind != SdKind::CtScout) Put(ds, 0x0020, 0x1041, gdcm::VR::DS, Num(im.dLocation));
  }
  // Zero thickness means none is known, and the element is left out instead of claiming a slice of
  // 0 mm.
  if (s.dThickness > 0) Put(ds, 0x0018, 0x0050, gdcm::VR::DS, Num(s.dThickness));
  // A window needs a positive width; without one, neither centre nor width is written.
  if (s.dWindowWidth > 0) {
    Put(ds, 0x0028, 0x1050, gdcm::VR::DS, Num(s.dWindowCenter));
    Put(ds, 0x0028, 0x1051, gdcm::VR::DS, Num(s.dWindowWidth));
  }
  switch (s.eKind) {
    case SdKind::CtAxial:
    case SdKind::CtCoronal:
    case SdKind::CtScout:
      Put(ds, 0x0018, 0x0060, gdcm::VR::DS, "120");
      Put(ds, 0x0018, 0x1120, gdcm::VR::DS, "0");
      // The tube current: a scout is given a much lower one than a slice.
      Put(ds, 0x0018, 0x1151, gdcm::VR::IS, s.eKind == SdKind::CtScout ? "40" : "250");
      if (!s.sKernel.empty()) Put(ds, 0x0018, 0x1210, gdcm::VR::SH, s.sKernel);
      Put(ds, 0x0018, 0x5100, gdcm::VR::CS, "HFS");
      break;
    case SdKind::MrAxial:
    case SdKind::MrSagittal: {
      double dTR, dTE;
      // Fills both times through its reference parameters. It takes the image as well as the
      // series, so the times can differ between images of one series.
      SdMrTiming(s, im, dTR, dTE);
      Put(ds, 0x0018, 0x0020, gdcm::VR::CS, "SE");
      Put(ds, 0x0018, 0x0021, gdcm::VR::CS, "NONE");
      Put(ds, 0x0018, 0x0022, gdcm::VR::CS, "");
      Put(ds, 0x0018, 0x0023, gdcm::VR::CS, "2D");
      Put(ds, 0x0018, 0x0024, gdcm::VR::SH, s.eKind == SdKind::MrAxial ? "se2d2" : "se2d1");
      Put(ds, 0x0018, 0x0080, gdcm::VR::DS, Num(dTR));
      Put(ds, 0x0018, 0x0081, gdcm::VR::DS, Num(dTE));
      Put(ds, 0x0018, 0x0083, gdcm::VR::DS, "1");
      Put(ds, 0x0018, 0x0086, gdcm::VR::IS, std::to_string(im.nEcho));
      Put(ds, 0x0018, 0x0087, gdcm::VR::DS, "1.5");
      // The diameter of the scanned field in millimetres, from pixel spacing and width: 0.9375 mm
      // over 256 columns gives 240.
      Put(ds, 0x0018, 0x0090, gdcm::VR::DS, Num(s.dColumnSpacing * s.nColumns));
      Put(ds, 0x0018, 0x0094, gdcm::VR::DS, "100");
      Put(ds, 0x0018, 0x1250, gdcm::VR::SH, "HEAD");
      Put(ds, 0x0018, 0x1314, gdcm::VR::DS, "90");
      Put(ds, 0x0018, 0x5100, gdcm::VR::CS, "HFS");
      break;
    }
    case SdKind::CrChest:
      // GDCM gives a radiograph its imager pixel spacing; the loader reads
      // the pixel spacing.
      Put(ds, 0x0028, 0x0030, gdcm::VR::DS, Num(s.dRowSpacing) + "\\" + Num(s.dColumnSpacing));
      Put(ds, 0x0018, 0x5101, gdcm::VR::CS, "PA");
      // Two values split by one backslash: along a row the image runs to the patient's left, down
      // a column to the feet.
      Put(ds, 0x0020, 0x0020, gdcm::VR::CS, "L\\F");
      // The four edges are stored in the order left, right, upper, lower.
      if (s.bShutter) {
        Put(ds, 0x0018, 0x1600, gdcm::VR::CS, "RECTANGULAR");
        Put(ds, 0x0018, 0x1602, gdcm::VR::IS, std::to_string(s.anShutter[0]));
        Put(ds, 0x0018, 0x1604, gdcm::VR::IS, std::to_string(s.anShutter[1]));
        Put(ds, 0x0018, 0x1606, gdcm::VR::IS, std::to_string(s.anShutter[2]));
        Put(ds, 0x0018, 0x1608, gdcm::VR::IS, std::to_string(s.anShutter[3]));
      }
      // Overlays use even group numbers from 0x6000 up, so two planes need two groups. The first
      // carries its own bits and the second points into the pixels, which gives a reader both
      // forms in one file.
      if (s.bOverlays) {
        PutOverlay(ds, s, 0x6000, false);
        PutOverlay(ds, s, 0x6002, true);
      }
      break;
    case SdKind::UsCine:
      // The time between frames in milliseconds; the rate below is in frames per second.
      Put(ds, 0x0018, 0x1063, gdcm::VR::DS, Num(s.dFrameTime));
      Put(ds, 0x0018, 0x0040, gdcm::VR::IS, std::to_string(s.nCineRate));
      break;
    case SdKind::UsStill: break;
  }
}

}  // namespace

void SdPrepareDicomEncoding() {
  // Rescale goes only where the image's storage class has it (CT).
  gdcm::ImageHelper::SetForceRescaleInterceptSlope(false);
  gdcm::FileMetaInformation::SetSourceApplicationEntityTitle("SAMPLEDISC");
  // GDCM's notes go to the terminal; the writer reports its own failures.
  gdcm::Trace::WarningOff();
  gdcm::Trace::DebugOff();
}

// Sets sBytes on success and sError on failure, leaving the other string untouched, so a caller
// has to go by the returned value.
bool SdEncodeDicom(const SdDisc& disc, const SdStudy& study, const SdSeries& series, const SdImage& image,
                   std::string& sBytes, std::string& sError) {
  const std::vector<uint8_t> pixels = SdRenderImage(series, image);

  // The writer and the converter hold images by reference count.
  gdcm::SmartPointer<gdcm::Image> pRaw = new gdcm::Image;
  gdcm::Image& raw = *pRaw;
  // Frames form a third dimension, which is set further down under the same condition; a single
  // image stays flat.
  raw.SetNumberOfDimensions(series.nFrames > 1 ? 3 : 2);
  raw.SetDimension(0, static_cast<unsigned>(series.nColumns));
  raw.SetDimension(1, static_cast<unsigned>(series.nRows));
  if (series.nFrames > 1) raw.SetDimension(2, static_cast<unsigned>(series.nFrames));
  // The fourth argument is the high bit. Samples sit at the low end of their word, so 12 stored
  // bits have high bit 11.
  raw.SetPixelFormat(gdcm::PixelFormat(
      static_cast<unsigned short>(series.nSamples), static_cast<unsigned short>(series.nBitsAllocated),
      static_cast<unsigned short>(series.nBitsStored), static_cast<unsigned short>(series.nBitsStored - 1),
      static_cast<unsigned short>(series.nPixelRepresentation)));
  raw.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::GetPIType(series.sPhotometric.c_str()));
  // Colour samples are interleaved pixel by pixel, not kept as separate planes.
  raw.SetPlanarConfiguration(0);
  // Names the form the rendered bytes are in now, not the one wanted; the converter starts from
  // this.
  raw.SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  // GDCM counts spacing along x first, so the column spacing comes before the row spacing, the
  // reverse of the DICOM element's order. A row spacing of zero means the image is not calibrated.
  if (series.dRowSpacing > 0) {
    raw.SetSpacing(0, series.dColumnSpacing);
    raw.SetSpacing(1, series.dRowSpacing);
    if (series.dThickness > 0) raw.SetSpacing(2, series.dThickness);
  }
  if (series.bHasPlane) {
    for (unsigned k = 0; k < 3; ++k) raw.SetOrigin(k, image.adPosition[k]);
    raw.SetDirectionCosines(series.adOrientation);
  }
  if (series.bRescale) {
    raw.SetIntercept(series.dIntercept);
    raw.SetSlope(series.dSlope);
  }
  gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
  // Samples of 16 bits are stored as words and others as bytes.
  pixelData.SetVR(series.nBitsAllocated == 16 ? gdcm::VR::OW : gdcm::VR::OB);
  pixelData.SetByteValue(reinterpret_cast<const char*>(pixels.data()), static_cast<uint32_t>(pixels.size()));
  raw.SetDataElement(pixelData);

  gdcm::ImageWriter writer;
  // A reference into the writer's own file, so the elements put here are written out with the
  // image at the end.
  gdcm::DataSet& ds = writer.GetFile().GetDataSet();
  PutIdentity(ds, disc, study, series, image);
  PutModality(ds, study, series, image);

  const gdcm::TransferSyntax::TSType eTarget = GdcmSyntax(series.eSyntax);
  gdcm::ImageChangeTransferSyntax change;
  // Declared outside the branches because the converter is given its address and uses it later, in
  // Change.
  gdcm::JPEGCodec lossy;
  // The raw image already has this syntax and needs no conversion. Implicit little endian does go
  // through the converter, though it compresses nothing.
  if (eTarget != gdcm::TransferSyntax::ExplicitVRLittleEndian) {
    change.SetTransferSyntax(eTarget);
    change.SetInput(raw);
    if (SdSyntaxIsLossy(series.eSyntax)) {
      // The codec has to be told to lose data. For lossless targets none is set, and GDCM picks
      // its own.
      lossy.SetLossless(false);
      lossy.SetQuality(series.eSyntax == SdSyntax::JpegBaseline ? 92 : 95);
      change.SetUserCodec(&lossy);
    }
    if (!change.Change()) {
      sError = std::string("GDCM cannot encode ") + image.sFileName + " in " + SdSyntaxUid(series.eSyntax);
      return false;
    }
  }
  const gdcm::Image& encoded = eTarget == gdcm::TransferSyntax::ExplicitVRLittleEndian ? raw : change.GetOutput();
  // Lossy files have to say so. The ratio compares the rendered bytes with the sum of the
  // compressed fragments: 524288 against 65536 gives "8.00". Without fragments it stays 1.0, which
  // also avoids a division by zero.
  if (SdSyntaxIsLossy(series.eSyntax)) {
    size_t nEncoded = 0;
    const gdcm::SequenceOfFragments* pFragments = encoded.GetDataElement().GetSequenceOfFragments();
    if (pFragments) nEncoded = pFragments->ComputeByteLength();
    const double dRatio = nEncoded ? static_cast<double>(pixels.size()) / static_cast<double>(nEncoded) : 1.0;
    char szRatio[32];
    std::snprintf(szRatio, sizeof szRatio, "%.2f", dRatio);
    // 01 marks the image as having been compressed with loss, a mark that should stay even if it
    // is later unpacked. The method named below is JPEG.
    Put(ds, 0x0028, 0x2110, gdcm::VR::CS, "01");
    Put(ds, 0x0028, 0x2112, gdcm::VR::DS, szRatio);
    Put(ds, 0x0028, 0x2114, gdcm::VR::CS, "ISO_10918_1");
  }
  // Comes after the conversion because the image brings its transfer syntax along, and the writer
  // uses that for the file.
  writer.SetImage(encoded);
  std::ostringstream stream;
  writer.SetStream(stream);
  if (!writer.Write()) {
    sError = "GDCM cannot write " + image.sFileName;
    return false;
  }
  sBytes = stream.str();
  return true;
}

}  // namespace sampledisc
