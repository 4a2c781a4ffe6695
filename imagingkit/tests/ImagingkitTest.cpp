// The kit's requests driven directly: the block's checks, the header query,
// the defer responses (output full, input ended early, done, error), a
// terminate asked from inside the defer function, and JPEG streams that
// GDCM's decoder aborts or hangs on.
#include "Pegasus.h"

#include <JpegMarkers.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kW = 40, kH = 24;

std::vector<uint8_t> Gray16() {
  std::vector<uint8_t> v;
  for (int i = 0; i < kW * kH; ++i) {
    const uint16_t s = uint16_t((i * 37) % 4096);
    v.push_back(uint8_t(s));
    v.push_back(uint8_t(s >> 8));
  }
  return v;
}

// A block with its defer function's record of responses.
struct CBlock {
  PIC_PARM p{};
  std::vector<RESPONSE> responses;
  RESPONSE (*onNeedSpace)(CBlock&) = nullptr;
  std::vector<uint8_t> out;  // the output queue's bytes, grown on demand
  std::vector<std::string> messages;
  void (*onResponse)(CBlock&, RESPONSE) = nullptr;
  RESPONSE terminateOn = -1;  // the response the defer function ends the request on
  bool giveUpOnTerminate = false;
  int terminated = 0;

  CBlock(int32_t op, std::vector<uint8_t>& input, size_t outSize) {
    p.ParmSize = int32_t(sizeof(PIC_PARM));
    p.ParmVer = PIC_PARM_VERSION;
    p.Op = op;
    p.App = this;
    p.DeferFn = &Defer;
    p.MessageFn = [](PIC_PARM* p, const char* text) { static_cast<CBlock*>(p->App)->messages.push_back(text); };
    p.Get.Start = p.Get.Front = input.data();
    p.Get.Rear = p.Get.End = input.data() + input.size();
    p.Get.QFlags = Q_ALLDATA;
    out.resize(outSize);
    p.Put.Start = p.Put.Front = p.Put.Rear = out.data();
    p.Put.End = out.data() + out.size();
  }
  ~CBlock() { Pegasus(&p, REQ_TERM); }

  static RESPONSE Defer(PIC_PARM* p, RESPONSE response) {
    auto* self = static_cast<CBlock*>(p->App);
    self->responses.push_back(response);
    if (self->onResponse) self->onResponse(*self, response);
    if (response == self->terminateOn) {
      EXPECT_EQ(Pegasus(p, REQ_TERM), RES_DONE);
      ++self->terminated;
      if (self->giveUpOnTerminate) {
        p->Status = ERR_OUT_OF_SPACE;
        return 1;
      }
    }
    if (response == RES_PUT_NEED_SPACE) {
      if (self->onNeedSpace) return self->onNeedSpace(*self);
      self->out.resize(self->out.size() * 3 / 2 + 1);
      p->Put.Start = p->Put.Front = p->Put.Rear = self->out.data();
      p->Put.End = self->out.data() + self->out.size();
    }
    return 0;
  }
  std::vector<uint8_t> Written() const { return std::vector<uint8_t>(p.Put.Front, p.Put.Rear); }
};

void GrayRegion(PIC_PARM& p, int bits) {
  p.u.Region = REGION{'R', RF_TopDown, 0, PT_GRAY, bits, kW, kH, kW * (bits > 8 ? 2 : 1), 0};
}

std::vector<uint8_t> LosslessStream() {
  std::vector<uint8_t> input = Gray16();
  CBlock b(OP_LOSSLESS_JPEG_PACK, input, 64);
  GrayRegion(b.p, 12);
  EXPECT_EQ(Pegasus(&b.p, REQ_INIT), RES_DONE);
  EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_DONE);
  return b.Written();
}

