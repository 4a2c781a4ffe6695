/*
 * Computes the pixel bytes of an image from formulas. SdRenderImage sizes the buffer and picks a
 * renderer by the kind of series. CT and MR images go through RenderPlane, which turns each pixel
 * into a patient position and asks SdBodyHu or SdHeadSignal for the tissue there; CR and US are
 * drawn in flat coordinates of their own. Noise is looked up by seed and index through SdUniform
 * instead of being drawn from a generator with state. Nothing mutable is shared, so images can be
 * rendered on several threads in any order with the same result.
 */
#include "SdPhantoms.h"

#include <algorithm>
#include <cmath>

namespace sampledisc {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Squared distance from the centre in units of the half-axes: below 1 is inside, 1 is the edge.
// With a = 10, a point 5 mm off along x gives 0.25, so thresholds such as 0.7 lie at the square
// root of that share of the radius.
double Ell2(double x, double y, double cx, double cy, double a, double b) {
  const double u = (x - cx) / a, v = (y - cy) / b;
  return u * u + v * v;
}

double Ell3(double x, double y, double z, double cx, double cy, double cz, double a, double b, double c) {
  const double u = (x - cx) / a, v = (y - cy) / b, w = (z - cz) / c;
  return u * u + v * v + w * w;
}

// Roughly normal noise of unit spread from four uniform values.
double Gauss(uint64_t nSeed, uint64_t nIndex) {
  // Four uniform values sum to a mean of 2 and a variance of 4/12, so subtracting 2 and scaling by
  // the root of 3 gives mean 0 and variance 1. Results stay within about 3.46 either way. Each
  // index uses its own four draws, so neighbouring indices share none.
  double s = 0;
  for (uint64_t k = 0; k < 4; ++k) s += SdUniform(nSeed, nIndex * 4 + k);
  return (s - 2.0) * std::sqrt(3.0);
}

int Clamp(double v, int nLow, int nHigh) {
  // Rounds to the nearest integer, halves away from zero, and limits the value before narrowing it
  // to int.
  return static_cast<int>(std::clamp(std::lround(v), static_cast<long>(nLow), static_cast<long>(nHigh)));
}

void Put16(std::vector<uint8_t>& out, size_t nIndex, int nValue) {
  // The low byte goes first whatever the host's byte order: -2000 is 0xF830 and is stored as 30
  // F8. The buffer must hold two bytes per sample.
  const auto u = static_cast<uint16_t>(static_cast<int16_t>(nValue));
  out[2 * nIndex] = static_cast<uint8_t>(u & 0xff);
  out[2 * nIndex + 1] = static_cast<uint8_t>(u >> 8);
}

// The patient position of pixel (row, column) of a planar image.
void PixelPlace(const SdSeries& s, const SdImage& im, int r, int c, double p[3]) {
  // adPosition is the centre of the first pixel. The first three cosines point the way columns
  // increase, the last three the way rows increase. With 512 columns over 350 mm, column 0 lies at
  // x = -174.66 and column 511 at 174.66.
  for (int k = 0; k < 3; ++k)
    p[k] = im.adPosition[k] + c * s.dColumnSpacing * s.adOrientation[k] + r * s.dRowSpacing * s.adOrientation[3 + k];
}

// Tissue of the head: proton density, T1 and T2 (ms).
struct Tissue {
  double pd, t1, t2;
};
// Air has no protons and so gives no signal, but its times must not be zero because SdHeadSignal
// divides by them.
constexpr Tissue kAir{0, 1000, 1}, kFat{0.9, 260, 80}, kBone{0.05, 400, 5}, kCsf{1.0, 4000, 2000},
    kGray{0.85, 1350, 110}, kWhite{0.7, 780, 80}, kMuscle{0.8, 900, 50}, kVitreous{1.0, 4000, 1500};

// The first match wins, so the order of the tests is the priority of the tissues. The front of the
// head is at negative y and the top at positive z.
Tissue HeadTissue(double x, double y, double z) {
  // Eyes in orbital fat, in front of the brain.
  for (double sx : {-32.0, 32.0}) {
    // Tested before the fat around it, which would otherwise cover the eye.
    const double e = Ell3(x, y, z, sx, -74, -22, 12, 12, 12);
    if (e <= 1) return kVitreous;
    if (Ell3(x, y, z, sx, -68, -22, 18, 17, 16) <= 1) return kFat;
  }
  // Neck below the skull.
  if (z < -85) return Ell2(x, y, 0, 15, 55, 50) <= 1 ? (Ell2(x, y, 0, 25, 10, 10) <= 1 ? kWhite : kMuscle) : kAir;
  // Share of the way from the centre to the skin, so the shells follow the shape of the head.
  // Along x, where the half-axis is 78 mm, bone lies between about 67.9 and 73.3 mm.
  const double rho = std::sqrt(Ell3(x, y, z, 0, 0, 10, 78, 98, 105));
  if (rho > 1) return kAir;
  if (rho > 0.94) return kFat;
  if (rho > 0.87) return kBone;
  if (rho > 0.845) return kCsf;
  // Cerebellum and brain stem in the back of the lower head.
  if (Ell3(x, y, z, 0, 48, -45, 52, 34, 24) <= 1) return std::sin(z * 0.9) > 0.7 ? kWhite : kGray;
  if (z < -20 && Ell2(x, y, 0, 18, 13, 13) <= 1) return kWhite;
  // Below this height, whatever the cerebellum and brain stem did not claim is muscle; the tests
  // further down see only the upper part.
  if (z < -50) return kMuscle;
  // Ventricles.
  for (double sx : {-9.0, 9.0})
    if (Ell3(x, y, z, sx, -2, 18, 7, 28, 13) <= 1) return kCsf;
  if (rho > 0.76) {
    // Cortex with sulci.
    const double a = std::atan2(y, x), b = std::atan2(z - 10, std::hypot(x, y));
    // The pattern depends on direction alone, so the grooves run straight inward through the
    // shell.
    return std::sin(a * 17) * std::sin(b * 11) > 0.82 ? kCsf : kGray;
  }
  // Deep grey nuclei.
  for (double sx : {-22.0, 22.0})
    if (Ell3(x, y, z, sx, 0, 10, 9, 14, 10) <= 1) return kGray;
  return kWhite;
}

// Attenuation of the chest radiograph at (X, Y) mm: X across from the
// middle, Y down from the top.
double ChestAttenuation(double X, double Y) {
  const double ax = std::fabs(X);
  // Half the width of the outline: 55 mm at the neck, widening by 2.2 mm per mm from Y = 60 to 165
  // mm at Y = 110, where the three pieces meet without a step.
  double w = Y < 60 ? 55 : Y < 110 ? 55 + (Y - 60) * 2.2 : 165;
  if (ax > w) return 0;
  double a = 0.45;
  if (Y > 300) a += 0.1;
  for (double sx : {-75.0, 75.0}) {
    const double e = Ell2(X, Y, sx, 200, 62, 130);
    // Lower edge of the lung. Y grows downward, so the dome is highest at 270 mm in the middle of
    // the lung (ax = 75) and falls to 300 mm at 62 mm to either side.
    const double dome = 300 - 30 * (1 - std::min(1.0, (ax - 75) * (ax - 75) / (62 * 62)));
    // The middle of a lung loses 0.3, leaving 0.15 of the base 0.45; its edge loses 0.18, leaving
    // 0.27.
    if (e <= 1 && Y < dome) a -= 0.3 * (1 - 0.4 * e);
  }
  if (Ell2(X, Y, 25, 262, 70, 58) <= 1) a += 0.25;
  if (ax < 30 && Y > 80 && Y < 300) a += 0.12;
  // Blocks 24 mm high with gaps of 4 mm, repeated every 28 mm.
  if (ax < 18 && std::fmod(Y, 28.0) > 4) a += 0.2;
  for (int k = 0; k < 10; ++k) {
    // Ribs start 22 mm apart and droop outward: 100 mm from the middle a rib lies 25 mm lower.
    const double yr = 95 + 22 * k + 0.0025 * ax * ax;
    if (ax > 20 && ax < 160 && std::fabs(Y - yr) < 4) a += 0.12;
  }
  if (ax > 10 && ax < 120 && std::fabs(Y - (85 + 0.15 * ax)) < 6) a += 0.15;
  return std::clamp(a, 0.0, 1.0);
}

// Echo strength of the liver sector at (X, Y), in units of the sector's
// depth, at frame f.
double SectorEcho(double X, double Y, int f) {
  // One breath takes 60 frames and the vessel below pulses every 30, so a 60-frame cine ends where
  // it starts.
  const double breath = 0.02 * std::sin(2 * kPi * f / 60.0);
  const double yb = Y - breath;
  // Uses Y and not yb, so the bright band at the probe does not move with the breath.
  if (Y < 0.08) return 0.9;
  const double dDiaphragm = 0.74 + 0.08 * X * X;
  if (std::fabs(yb - dDiaphragm) < 0.015) return 1.0;
  if (yb > dDiaphragm) return 0.12;
  const double dVessel = 0.07 * (1 + 0.15 * std::sin(2 * kPi * f / 30.0));
  if (Ell2(X, yb, 0.12, 0.45, dVessel, dVessel) <= 1) return 0.02;
  if (Ell2(X, yb, -0.2, 0.55, 0.06, 0.06) <= 1) return 0.0;
  double e = 0.45;
  if (std::fabs(X + 0.2) < 0.05 && yb > 0.6) e *= 1.4;  // enhancement behind the cyst
  return e;
}

// Fills a 16-bit planar image: value(i, p) gives the sample of pixel i at
// patient position p.
template <class Value>
void RenderPlane(const SdSeries& s, const SdImage& im, std::vector<uint8_t>& out, Value value) {
  for (int r = 0; r < s.nRows; ++r)
    for (int c = 0; c < s.nColumns; ++c) {
      // The index in the image, which the callers also use to pick the pixel's noise.
      const size_t i = static_cast<size_t>(r) * s.nColumns + c;
      double p[3];
      PixelPlace(s, im, r, c, p);
      Put16(out, i, value(i, p));
    }
}

void RenderCt(const SdSeries& s, const SdImage& im, std::vector<uint8_t>& out) {
  const double dRecon = 175.0;
  const bool bSigned = s.nPixelRepresentation == 1;
  const int nMax = (1 << s.nBitsStored) - 1;
  RenderPlane(s, im, out, [&](size_t i, const double p[3]) {
    // Pixels outside the 175 mm circle carry a fixed padding value without noise: -2000 for signed
    // samples, 0 for unsigned ones. Reformats skip this test and show plain air there.
    if (s.eKind == SdKind::CtAxial && p[0] * p[0] + p[1] * p[1] > dRecon * dRecon) return bSigned ? -2000 : 0;
    const double hu = SdBodyHu(p[0], p[1], p[2]) + s.dNoise * Gauss(im.nSeed, i);
    // The offset of 1024 is undone by the intercept of -1024 in the plan: 40 HU is stored as 1064.
    // For 12 bits nMax is 4095, or 3071 HU.
    return bSigned ? Clamp(hu + 1024, -2000, 30000) : Clamp(hu + 1024, 0, nMax);
  });
}

void RenderScout(const SdSeries& s, const SdImage& im, std::vector<uint8_t>& out) {
  const int nMax = (1 << s.nBitsStored) - 1;
  RenderPlane(s, im, out, [&](size_t i, const double p[3]) {
    double sum = 0;
    // Adds up 40 samples, 7.5 mm apart, from front to back over 300 mm. Air at -1000 HU adds
    // nothing and water adds its thickness, so 240 mm of water gives 200 + 2400 = 2600. The y of
    // the pixel's own position is not used.
    for (int k = 0; k < 40; ++k) sum += (SdBodyHu(p[0], -146.25 + 7.5 * k, p[2]) + 1000) / 1000 * 7.5;
    return Clamp(200 + sum * 10 + s.dNoise * Gauss(im.nSeed, i), 0, nMax);
  });
}

void RenderMr(const SdSeries& s, const SdImage& im, std::vector<uint8_t>& out) {
  double dTR, dTE;
  SdMrTiming(s, im, dTR, dTE);
  const int nMax = (1 << s.nBitsStored) - 1;
  RenderPlane(s, im, out, [&](size_t i, const double p[3]) {
    const double v = SdHeadSignal(p[0], p[1], p[2], dTR, dTE) * 4000;
    // Two independent noise channels; even and odd indices keep their draws apart. Taking the
    // magnitude keeps the result from going negative and leaves a faint noise floor in air.
    const double n1 = s.dNoise * Gauss(im.nSeed, 2 * i), n2 = s.dNoise * Gauss(im.nSeed, 2 * i + 1);
    return Clamp(std::hypot(v + n1, n2), 0, nMax);
  });
}

void RenderCr(const SdSeries& s, const SdImage& im, std::vector<uint8_t>& out) {
  const int nMax = (1 << s.nBitsStored) - 1;
  for (int r = 0; r < s.nRows; ++r)
    for (int c = 0; c < s.nColumns; ++c) {
      const size_t i = static_cast<size_t>(r) * s.nColumns + c;
      const double X = (c + 0.5) * s.dColumnSpacing - s.nColumns * s.dColumnSpacing / 2;
      const double Y = (r + 0.5) * s.dRowSpacing;
      // More attenuation gives a lower value: about 3767 for none and 287 for full, before noise.
      // The plan marks these images MONOCHROME1, where low values show bright.
      int v = Clamp(4095 * (0.92 - 0.85 * ChestAttenuation(X, Y)) + s.dNoise * Gauss(im.nSeed, i), 0, nMax);
      // Set after clamping, which would otherwise cut it off. Bit 14 lies above the 12 stored
      // bits, so the grey value is untouched.
      if (SdChestOverlay(s, 0x6002, r, c)) v |= 1 << 14;
      Put16(out, i, v);
    }
}

void RenderUs(const SdSeries& s, const SdImage& im, std::vector<uint8_t>& out) {
  const double R = s.nRows, C = s.nColumns;
  // The tip of the sector sits 6% down from the top, and its reach of 86% ends at 92% of the
  // height.
  const double ax = C / 2, ay = 0.06 * R, dDepth = 0.86 * R;
  const size_t nFrame = static_cast<size_t>(s.nRows) * s.nColumns * 3;
  for (int f = 0; f < s.nFrames; ++f) {
    // Stills are taken from moments 15 frames apart: instances 1 to 4 show phases 0, 15, 30 and
    // 45.
    const int nPhase = s.eKind == SdKind::UsStill ? (im.nInstance - 1) * 15 : f;
    for (int r = 0; r < s.nRows; ++r)
      for (int c = 0; c < s.nColumns; ++c) {
        const size_t i = static_cast<size_t>(r) * s.nColumns + c;
        uint8_t* px = &out[f * nFrame + 3 * i];
        const double dx = c - ax, dy = r - ay;
        const double rr = std::hypot(dx, dy) / dDepth, ang = std::atan2(dx, dy);
        int g = 0;
        if (rr <= 1 && rr >= 0.03 && std::fabs(ang) < 0.66) {
          const double echo = SectorEcho(dx / dDepth, dy / dDepth, nPhase);
          // The frame number enters the seed, so the speckle changes from frame to frame. The
          // lower bound keeps the logarithm finite when the draw is 0.
          const double u = std::max(SdUniform(im.nSeed ^ (0x51ull * (f + 1)), i), 1e-9);
          // Rayleigh-distributed, as speckle is; the factor 0.8 brings its mean close to 1.
          const double speckle = std::sqrt(-2 * std::log(u)) * 0.8;
          g = Clamp(255 * echo * speckle * (0.9 + 0.3 * rr), 0, 255);
        }
        px[0] = px[1] = px[2] = static_cast<uint8_t>(g);
        // Depth marks in yellow at the right, the heart trace in green below.
        if (c >= s.nColumns - 4 && c < s.nColumns - 1 && r % std::max(1, s.nRows / 10) < std::max(1, s.nRows / 60))
          px[0] = 230, px[1] = 210, px[2] = 40;
        // Peaks a third of the width apart rise from 95% to 92% of the height and move 4 columns
        // to the left per phase.
        const double trace = R * (0.95 - 0.03 * std::exp(-std::pow(std::fmod(c + 4.0 * nPhase, C / 3) - 20, 2) / 8));
        if (std::fabs(r - trace) < std::max(1.0, R / 240)) px[0] = 40, px[1] = 220, px[2] = 60;
      }
  }
}

}  // namespace

