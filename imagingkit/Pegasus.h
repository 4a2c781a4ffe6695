// The imaging kit's request interface. A caller fills a parameter block
// (PIC_PARM) and asks the kit to query a compressed image's header
// (PegasusQuery) or to run an operation (Pegasus: initialise, execute,
// terminate). During a request the kit calls the block's defer function
// with a response code: done, error, output full (the caller grows the
// output queue), input ended early.
//
// Operations:
//   62010 / 63010  lossless JPEG pack / expand (2 to 16 bits, gray or RGB)
//   64010 / 65010  lossy JPEG pack / expand (8 and 12 bits)
//   68010 / 69010  JPEG 2000 pack / expand (raw code streams)
//   90010 / 91010  wavelet pack / expand (JPEG 2000 in the "QWV1" container)
//
// Samples: 24-bit RGB pixels of the JPEG operations lie in memory as blue,
// green, red unless the swap flag asks for red first; JPEG 2000 and wavelet
// pixels lie in the code stream's component order.
#pragma once

#include <stdint.h>

#include "gdi/Gdi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PIC_PARM_VERSION 20

// Requests.
#define REQ_INIT 1
#define REQ_EXEC 2
#define REQ_TERM 4

// Responses: the answer of a request, and the code the defer function gets.
typedef int32_t RESPONSE;
#define RES_DONE 1
#define RES_ERR 2
#define RES_GET_DATA_YIELD 3
#define RES_PUT_DATA_YIELD 4
#define RES_YIELD 5
#define RES_COLORS_MADE 6
#define RES_PUT_NEED_SPACE 7
#define RES_GET_NEED_DATA 8
#define RES_SEEK 10
#define RES_AUX_NEEDED 11
#define RES_ALLOCATE_APP2_BUF 12
#define RES_ALLOCATE_COMMENT_BUF 13
#define RES_HAVE_COMMENT 15
#define RES_POKE 16
#define RES_EXTEND_PIC2LIST 17

// Status codes (0 or negative).
#define ERR_NONE 0
#define ERR_OUT_OF_SPACE (-1007)  // memory
#define ERR_DEFER_FAILED (-1008)  // the defer function gave up
#define ERR_WARNING_ONLY (-1013)
#define ERR_QUERY_PARTIAL (-1515)
#define ERR_BAD_VERSION (-2001)     // block of another size or version
#define ERR_BAD_OPCODE (-2002)      // operation unknown
#define ERR_BAD_REQUEST (-2003)     // request out of order or unknown
#define ERR_BAD_PARAMETERS (-2004)  // region or options the operation cannot take
#define ERR_BAD_DATA (-2005)        // compressed data corrupt or of another kind
#define ERR_TOO_LARGE (-2006)       // image beyond the kit's limits
#define ERR_INPUT_ENDED (-2007)     // compressed data ended early
#define ERR_CODEC (-2008)           // the codec failed
#define ERR_UNEXPECTED_COLORS (-7002)
#define ERR_DEFER_BAD_OPCODE (-9000)

// Operation codes.
#define OP_LOSSLESS_JPEG_PACK 62010
#define OP_LOSSLESS_JPEG_EXPAND 63010
#define OP_LOSSY_JPEG_PACK 64010
#define OP_LOSSY_JPEG_EXPAND 65010
#define OP_J2K_PACK 68010
#define OP_J2K_EXPAND 69010
#define OP_WAVELET_PACK 90010
#define OP_WAVELET_EXPAND 91010

// Pixel types.
#define PT_CM 1
#define PT_GRAY 2
#define PT_GRAYM 3
#define PT_RGB 4
#define PT_RGBM 5
#define PT_RGB555 6
#define PT_RGB565 7
#define PT_CMYK 8
#define PT_YUV 9
#define PT_YUYV 10
#define PT_UYVY 11

// Region flags.
#define RF_TopDown 0x01
#define RF_SwapRB 0x08        // JPEG: red first in 24-bit pixels
#define RF_StreamRegion 0x08  // JPEG 2000 expand: the kit describes the output from the stream

// Queue flags.
#define Q_EOF 0x01      // no more data will come
#define Q_REVERSE 0x02  // rows run from the end of the queue backwards
#define Q_ALLDATA 0x04  // the input queue holds all the data at once
#define Q_FIXED 0x08    // the output queue's buffer is the caller's and cannot grow

// Query request flags and the acknowledge bit for a header read.
#define QBIT_HEADER 0x20

