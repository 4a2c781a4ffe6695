// Images, brands and image arrays: the buffer list, copies that share
// buffers, rotation through the pixel buffer and flagged counts.
#include "GLImage.h"

#include "GLBrand.h"
#include "GLImageArray.h"
#include "GLLUT.h"
#include "GLPixelTestSupport.h"

#include <gtest/gtest.h>

namespace {

class GLImageTest : public gltest::DefaultConfig {};

TEST_F(GLImageTest, BufferListByKind) {
  auto* pImage = new CGLImage;
  pImage->Attach();
  EXPECT_EQ(pImage->GetType(), 8);
  EXPECT_EQ(pImage->GetColorMode(), 2);
  EXPECT_EQ(pImage->GetBuffer(0, -1), pImage);
  EXPECT_EQ(pImage->GetBuffer(0, 0), nullptr);

  auto* pPixels = new CGLBuffer;
  auto* pFirstLUT = new CGLLUT;
  auto* pSecondLUT = new CGLLUT;
  pSecondLUT->Attach();  // kept alive here to see it leave the list
  EXPECT_EQ(pImage->AddBuffer(nullptr), 0);
  EXPECT_EQ(pImage->AddBuffer(pPixels), 0);
  pImage->SetBuffer(pFirstLUT);  // a new kind is appended
  EXPECT_EQ(pImage->GetBuffers().GetSize(), 2);
  EXPECT_EQ(pImage->GetBuffer(4, -1), pFirstLUT);
  pFirstLUT->Attach();
  pImage->SetBuffer(pSecondLUT);  // the same kind replaces it in its slot
  EXPECT_EQ(pImage->GetBuffers().GetSize(), 2);
  EXPECT_EQ(pImage->GetBuffer(4, -1), pSecondLUT);
  EXPECT_EQ(pImage->SearchBuffer(pSecondLUT), 1);
  EXPECT_EQ(pImage->SearchBuffer(pFirstLUT), -1);
  EXPECT_EQ(pFirstLUT->GetRefCount(), 1);
  pFirstLUT->Release();
  EXPECT_EQ(pImage->GetBuffer(1, 0), pPixels);
  EXPECT_EQ(pImage->GetBuffer(1, 1), nullptr);
  EXPECT_EQ(pImage->GetBuffer(40, -1), nullptr);

  EXPECT_EQ(pImage->DeleteBuffer(pSecondLUT), 1);
  EXPECT_EQ(pSecondLUT->GetRefCount(), 1);
  pSecondLUT->Release();
  pImage->Release();
}

TEST_F(GLImageTest, CopySharesTheBuffersButNotTheSize) {
  auto* pImage = new CGLImage;
  pImage->Attach();
  pImage->SetSize(512, 512, 16);
  pImage->SetText("slice");
  pImage->SetFlagged(1);
  pImage->SetAsViewed();
  pImage->SetPAF("paf");
  auto pixels = gltest::MakeBuffer(3, 2, 16, [](int x, int y) { return 3 * y + x; });
  auto* pPixels = pixels.release();
  pImage->AddBuffer(pPixels);

  auto* pCopy = new CGLImage(pImage);
  pCopy->Attach();
  EXPECT_EQ(pCopy->GetWidth(), 0);
  EXPECT_EQ(pCopy->GetRect(), pImage->GetRect());
  EXPECT_EQ(pCopy->GetText(), CString("slice"));
  EXPECT_TRUE(pCopy->IsFlagged());
  EXPECT_TRUE(pCopy->IsViewed());
  EXPECT_EQ(pCopy->GetPAF(), CString());
  EXPECT_EQ(pCopy->GetBuffer(1, -1), pPixels);
  EXPECT_EQ(pPixels->GetRefCount(), 2);

  // Rotating the copy turns the shared pixel buffer and the copy's geometry.
  pCopy->Rotate(1, CGLVector());
  EXPECT_EQ(pPixels->GetWidth(), 2);
  EXPECT_EQ(gltest::Unit(*pPixels, 0, 0), 3);
  EXPECT_EQ(pCopy->GetTurnState(), 1);

  pImage->Release();
  EXPECT_EQ(pPixels->GetRefCount(), 1);
  pCopy->Release();
}

TEST_F(GLImageTest, ImageArrayCountsAndCopies) {
  auto* pArray = new CGLImageArray;
  pArray->Attach();
  EXPECT_EQ(pArray->GetText(), CString("Image array"));
  EXPECT_EQ(pArray->AddImage(nullptr), -1);
  auto* pFlagged = new CGLImage;
  pFlagged->SetFlagged(1);
  pArray->AddImage(pFlagged);
  pArray->AddImage(new CGLImage);
  pArray->AddImage(new CGLImage);
  pArray->SetAt(2, nullptr);
  EXPECT_EQ(pArray->GetSize(0), 3);
  EXPECT_EQ(pArray->GetSize(1), 1);
  // A freed slot is never filled again: indices are image numbers.
  EXPECT_EQ(pArray->AddImage(new CGLImage), 3);

  auto* pCopy = new CGLImageArray(pArray);
  pCopy->Attach();
  EXPECT_EQ(pCopy->GetSize(0), 4);
  EXPECT_EQ(pCopy->GetSize(1), 1);
  ASSERT_NE(pCopy->GetAt(2), nullptr);  // an empty image for the empty slot
  EXPECT_NE(pCopy->GetAt(0), pFlagged);
  pCopy->Release();
  pArray->Release();
}

TEST_F(GLImageTest, BrandSortPosition) {
  CGLBrand brand;
  EXPECT_EQ(brand.GetType(), 7);
  CGLVector origin(9, 9, 9);
  double dNumber = -1;
  EXPECT_EQ(brand.GetSortPos(origin, dNumber), 1);
  EXPECT_EQ(origin, CGLVector());
  EXPECT_DOUBLE_EQ(dNumber, 0.0);
  brand.SetSortNumber(12);
  brand.SetSortOrigin(CGLVector(1, 2, 3));
  brand.GetSortPos(origin, dNumber);
  EXPECT_EQ(origin, CGLVector(1, 2, 3));
  EXPECT_DOUBLE_EQ(dNumber, 12.0);
}

}  // namespace