TEST(ImagingkitRequests, BlockOfAnotherSizeOrVersionIsRefused) {
  std::vector<uint8_t> input = Gray16();
  for (int which = 0; which < 2; ++which) {
    CBlock b(OP_LOSSLESS_JPEG_PACK, input, 64);
    if (which == 0) b.p.ParmSize -= 8;
    else b.p.ParmVer = 19;
    EXPECT_EQ(PegasusQuery(&b.p), 0);
    EXPECT_EQ(b.p.Status, ERR_BAD_VERSION);
    EXPECT_EQ(Pegasus(&b.p, REQ_INIT), RES_ERR);
    EXPECT_EQ(b.p.KitState, nullptr);
  }
  // execute before initialise, and an unknown operation
  CBlock b(OP_LOSSLESS_JPEG_PACK, input, 64);
  EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_ERR);
  EXPECT_EQ(b.p.Status, ERR_BAD_REQUEST);
  b.p.Op = 12345;
  EXPECT_EQ(Pegasus(&b.p, REQ_INIT), RES_ERR);
  EXPECT_EQ(b.p.Status, ERR_BAD_OPCODE);
}

TEST(ImagingkitRequests, OutputFullAsksForSpaceThenDone) {
  std::vector<uint8_t> input = Gray16();
  CBlock b(OP_LOSSLESS_JPEG_PACK, input, 16);
  GrayRegion(b.p, 12);
  ASSERT_EQ(Pegasus(&b.p, REQ_INIT), RES_DONE);
  ASSERT_EQ(Pegasus(&b.p, REQ_EXEC), RES_DONE);
  ASSERT_GE(b.responses.size(), 2u);
  EXPECT_EQ(b.responses.front(), RES_PUT_NEED_SPACE);
  EXPECT_EQ(b.responses.back(), RES_DONE);
  const std::vector<uint8_t> stream = b.Written();
  EXPECT_EQ(stream, LosslessStream());

  // the query reads its header
  std::vector<uint8_t> packed = stream;
  CBlock q(0, packed, 0);
  ASSERT_NE(PegasusQuery(&q.p), 0);
  EXPECT_EQ(q.p.Head.biCompression, CODE_LJPG);
  EXPECT_EQ(q.p.Head.biWidth, kW);
  EXPECT_EQ(q.p.Head.biHeight, kH);
  EXPECT_EQ(q.p.Head.biBitCount, 12);
  EXPECT_TRUE(q.p.FlagsAck & QBIT_HEADER);
  std::vector<uint8_t> junk(64, 0x42);
  CBlock g(0, junk, 0);
  EXPECT_EQ(PegasusQuery(&g.p), 0);
  EXPECT_EQ(g.p.Status, ERR_BAD_DATA);
}

TEST(ImagingkitRequests, InputEndedEarly) {
  std::vector<uint8_t> input = Gray16();
  input.resize(input.size() - 3);
  CBlock b(OP_J2K_PACK, input, 4096);
  GrayRegion(b.p, 12);
  ASSERT_EQ(Pegasus(&b.p, REQ_INIT), RES_DONE);
  EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_ERR);
  EXPECT_EQ(b.p.Status, ERR_INPUT_ENDED);
  EXPECT_EQ(b.responses, (std::vector<RESPONSE>{RES_GET_NEED_DATA, RES_ERR}));
}

// The caller's defer function ends the request from inside it: while the
// output is full, on the error that ends a failed request and on the end of
// a finished one. The kit frees its state only once the request has
// returned, and a block that was ended takes no further execute.
TEST(ImagingkitRequests, TerminateFromInsideTheDeferFunction) {
  struct Case {
    RESPONSE terminateOn;
    size_t outSize;  // 16 fills up, 4096 holds the stream
    bool giveUp;     // the defer function answers nonzero after ending it
    RESPONSE result;
  };
  const Case cases[] = {
      {RES_PUT_NEED_SPACE, 16, true, RES_ERR},
      {RES_ERR, 16, false, RES_ERR},  // no more space: the request fails
      {RES_DONE, 4096, false, RES_DONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminateOn);
    std::vector<uint8_t> input = Gray16();
    CBlock b(OP_LOSSLESS_JPEG_PACK, input, c.outSize);
    GrayRegion(b.p, 12);
    b.terminateOn = c.terminateOn;
    b.giveUpOnTerminate = c.giveUp;
    if (c.terminateOn == RES_ERR) b.onNeedSpace = [](CBlock&) -> RESPONSE { return 1; };
    ASSERT_EQ(Pegasus(&b.p, REQ_INIT), RES_DONE);
    EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), c.result);
    EXPECT_EQ(b.terminated, 1);
    EXPECT_EQ(b.p.KitState, nullptr);
    EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_ERR);  // nothing left to execute
    EXPECT_EQ(b.p.Status, ERR_BAD_REQUEST);
  }
}