// Four-character codes, as 32-bit values whose bytes are the letters in memory order.
#define PIC_FOURCC(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) | (uint32_t)(uint8_t)(b) << 8 | (uint32_t)(uint8_t)(c) << 16 | (uint32_t)(uint8_t)(d) << 24)
#define CODE_LJPG PIC_FOURCC('L', 'J', 'P', 'G')
#define CODE_JPEG PIC_FOURCC('J', 'P', 'E', 'G')
#define CODE_GR12 PIC_FOURCC('G', 'R', '1', '2')
#define CODE_R565 PIC_FOURCC('R', '5', '6', '5')
#define CODE_CMYK PIC_FOURCC('C', 'M', 'Y', 'K')
#define CODE_QWV1 PIC_FOURCC('Q', 'W', 'V', '1')

typedef struct QUEUE {
  uint8_t* Start;
  uint8_t* Front;  // next byte to read (input) or first byte written (output)
  uint8_t* Rear;   // end of the data (input) or of what was written (output)
  uint8_t* End;
  uint32_t QFlags;
} QUEUE;

typedef struct REGION {
  uint8_t Signature;  // 'R'
  uint8_t Flags;
  uint16_t Reserved;
  int32_t PixType;
  int32_t Bpp;
  int32_t Width;
  int32_t Height;
  int32_t Stride;
  uint32_t Offset;
} REGION;

// Options of the operations; each takes the fields its codec knows and
// carries the others.
typedef struct PIC_OPTIONS {
  REGION Region;
  uint8_t Predictor;    // lossless JPEG
  uint8_t ColorOption;  // colour handling asked by the caller
  uint8_t Smoothing;    // lossy JPEG expand: cross-block smoothing
  uint8_t Thumbnail;    // carried
  uint32_t PicFlags;    // carried option bits
  int16_t LumFactor;    // lossy JPEG: quantisation scales, 0 (finest) to 255
  int16_t ChromFactor;
  int32_t SubSampling;  // lossy JPEG: 0 none, 1 4:2:0 chroma, 2 4:2:2 chroma
  int32_t HuffmanMode;  // lossy JPEG: 2 optimised tables
  int32_t Width;        // JPEG 2000 pack
  int32_t Height;
  int32_t ColorFlag;  // JPEG 2000 pack: 2 colour, 1 gray
  int32_t TileWidth;  // JPEG 2000 pack: 0 for one tile
  int32_t TileHeight;
  uint32_t TargetSize;  // JPEG 2000 and wavelet pack: byte budget, 0 reversible
  int32_t Mode;         // wavelet: carried
  uint32_t Extra[8];    // carried
} PIC_OPTIONS;

typedef struct PIC_PARM PIC_PARM;
typedef RESPONSE (*PIC_DEFER_FN)(PIC_PARM* p, RESPONSE response);
typedef void (*PIC_MESSAGE_FN)(PIC_PARM* p, const char* text);

struct PIC_PARM {
  int32_t ParmSize;  // sizeof(PIC_PARM)
  int16_t ParmVer;   // PIC_PARM_VERSION
  int16_t ParmVerMinor;
  int32_t Status;
  int32_t Op;
  uint32_t Flags;     // request flags (a query: which parts to read)
  uint32_t FlagsAck;  // what the kit did (a query: QBIT_HEADER when the header was read)
  BITMAPINFOHEADER Head;
  RGBQUAD ColorTable[256];
  QUEUE Get;
  QUEUE Put;
  char KeyField[8];
  uint8_t* Comment;
  uint32_t CommentLen;
  uint32_t CommentSize;
  void* App;  // the caller's
  uint8_t* App2Buf;
  uint32_t App2Size;
  uint32_t AuxSize;
  uint8_t* AuxBuf;
  uint32_t AuxNeeded;
  int32_t SeekInfo;
  void* PIC2List;
  uint32_t PIC2ListSize;
  uint32_t PIC2ListLen;
  PIC_DEFER_FN DeferFn;
  PIC_MESSAGE_FN MessageFn;  // the codecs' messages, or null
  void* KitState;            // the kit's, between initialise and terminate
  PIC_OPTIONS u;
};

// Reads the header of the compressed data in the input queue into Head:
// bit count, width, height and the code (LJPG, JPEG or QWV1). Nonzero on success.
int32_t PegasusQuery(PIC_PARM* p);

// Runs one request of the block's operation; RES_ERR on failure (Status says why).
RESPONSE Pegasus(PIC_PARM* p, int32_t request);

#ifdef __cplusplus
}
#endif