// Works the other way round from HeadTissue: later assignments overwrite earlier ones, so moving a
// block changes which organ shows where two overlap. Positions outside the body outline return at
// once as air.
double SdBodyHu(double x, double y, double z) {
  const double body = Ell2(x, y, 0, 10, 165, 120);
  if (body > 1) return -1000;
  double hu = Ell2(x, y, 0, 10, 150, 105) > 1 ? -100 : 40;
  // Pelvic bones and bladder at the bottom, bowel above them.
  for (double sx : {-85.0, 85.0}) {
    const double e = Ell3(x, y, z, sx, 40, -125, 28, 42, 40);
    // The outer layer is dense bone and the core is softer.
    if (e <= 1) hu = e > 0.6 ? 900 : 300;
  }
  if (z < -40 && z > -130 && y < 25 && Ell2(x, y, 0, -20, 110, 70) <= 1)
    hu = std::sin(x * 0.08 + z * 0.05) * std::cos(y * 0.09) > 0.85 ? -900 : 20;
  if (Ell3(x, y, z, 0, -10, -135, 38, 35, 30) <= 1) hu = 5;
  // Liver, spleen and kidneys.
  if (Ell3(x, y, z, -55, 0, -20, 75, 70, 55) <= 1) hu = 60;
  if (Ell3(x, y, z, 85, 40, -10, 30, 35, 40) <= 1) hu = 50;
  for (double sx : {-62.0, 62.0}) {
    const double e = Ell3(x, y, z, sx, 60, -60, 22, 28, 45);
    if (e <= 1) hu = e > 0.45 ? 160 : 90;
  }
  // Lungs above their domes, the heart between them, ribs around them.
  if (z > -10) {
    for (double sx : {-78.0, 78.0}) {
      const double e = Ell2(x, y, sx, 5, 58, 78);
      // The lung's floor arches from z = -10 at its edge to 15 in the middle, and its top from 95
      // to 140.
      if (e <= 1 && z > -10 + 25 * (1 - e) && z < 140 - 45 * e) {
        hu = -850;
        if (std::sin(x * 0.15) * std::sin(y * 0.13) * std::sin(z * 0.11) > 0.9) hu = -60;  // vessels
      }
    }
    // Comes after the lungs so that the heart covers the parts it overlaps. The rim is muscle and
    // the inside is brighter.
    const double h = Ell3(x, y, z, 25, -20, 30, 55, 45, 40);
    if (h <= 1) hu = h > 0.5 ? 45 : 180;
  }
  if (z > -40 && z < 140 && body > 0.72 && body < 0.8) {
    const double a = std::atan2(y - 10, x);
    // Bands 8 mm high every 24 mm, shifted by up to 20 mm with the angle around the body so that
    // the ribs slant. Adding 1000 keeps the argument of fmod positive for negative z.
    if (std::fmod(z + 1000 + 20 * std::fabs(a) / kPi, 24.0) < 8) hu = 700;
  }
  // Spine, canal and vessels along the whole length.
  const double v = Ell2(x, y, 0, 70, 18, 16);
  // Each 30 mm of spine has a 5 mm disc of 80 HU; the rest is a hard shell around softer bone.
  if (v <= 1) hu = std::fmod(z + 1000, 30.0) < 5 ? 80 : v > 0.7 ? 900 : 300;
  if (Ell2(x, y, 0, 95, 8, 8) <= 1) hu = 15;
  else if (Ell2(x, y, 0, 106, 14, 6) <= 1) hu = 600;
  if (Ell2(x, y, 15, 45, 12, 12) <= 1 && z > -130) hu = 180;
  if (Ell2(x, y, -22, 45, 11, 11) <= 1 && z < 40) hu = 140;
  return hu;
}