// A defer function that initialises the block again from inside a request
// would free the state the request is using: refused.
TEST(ImagingkitRequests, InitialiseFromInsideTheDeferFunctionIsRefused) {
  std::vector<uint8_t> input = Gray16();
  CBlock b(OP_LOSSLESS_JPEG_PACK, input, 4096);
  GrayRegion(b.p, 12);
  b.onResponse = [](CBlock& self, RESPONSE response) {
    if (response != RES_DONE) return;
    EXPECT_EQ(Pegasus(&self.p, REQ_INIT), RES_ERR);
    EXPECT_EQ(self.p.Status, ERR_BAD_REQUEST);
  };
  ASSERT_EQ(Pegasus(&b.p, REQ_INIT), RES_DONE);
  EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_DONE);
  EXPECT_EQ(b.Written(), LosslessStream());
}

// Headers the decoders warn about while reading them (an unknown colour
// transform, a JFIF header of another major version): GDCM's decoder takes
// such a warning for a fault of its own and aborts the process; and a
// segment it would skip past the end of the data. Refused before it sees
// them; the same stream without them expands.
TEST(ImagingkitRequests, StreamsGdcmAbortsOrHangsOnAreRefused) {
  const std::vector<uint8_t> one = LosslessStream();
  ASSERT_GE(one.size(), 4u);
  auto withSegment = [&](std::vector<uint8_t> segment) {
    std::vector<uint8_t> s(one.begin(), one.begin() + 2);
    s.insert(s.end(), segment.begin(), segment.end());
    s.insert(s.end(), one.begin() + 2, one.end());
    return s;
  };
  struct SCase {
    const char* name;
    std::vector<uint8_t> stream;
  } cases[] = {
      {"JFIF 2.0", withSegment({0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 2, 0, 0, 0, 1, 0, 1, 0, 0})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    imagingbase::SJpegFrame frame;
    EXPECT_FALSE(imagingbase::ReadJpegHeaders(c.stream.data(), c.stream.size(), frame));
    CBlock b(OP_LOSSLESS_JPEG_EXPAND, c.stream, size_t(kW) * kH * 2);
    GrayRegion(b.p, 12);
    ASSERT_EQ(Pegasus(&b.p, REQ_INIT), RES_DONE);
    EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_ERR);
    EXPECT_EQ(b.p.Status, ERR_BAD_DATA);
  }
  // colour with an Adobe marker of an unknown transform
  std::vector<uint8_t> rgb;
  for (int i = 0; i < kW * kH * 3; ++i) rgb.push_back(uint8_t(i * 5));
  CBlock pack(OP_LOSSLESS_JPEG_PACK, rgb, 1 << 16);
  pack.p.u.Region = REGION{'R', RF_TopDown, 0, PT_RGB, 24, kW, kH, 3 * kW, 0};
  ASSERT_EQ(Pegasus(&pack.p, REQ_INIT), RES_DONE);
  ASSERT_EQ(Pegasus(&pack.p, REQ_EXEC), RES_DONE);
  const std::vector<uint8_t> colour = pack.Written();
  // the encoder's own Adobe marker (transform 0 for RGB), its transform changed
  const auto adobe = std::search(colour.begin(), colour.end(), std::begin("Adobe"), std::end("Adobe") - 1);
  ASSERT_NE(adobe, colour.end());
  const size_t transformAt = size_t(adobe - colour.begin()) + 11;
  for (uint8_t transform : {uint8_t(1), uint8_t(3)}) {
    SCOPED_TRACE(int(transform));
    std::vector<uint8_t> s = colour;
    s[transformAt] = transform;
    imagingbase::SJpegFrame frame;
    EXPECT_EQ(imagingbase::ReadJpegHeaders(s.data(), s.size(), frame), transform != 3);
    CBlock b(OP_LOSSLESS_JPEG_EXPAND, s, size_t(kW) * kH * 3);
    b.p.u.Region = REGION{'R', 0, 0, PT_RGB, 24, kW, kH, 3 * kW, 0};
    ASSERT_EQ(Pegasus(&b.p, REQ_INIT), RES_DONE);
    if (transform == 3) {
      EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_ERR);
      EXPECT_EQ(b.p.Status, ERR_BAD_DATA);
    } else {
      EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_DONE);
    }
  }

  // a comment after the scan that runs past the end of the data: GDCM's
  // decoder would skip past the end of its input for ever (12-bit lossy)
  std::vector<uint8_t> input = Gray16();
  CBlock lossy(OP_LOSSY_JPEG_PACK, input, 1 << 16);
  GrayRegion(lossy.p, 12);
  lossy.p.u.LumFactor = lossy.p.u.ChromFactor = 32;
  ASSERT_EQ(Pegasus(&lossy.p, REQ_INIT), RES_DONE);
  ASSERT_EQ(Pegasus(&lossy.p, REQ_EXEC), RES_DONE);
  const std::vector<uint8_t> twelve = lossy.Written();
  EXPECT_TRUE(imagingbase::JpegSegmentsInside(twelve.data(), twelve.size()));
  const std::vector<uint8_t> comment = {0xFF, 0xFE, 0x00, 0x40};  // its length, then the end
  // also after fill bytes and a stuffed zero, which are scan data
  for (const std::vector<uint8_t>& before : {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x00}}) {
    SCOPED_TRACE(before.size());
    std::vector<uint8_t> cut(twelve.begin(), twelve.end() - 2);
    cut.insert(cut.end(), before.begin(), before.end());
    cut.insert(cut.end(), comment.begin(), comment.end());
    imagingbase::SJpegFrame frame;
    EXPECT_TRUE(imagingbase::ReadJpegHeaders(cut.data(), cut.size(), frame));
    ASSERT_FALSE(imagingbase::JpegSegmentsInside(cut.data(), cut.size()));
    CBlock b(OP_LOSSY_JPEG_EXPAND, cut, size_t(kW) * kH * 2);
    GrayRegion(b.p, 12);
    ASSERT_EQ(Pegasus(&b.p, REQ_INIT), RES_DONE);
    EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_ERR);
    EXPECT_EQ(b.p.Status, ERR_BAD_DATA);
  }

  // the stream alone expands to the samples
  std::vector<uint8_t> alone = one;
  CBlock e(OP_LOSSLESS_JPEG_EXPAND, alone, size_t(kW) * kH * 2);
  GrayRegion(e.p, 12);
  ASSERT_EQ(Pegasus(&e.p, REQ_INIT), RES_DONE);
  ASSERT_EQ(Pegasus(&e.p, REQ_EXEC), RES_DONE);
  EXPECT_EQ(e.Written(), Gray16());
}

