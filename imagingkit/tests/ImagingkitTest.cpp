// The kit's requests driven directly: the block's checks, the header query,
// the defer responses (output full, input ended early, done, error), a
// terminate asked from inside the defer function, and streams that hide a
// second image.
#include "Pegasus.h"

#include <JpegMarkers.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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

  CBlock(int32_t op, std::vector<uint8_t>& input, size_t outSize) {
    p.ParmSize = int32_t(sizeof(PIC_PARM));
    p.ParmVer = PIC_PARM_VERSION;
    p.Op = op;
    p.App = this;
    p.DeferFn = &Defer;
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

// The caller's defer function gives up and terminates the request from
// inside it: the kit frees its state only once the request has returned.
TEST(ImagingkitRequests, TerminateFromInsideTheDeferFunction) {
  std::vector<uint8_t> input = Gray16();
  CBlock b(OP_LOSSLESS_JPEG_PACK, input, 16);
  GrayRegion(b.p, 12);
  b.onNeedSpace = [](CBlock& self) -> RESPONSE {
    EXPECT_EQ(Pegasus(&self.p, REQ_TERM), RES_DONE);
    self.p.Status = ERR_OUT_OF_SPACE;
    return 1;
  };
  ASSERT_EQ(Pegasus(&b.p, REQ_INIT), RES_DONE);
  EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_ERR);
  EXPECT_EQ(b.p.Status, ERR_OUT_OF_SPACE);
  EXPECT_EQ(b.p.KitState, nullptr);
  EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_ERR);  // nothing left to execute
  EXPECT_EQ(b.p.Status, ERR_BAD_REQUEST);
}

// A stream with a second image behind its first scan: refused before GDCM
// sees it (its decoder aborts on some such streams).
TEST(ImagingkitRequests, StreamsHidingASecondImageAreRefused) {
  const std::vector<uint8_t> one = LosslessStream();
  ASSERT_GE(one.size(), 4u);
  std::vector<uint8_t> two(one.begin(), one.end() - 2);  // without its end-of-image marker
  two.insert(two.end(), one.begin(), one.end());
  imagingbase::SJpegFrame frame;
  size_t end = 0;
  EXPECT_TRUE(imagingbase::ReadJpegHeaders(two.data(), two.size(), frame));
  EXPECT_FALSE(imagingbase::WalkJpegStream(two.data(), two.size(), frame, end));
  ASSERT_TRUE(imagingbase::WalkJpegStream(one.data(), one.size(), frame, end));
  EXPECT_EQ(end, one.size());
  EXPECT_EQ(frame.marker, 0xC3);

  CBlock b(OP_LOSSLESS_JPEG_EXPAND, two, size_t(kW) * kH * 2);
  GrayRegion(b.p, 12);
  ASSERT_EQ(Pegasus(&b.p, REQ_INIT), RES_DONE);
  EXPECT_EQ(Pegasus(&b.p, REQ_EXEC), RES_ERR);
  EXPECT_EQ(b.p.Status, ERR_BAD_DATA);

  // the stream alone expands to the samples
  std::vector<uint8_t> alone = one;
  CBlock e(OP_LOSSLESS_JPEG_EXPAND, alone, size_t(kW) * kH * 2);
  GrayRegion(e.p, 12);
  ASSERT_EQ(Pegasus(&e.p, REQ_INIT), RES_DONE);
  ASSERT_EQ(Pegasus(&e.p, REQ_EXEC), RES_DONE);
  EXPECT_EQ(e.Written(), Gray16());
}

}  // namespace