double SdHeadSignal(double x, double y, double z, double dTR, double dTE) {
  const Tissue t = HeadTissue(x, y, z);
  // Spin-echo equation: recovery over the repetition time, then decay over the echo time. At 500
  // and 12 ms white matter gives about 0.285 and fluid 0.117, stored as roughly 1140 and 467, so
  // fluid looks dark; long times reverse this.
  return t.pd * (1 - std::exp(-dTR / t.t1)) * std::exp(-dTE / t.t2);
}

void SdMrTiming(const SdSeries& series, const SdImage& image, double& dTR, double& dTE) {
  if (series.eKind == SdKind::MrAxial) {
    dTR = 3000;
    // Any echo number other than 2 gets the short echo time.
    dTE = image.nEcho == 2 ? 100 : 20;
  } else {
    dTR = 500;
    dTE = 12;
  }
}

bool SdChestOverlay(const SdSeries& s, int nGroup, int nRow, int nColumn) {
  if (!s.bOverlays) return false;
  const double X = (nColumn + 0.5) * s.dColumnSpacing - s.nColumns * s.dColumnSpacing / 2;
  const double Y = (nRow + 0.5) * s.dRowSpacing;
  const double t = std::max(1.0, s.dRowSpacing) * 1.5;
  if (nGroup == 0x6000) {  // a frame around the heart
    const bool bInX = X > -60 && X<110, bInY = Y> 190 && Y < 330;
    return (bInY && (std::fabs(X + 60) < t || std::fabs(X - 110) < t)) ||
           (bInX && (std::fabs(Y - 190) < t || std::fabs(Y - 330) < t));
  }
  if (nGroup == 0x6002)  // a ring around the right lung's apex
    return std::fabs(std::hypot(X + 75, Y - 120) - 35) < t;
  return false;
}

std::vector<uint8_t> SdRenderImage(const SdSeries& series, const SdImage& image) {
  // The first factor is widened to size_t so that the product is not computed in int. A full cine
  // needs 480 x 640 x 3 x 60 = 55,296,000 bytes. The renderers index the buffer without checks and
  // rely on this size.
  std::vector<uint8_t> out(static_cast<size_t>(series.nRows) * series.nColumns * series.nSamples *
                           (series.nBitsAllocated / 8) * series.nFrames);
  switch (series.eKind) {
    case SdKind::CtAxial:
    case SdKind::CtCoronal: RenderCt(series, image, out); break;
    case SdKind::CtScout: RenderScout(series, image, out); break;
    case SdKind::MrAxial:
    case SdKind::MrSagittal: RenderMr(series, image, out); break;
    case SdKind::CrChest: RenderCr(series, image, out); break;
    case SdKind::UsCine:
    case SdKind::UsStill: RenderUs(series, image, out); break;
  }
  return out;
}

}  // namespace sampledisc