// A lossless stream of fewer than 8 bits: GDCM's decoder ends the process
// when told of fewer bits stored than allocated in 8-bit samples. The
// encoder writes 8 bits; its differences are kept and the frame header told
// the smaller precision, whose first prediction is 2^(bits - 1) instead of
// 128, so samples packed 128 - 2^(bits - 1) above the wanted ones expand to
// those.
TEST(ImagingkitRequests, LosslessStreamsOfUnderEightBitsExpand) {
  for (int bits : {2, 7}) {
    SCOPED_TRACE(bits);
    std::vector<uint8_t> wanted, input;
    for (int i = 0; i < kW * kH; ++i) {
      wanted.push_back(uint8_t((i * 37) % (1 << bits)));
      input.push_back(uint8_t(wanted.back() + 128 - (1 << (bits - 1))));
    }
    CBlock pack(OP_LOSSLESS_JPEG_PACK, input, 1 << 16);
    GrayRegion(pack.p, 8);
    ASSERT_EQ(Pegasus(&pack.p, REQ_INIT), RES_DONE);
    ASSERT_EQ(Pegasus(&pack.p, REQ_EXEC), RES_DONE);
    std::vector<uint8_t> stream = pack.Written();
    const uint8_t sof[] = {0xFF, 0xC3};
    const auto at = std::search(stream.begin(), stream.end(), std::begin(sof), std::end(sof));
    ASSERT_NE(at, stream.end());
    ASSERT_EQ(at[4], 8);
    at[4] = uint8_t(bits);
    imagingbase::SJpegFrame frame;
    ASSERT_TRUE(imagingbase::ReadJpegHeaders(stream.data(), stream.size(), frame));
    ASSERT_EQ(frame.precision, bits);

    CBlock e(OP_LOSSLESS_JPEG_EXPAND, stream, size_t(kW) * kH);
    GrayRegion(e.p, 8);
    ASSERT_EQ(Pegasus(&e.p, REQ_INIT), RES_DONE);
    ASSERT_EQ(Pegasus(&e.p, REQ_EXEC), RES_DONE);
    EXPECT_EQ(e.Written(), wanted);
  }
}

// A frame header telling a large image over a few bytes of scan data: the
// decoders would take long making up the missing samples (seconds for a
// lossless one under the sanitizer). Refused before they see it.
TEST(ImagingkitRequests, StreamsTooShortForTheirImageAreRefused) {
  struct SCase {
    const char* name;
    int32_t packOp, expandOp, bits;
    uint8_t sof;
    uint16_t width, height;
  } cases[] = {
      {"lossless", OP_LOSSLESS_JPEG_PACK, OP_LOSSLESS_JPEG_EXPAND, 12, 0xC3, 1247, 63496},
      {"lossy 12-bit", OP_LOSSY_JPEG_PACK, OP_LOSSY_JPEG_EXPAND, 12, 0xC1, 8000, 8000},
      {"lossy 8-bit", OP_LOSSY_JPEG_PACK, OP_LOSSY_JPEG_EXPAND, 8, 0xC0, 16000, 16000},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> input = Gray16();
    if (c.bits == 8) input.resize(size_t(kW) * kH);
    CBlock pack(c.packOp, input, 1 << 16);
    GrayRegion(pack.p, c.bits);
    pack.p.u.LumFactor = pack.p.u.ChromFactor = 32;
    ASSERT_EQ(Pegasus(&pack.p, REQ_INIT), RES_DONE);
    ASSERT_EQ(Pegasus(&pack.p, REQ_EXEC), RES_DONE);
    std::vector<uint8_t> stream = pack.Written();
    const uint8_t sof[] = {0xFF, c.sof};
    const auto at = std::search(stream.begin(), stream.end(), std::begin(sof), std::end(sof));
    ASSERT_NE(at, stream.end());
    for (bool large : {false, true}) {
      SCOPED_TRACE(large);
      std::vector<uint8_t> s = stream;
      if (large) {
        const size_t i = size_t(at - stream.begin());
        s[i + 5] = uint8_t(c.height >> 8), s[i + 6] = uint8_t(c.height);
        s[i + 7] = uint8_t(c.width >> 8), s[i + 8] = uint8_t(c.width);
      }
      imagingbase::SJpegFrame frame;
      ASSERT_TRUE(imagingbase::ReadJpegHeaders(s.data(), s.size(), frame));
      ASSERT_EQ(frame.width, large ? c.width : kW);
      CBlock e(c.expandOp, s, size_t(kW) * kH * (c.bits > 8 ? 2 : 1));
      GrayRegion(e.p, c.bits);
      ASSERT_EQ(Pegasus(&e.p, REQ_INIT), RES_DONE);
      if (large) {
        EXPECT_EQ(Pegasus(&e.p, REQ_EXEC), RES_ERR);
        EXPECT_EQ(e.p.Status, ERR_BAD_DATA);
        // refused by the check, not by a decoder that ran through it
        EXPECT_EQ(e.messages, std::vector<std::string>{"kit: JPEG stream shorter than its image"});
      } else {
        EXPECT_EQ(Pegasus(&e.p, REQ_EXEC), RES_DONE);
      }
    }
  }
}

// A JPEG 2000 header naming a tile grid no stream of that size can hold
// (OpenJPEG allocates for every tile while it reads the header: seconds and
// hundreds of megabytes for a grid of tens of thousands) or an image wider than the
// kit takes, or SIZ not right after SOC: refused before the decoder reads
// it, in a raw code stream and in a JP2 file's code stream box.
TEST(ImagingkitRequests, JpegTwoThousandGridsTooLargeForTheirStreamAreRefused) {
  std::vector<uint8_t> input = Gray16();
  CBlock pack(OP_J2K_PACK, input, 1 << 16);
  GrayRegion(pack.p, 12);
  ASSERT_EQ(Pegasus(&pack.p, REQ_INIT), RES_DONE);
  ASSERT_EQ(Pegasus(&pack.p, REQ_EXEC), RES_DONE);
  const std::vector<uint8_t> stream = pack.Written();
  ASSERT_GT(stream.size(), 40u);
  ASSERT_EQ(stream[3], 0x51);  // SIZ follows SOC
  auto put32 = [](std::vector<uint8_t>& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  // SIZ fields: Xsiz at 8, Ysiz 12, XTsiz 24, YTsiz 28
  std::vector<uint8_t> tiny = stream, tall = stream, grid = stream, wide = stream;
  put32(tiny, 24, 1), put32(tiny, 28, 1);      // 40 x 24 tiles of one pixel
  put32(tall, 12, 65535), put32(tall, 28, 1);  // 65,535 rows of one tile each
  put32(grid, 8, 65535), put32(grid, 12, 65535), put32(grid, 24, 1), put32(grid, 28, 1);
  put32(wide, 8, 70000);
  auto asJp2 = [](const std::vector<uint8_t>& code) {
    std::vector<uint8_t> f = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const uint32_t box = uint32_t(code.size() + 8);
    f.insert(f.end(), {uint8_t(box >> 24), uint8_t(box >> 16), uint8_t(box >> 8), uint8_t(box), 'j', 'p', '2', 'c'});
    f.insert(f.end(), code.begin(), code.end());
    return f;
  };
  std::vector<uint8_t> late = stream;  // a stray marker segment between SOC and SIZ
  late.insert(late.begin() + 2, {0xFF, 0xF5, 0x00, 0x02});
  struct SCase {
    const char* name;
    std::vector<uint8_t> stream;
    int32_t status;  // 0: expands
    const char* message;
  } cases[] = {
      {"as packed", stream, 0, nullptr},
      {"one-pixel tiles", tiny, ERR_BAD_DATA, "kit: JPEG 2000 stream shorter than its tiles"},
      {"a tile a row", tall, ERR_BAD_DATA, "kit: JPEG 2000 stream shorter than its tiles"},
      {"billions of tiles", grid, ERR_BAD_DATA, "kit: JPEG 2000 stream shorter than its tiles"},
      {"too wide", wide, ERR_TOO_LARGE, "kit: image too large"},
      {"SIZ after another segment", late, ERR_BAD_DATA, "kit: JPEG 2000 header broken"},
      {"JP2, one-pixel tiles", asJp2(tiny), ERR_BAD_DATA, "kit: JPEG 2000 stream shorter than its tiles"},
      {"JP2, a tile a row", asJp2(tall), ERR_BAD_DATA, "kit: JPEG 2000 stream shorter than its tiles"},
  };
  for (SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CBlock e(OP_J2K_EXPAND, c.stream, size_t(kW) * kH * 2);
    GrayRegion(e.p, 12);
    if (c.status == 0) {
      ASSERT_EQ(Pegasus(&e.p, REQ_INIT), RES_DONE);
      ASSERT_EQ(Pegasus(&e.p, REQ_EXEC), RES_DONE);
      EXPECT_EQ(e.Written(), input);
      continue;
    }
    EXPECT_EQ(Pegasus(&e.p, REQ_INIT), RES_ERR);
    EXPECT_EQ(e.p.Status, c.status);
    EXPECT_EQ(e.messages, std::vector<std::string>{c.message});
  }
}

}  // namespace
