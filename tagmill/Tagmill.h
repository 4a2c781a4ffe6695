/*
 * Tagmill: the DICOM file layer.
 *
 * Opens DICOM Part 10 files and bare data sets, describes and decodes their
 * images frame by frame, prepares the decoded samples for display, and gives
 * access to elements, to the module attributes the image loader reads and to
 * an ordered walk over every element for the header listing.
 *
 * Conventions:
 *  - Every operation that can fail returns an int result: 0 on success, else
 *    one of the TM_ERR_ codes below (tagmill_code_text gives their texts).
 *    TM_OPENED_WITHOUT_META is the second success code of the open calls.
 *  - Handles and blocks handed out are released with the matching close or
 *    free call; the release calls take the address of the handle and clear it.
 *  - Files are untrusted: every length read from a file is checked before it
 *    is used, nesting is bounded, and broken input gives an error code.
 *  - Handles are not shared between threads while in use; distinct handles
 *    may be used on distinct threads.
 */
#ifndef TAGMILL_TAGMILL_H
#define TAGMILL_TAGMILL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAGMILL_API __attribute__((visibility("default")))

/* ---- result codes ------------------------------------------------------ */

#define TM_OK 0
#define TM_OPENED_WITHOUT_META 0x10112    /* success: bare data set, no meta information */
#define TM_ERR_BAD_ARGUMENT 0x10101       /* null handle or out pointer, value out of range */
#define TM_ERR_FILE_OPEN 0x10102          /* file missing or not readable */
#define TM_ERR_FILE_READ 0x10103          /* read error */
#define TM_ERR_NOT_DICOM 0x10104          /* neither a Part 10 file nor a recognisable data set */
#define TM_ERR_MALFORMED 0x10105          /* inconsistent element structure */
#define TM_ERR_TOO_DEEP 0x10106           /* sequences nested deeper than TM_MAX_NESTING */
#define TM_ERR_TOO_LARGE 0x10107          /* a size beyond the layer's limits */
#define TM_ERR_UNSUPPORTED_SYNTAX 0x10108 /* transfer syntax that cannot be decoded */
#define TM_ERR_UNKNOWN_UID 0x10109        /* transfer syntax UID not known at all */
#define TM_ERR_ELEMENT_MISSING 0x1010A    /* element absent or with too few values */
#define TM_ERR_BAD_VALUE 0x1010B          /* element value not of the expected form */
#define TM_ERR_NO_PIXEL_DATA 0x1010C      /* no pixel data element */
#define TM_ERR_PIXEL_DATA_SHORT 0x1010D   /* pixel data shorter than the image needs */
#define TM_ERR_UNSUPPORTED_PIXELS 0x1010E /* pixel layout the layer does not decode */
#define TM_ERR_CODEC 0x1010F              /* compressed frame could not be decoded */
#define TM_ERR_BAD_FRAME 0x10110          /* frame number outside 1..number of frames */
#define TM_ERR_NO_MEMORY 0x10111          /* allocation failed */
#define TM_ERR_NOT_IN_DICTIONARY 0x10113  /* tag or group unknown to the dictionary */
#define TM_ERR_CMP_MISMATCH 0x10114       /* compression type differs from the data set's encoding */
#define TM_MSG_PIXEL_VR_GUESS 0x100C1     /* header listing: pixel data VR had to be guessed */

/* Text of a result code; "Unknown error code" for codes not listed above.
 * The text is static. */
TAGMILL_API const char* tagmill_code_text(int code);

/* ---- log sink ----------------------------------------------------------- */

#define TM_LOG_DEBUG 0
#define TM_LOG_WARNING 1
#define TM_LOG_ERROR 2

/* Receives one line (no line end) of the layer's messages, including those of
 * the underlying codecs and dictionary. */
typedef void (*TAGMILL_LOG_SINK)(int level, const char* text, void* user);

/* Sets the sink (null: silent, the default). Messages never reach the
 * terminal. May be called at any time; calls from several threads are
 * serialised. */
TAGMILL_API void tagmill_set_log_sink(TAGMILL_LOG_SINK sink, void* user);

/* Threads that OpenJPEG uses to decode one JPEG 2000 frame; 0 (the default)
 * means one per processor core. A loader that decodes many frames at once
 * sets 1. Returns the setting in force before the call; a negative count is
 * refused (the setting stays) and answers -1. */
TAGMILL_API int tagmill_set_j2k_threads(int threads);

/* Error reporting of the application: misnote_init names the application
 * (kept for messages, returns 0); misnote_enable (1 on, 0 off) switches the
 * forwarding of misnote_msg reports to the log sink (off until enabled). */
TAGMILL_API int misnote_init(const char* application, int flags);
TAGMILL_API int misnote_enable(int on);
/* Reports an error: "source(line): text (0xcode)" at TM_LOG_ERROR. */
TAGMILL_API void misnote_msg(const char* source, int line, int code, const char* text);

/* ---- generic lists ------------------------------------------------------ */

/* Doubly linked list whose nodes start with an LST_NODE. */
typedef struct LST_NODE {
  struct LST_NODE* next;
  struct LST_NODE* previous;
} LST_NODE;

typedef struct LST_HEAD {
  LST_NODE* head;
  LST_NODE* tail;
  LST_NODE* current;
  long count;
} LST_HEAD;

/* First node of the list (null when empty); does not move the current node. */
TAGMILL_API void* LST_Head(LST_HEAD** list);
/* Makes node the current node and returns it (null when node is null). */
TAGMILL_API void* LST_Position(LST_HEAD** list, void* node);
/* Moves to the node after the current one and returns it; null at the end. */
TAGMILL_API void* LST_Next(LST_HEAD** list);

/* ---- value representations ---------------------------------------------- */

/* Codes of DCM_ELEMENT.representation. */
typedef enum DCM_VALUEREPRESENTATION {
  DCM_UNKNOWN = 0,
  DCM_AE = 1,
  DCM_AT = 2,
  DCM_AS = 3,
  DCM_CS = 4,
  DCM_UC = 5,
  DCM_DA = 6,
  DCM_FL = 7,
  DCM_FD = 8,
  DCM_DS = 9,
  DCM_LO = 10,
  DCM_IS = 11,
  DCM_LT = 12,
  DCM_OF = 13,
  DCM_PN = 14,
  DCM_SL = 15,
  DCM_SQ = 16,
  DCM_SS = 17,
  DCM_ST = 18,
  DCM_TM = 19,
  DCM_UI = 20,
  DCM_UL = 21,
  DCM_US = 22,
  DCM_UN = 23,
  DCM_UT = 24,
  DCM_XS = 25, /* US or SS: settled by the pixel representation */
  DCM_DT = 26,
  DCM_OB = 27,
  DCM_OW = 28,
  DCM_OX = 29, /* OB or OW: settled by the bits allocated */
  DCM_SH = 30,
  DCM_DLM = 31, /* item and delimitation items */
  DCM_OD = 32,
  DCM_OL = 33,
  DCM_OV = 34,
  DCM_SV = 35,
  DCM_UV = 36,
  DCM_UR = 37
} DCM_VALUEREPRESENTATION;

/* Two-letter text of a code ("US", "SQ", ...; "ox" and "xs" for the
 * undecided ones, "DL" for delimiters, "??" for unknown codes). */
TAGMILL_API const char* DCM_LookupShortVR(int representation);

/* ---- parsed objects ----------------------------------------------------- */

#define DCM_MAXDESCRIPTION 64
#define TM_MAX_NESTING 16 /* sequence levels accepted in a file */

typedef struct DCM_ELEMENT {
  uint32_t tag;                         /* group << 16 | element */
  int representation;                   /* DCM_VALUEREPRESENTATION */
  char description[DCM_MAXDESCRIPTION]; /* dictionary name, may be empty */
  uint32_t length;                      /* value length; 0xFFFFFFFF when undefined */
  /* ot and string are read-only: they may point into the file's read-only
   * mapping, and writing through them faults. */
  union {
    const void* ot; /* value bytes in host byte order, null when not read */
    const char* string;
    LST_HEAD* sq; /* DCM_SQ: list of DCM_SEQUENCE_ITEM */
  } d;
  int64_t fileOffset; /* byte offset of the element's tag; for a deflated
                         data set the offset in the inflated stream */
} DCM_ELEMENT;

typedef struct DCM_ELEMENT_ITEM {
  LST_NODE link;
  DCM_ELEMENT element;
} DCM_ELEMENT_ITEM;

typedef struct DCM_GROUP_ITEM {
  LST_NODE link;
  uint16_t group;
  uint32_t baseLength;   /* bytes of the group's elements (the group length) */
  LST_HEAD* elementList; /* DCM_ELEMENT_ITEM, in file order */
} DCM_GROUP_ITEM;

struct TmObject;

/* A parsed data set (also a sequence item's contents). */
typedef struct DCM_OBJECT {
  int objectSize;               /* encoded bytes of the data set */
  uint16_t bitsAllocated;       /* (0028,0100), 0 when absent */
  uint16_t pixelRepresentation; /* (0028,0103), 0 when absent */
  LST_HEAD* groupList;          /* DCM_GROUP_ITEM in group order; built by
                                   DCM_OpenFile only, null otherwise */
  struct TmObject* impl;        /* the layer's own state */
} DCM_OBJECT;

typedef struct DCM_SEQUENCE_ITEM {
  LST_NODE link;
  DCM_OBJECT* object;
} DCM_SEQUENCE_ITEM;

/* Meta information (group 0002) of a Part 10 file. */
typedef struct DIOBJ_META DIOBJ_META;

/* ---- opening and closing -------------------------------------------------- */

/* Opens a Part 10 file or a bare data set (explicit or implicit VR, either
 * byte order, detected from its first element). meta receives null for a bare
 * data set, which is reported as TM_OPENED_WITHOUT_META. meta may be null when
 * the caller does not want it. */
TAGMILL_API int diobj_open_from_file(const char* file, DIOBJ_META** meta, DCM_OBJECT** dataSet);

#define DCM_OPEN_DEFAULT 0x80 /* the only option: build the walkable lists */

/* Opens a file for the header listing: as diobj_open_from_file, with the
 * object's groupList built (also for every sequence item). */
TAGMILL_API int DCM_OpenFile(const char* file, unsigned long options, DCM_OBJECT** object);

TAGMILL_API int diobj_close_meta_info(DIOBJ_META** meta);
TAGMILL_API int diobj_close_dcm_object(DCM_OBJECT** object);

/* Byte offset of the pixel data element's value in the file; -1 without one. */
TAGMILL_API int DCM_GetPixelOffset(DCM_OBJECT* object);

/* ---- dictionary ------------------------------------------------------------ */

typedef void (*DCM_GROUP_CALLBACK)(uint16_t group, const char* description, void* ctx);
typedef void (*DCM_ELEMENT_CALLBACK)(uint32_t tag, const char* description, int representation, void* ctx);

/* Calls callback with the group's name when the dictionary knows the group;
 * TM_ERR_NOT_IN_DICTIONARY otherwise. */
TAGMILL_API int DCM_GroupDictionary(uint16_t group, void* ctx, DCM_GROUP_CALLBACK callback);
/* Calls callback with the element's name and code when the public dictionary
 * knows the tag (repeating groups 50xx and 60xx included). */
TAGMILL_API int DCM_ElementDictionary(uint32_t tag, void* ctx, DCM_ELEMENT_CALLBACK callback);
/* Fills description and representation of element from the dictionary by its
 * tag; TM_ERR_NOT_IN_DICTIONARY (element unchanged) for unknown tags. */
TAGMILL_API int DCM_LookupElement(DCM_ELEMENT* element);

/* ---- image information ------------------------------------------------------ */

/* Photometric codes. Decoded colour is always RGB: YBR forms are converted and
 * palette colour is expanded, so a described block is MONOCHROME1,
 * MONOCHROME2 or RGB. */
#define DIF_PHOTO_UNKNOWN 0
#define DIF_PHOTO_MONOCHROME1 1
#define DIF_PHOTO_MONOCHROME2 2
#define DIF_PHOTO_RGB 3

/* Value mode: what the display window may be built from (a bit set).
 *  DIF_VALUE_WINDOW  (2): a window with positive width is present.
 *  DIF_VALUE_RESCALE (1): set only together with DIF_VALUE_WINDOW, when a
 *      rescale with non-zero slope is present too; the window is then in
 *      rescaled units and maps to stored values as (c - intercept) / slope.
 * So the mode is 0 (no window: estimate one), 2 (window in stored values) or
 * 3 (window in rescaled values). */
#define DIF_VALUE_RESCALE 1
#define DIF_VALUE_WINDOW 2

typedef struct DIF_IMAGE_INFO {
  /* the decoded block (not the file's encoding) */
  int samplesPerPixel; /* 1 grey, 3 RGB */
  int rows;
  int columns;
  int bitsAllocated; /* 8, 16 or 32 for grey; 8 for colour */
  int bitsStored;
  int highBit;
  int pixelRepresentation; /* 0 unsigned, 1 two's complement */
  int numberOfFrames;      /* 1 when (0028,0008) is absent */
  int planarConfiguration; /* always 0: samples interleaved */
  int photometric;         /* DIF_PHOTO_ */
  int valueMode;           /* DIF_VALUE_ bits */
  int rescalePresent;
  double rescaleSlope;     /* 1 when absent */
  double rescaleIntercept; /* 0 when absent */
  int windowPresent;       /* first window of (0028,1050)/(0028,1051) */
  double windowCenter;
  double windowWidth;
  int frame;     /* frame last decoded with this record, 0 before */
  int processed; /* set once the block was prepared for display */
} DIF_IMAGE_INFO;

/* Describes the image of a data set. The record is allocated by the layer and
 * released with dif_free_image_info. */
TAGMILL_API int dif_get_image_info(DCM_OBJECT* dataSet, DIF_IMAGE_INFO** info);
TAGMILL_API int dif_free_image_info(DIF_IMAGE_INFO** info);

/* Cine rule: more than one frame and one of Frame Time (0018,1063), Frame
 * Time Vector (0018,1065) or Cine Rate (0018,0040) present. */
TAGMILL_API int diobj_is_cine(DCM_OBJECT* dataSet, int* isCine);

/* ---- compression ------------------------------------------------------------ */

#define DIF_CMP_NONE 0    /* native pixel data, any byte order */
#define DIF_CMP_DEFLATE 1 /* deflated data set, native pixel data */
#define DIF_CMP_JPEG_BASELINE 2
#define DIF_CMP_JPEG_EXTENDED 3
#define DIF_CMP_JPEG_LOSSLESS 4     /* process 14 */
#define DIF_CMP_JPEG_LOSSLESS_SV1 5 /* process 14, selection value 1 */
#define DIF_CMP_JPEG_LS_LOSSLESS 6
#define DIF_CMP_JPEG_LS_NEAR 7
#define DIF_CMP_J2K_LOSSLESS 8
#define DIF_CMP_J2K 9
#define DIF_CMP_RLE 10

/* Compression type of a transfer syntax UID (trailing blanks and NULs are
 * ignored). TM_ERR_UNKNOWN_UID for UIDs that are not transfer syntaxes the
 * layer reads; TM_ERR_UNSUPPORTED_SYNTAX for known ones it cannot decode. */
TAGMILL_API int dif_cmp_get_type(const char* uid, int* type);

#define DIF_CMP_METHOD_LEN 20

typedef struct DIF_CMP_HISTORY {
  int lossy;                           /* 1 when lossy compression was ever applied */
  int factor;                          /* compression ratio, rounded: (0028,2112) when given,
                                          else decoded size / encoded size (1 for native data) */
  int quality;                         /* 100 for lossless or uncompressed data, 0 when unknown */
  char method[DIF_CMP_METHOD_LEN + 1]; /* (0028,2114) or the encoding's name */
} DIF_CMP_HISTORY;

/* Compression history from (0028,2110), (0028,2112), (0028,2114) and the
 * transfer syntax. meta may be null. */
TAGMILL_API int dif_cmp_get_compression_history(DIOBJ_META* meta, DCM_OBJECT* dataSet, DIF_CMP_HISTORY* history);

/* ---- pixel data --------------------------------------------------------------- */

/* Decodes frame (from 1) into a new block of
 *   rows x columns x samplesPerPixel x bitsAllocated / 8
 * bytes, host byte order, RGB interleaved for colour. type is the compression
 * type of the file's transfer syntax (DIF_CMP_NONE for a bare data set); it
 * must agree with how the data set is encoded. info is refilled to describe
 * the new block (a record resampled or processed for an earlier frame is
 * reset). The block is released with dif_free_image_data. */
TAGMILL_API int dif_get_image_data_at(DCM_OBJECT* dataSet, DIF_IMAGE_INFO* info, int type, int frame, void** block);
/* As dif_get_image_data_at, into the caller's block of size bytes, which must
 * hold the decoded frame (rows x columns x samplesPerPixel x bitsAllocated / 8
 * of the record dif_get_image_info gives; TM_ERR_BAD_ARGUMENT when it is
 * smaller). The block stays the caller's on every path; after a failure its
 * content is undefined. */
TAGMILL_API int dif_get_image_data_into(DCM_OBJECT* dataSet, DIF_IMAGE_INFO* info, int type, int frame, void* block,
                                        size_t size);
TAGMILL_API int dif_free_image_data(void** block);

/* Prepares a grey block for display, in place: the samples are masked to the
 * bits stored; signed samples are sign-extended from the bits stored and stay
 * two's complement (pixel representation 1) in the width of their unit; and
 * MONOCHROME1 is inverted to MONOCHROME2 (an unsigned sample v becomes
 * 2^bits stored - 1 - v, a signed one -1 - v). info follows: photometric
 * MONOCHROME2, high bit = bits stored - 1. The rescale and the window stay
 * the file's, except after an inversion, which turns them with the samples
 * (the window is then expressed in stored values, mode 2). Colour blocks are
 * left as they are. A block already processed is not processed again.
 * flags must be 0. */
TAGMILL_API int qor_difutil_process_image_data(DIF_IMAGE_INFO* info, void* block, int flags);

/* As qor_difutil_process_image_data (when process is nonzero), and burns the
 * data set's overlays (groups 6000 to 601E, with Overlay Data or in unused
 * high bits of the pixels, placed by their origin and size) into the block.
 *  frame:      0 = the frame last decoded with info, else a frame from 1
 *  burn:       nonzero to burn overlays
 *  groupMask:  0 = all overlay groups, else bit n selects group 6000 + 2n
 *  process:    nonzero to prepare the block for display first
 *  penValue:   0 = the largest value of the samples (of the bits stored, of
 *              their signed range for prepared signed samples), else that value
 * Overlay bits kept in the pixels are taken before the masking. Colour
 * blocks get the overlays in white. */
TAGMILL_API int qor_difutil_process_image_add_ovly(DCM_OBJECT* dataSet, DIF_IMAGE_INFO* info, void* block, int frame,
                                                   int burn, int groupMask, int process, int penValue);

/* Resamples the block to rows x columns (bilinear), replacing *block with a new
 * block (the old one is released) and updating info's rows and columns.
 * Grey blocks of 8, 16 or 32 bits and RGB blocks of 8 bits. */
TAGMILL_API int difutil_scale_image_to(int rows, int columns, DIF_IMAGE_INFO* info, void** block);

/* ---- element access ------------------------------------------------------------ */

/* Value of the top-level element tag (group << 16 | element), null when
 * absent or empty. US and SS give a pointer to a 16-bit integer (the first
 * value), UL and SL a 32-bit integer, FL and FD a double; SQ and pixel data
 * give null; every other representation (unknown private elements included)
 * gives its text, values separated by "\\", trailing blanks and NULs removed.
 * The pointer stays valid until the data set is closed. flags must be 0. */
TAGMILL_API void* diobj_get_element_by_ptr(uint32_t tag, DCM_OBJECT* dataSet, int flags);

/* Fixed text buffers of the module getters (value length + NUL). */
typedef char DIOBJ_CS[17];
typedef char DIOBJ_DS[17];
typedef char DIOBJ_DA[9];
typedef char DIOBJ_TM[17];
typedef char DIOBJ_UI[65];

/* Module getters: TM_ERR_ELEMENT_MISSING when the element is absent or has
 * fewer values than asked; longer values are cut to the buffer. */
TAGMILL_API int diobj_meta_info_mand1_get_transfer_syntax_UID(DIOBJ_META* meta, DIOBJ_UI uid);
TAGMILL_API int diobj_gen_series_mand1_get_modality(DCM_OBJECT* dataSet, DIOBJ_CS modality);
TAGMILL_API int diobj_sc_iod_gen_series_mand1_get_series_instance_UID(DCM_OBJECT* dataSet, DIOBJ_UI uid);
TAGMILL_API int diobj_sc_iod_gen_series_mand2_get_series_number(DCM_OBJECT* dataSet, int* number);
TAGMILL_API int diobj_gen_series_opt3_get_body_part_examined(DCM_OBJECT* dataSet, DIOBJ_CS bodyPart);
/* row spacing, column spacing */
TAGMILL_API int diobj_image_plane_mand1_get_pixel_spacing(DCM_OBJECT* dataSet, DIOBJ_DS spacing[2]);
TAGMILL_API int diobj_image_plane_mand1_get_image_position(DCM_OBJECT* dataSet, DIOBJ_DS position[3]);
TAGMILL_API int diobj_image_plane_mand2_get_slice_thickness(DCM_OBJECT* dataSet, DIOBJ_DS thickness);
TAGMILL_API int diobj_image_plane_opt3_get_slice_location(DCM_OBJECT* dataSet, DIOBJ_DS location);
/* row direction cosines, then column direction cosines */
TAGMILL_API int diobj_image_plane_mand1_get_image_orientation(DCM_OBJECT* dataSet, DIOBJ_DS cosines[6]);
/* row direction, column direction */
TAGMILL_API int diobj_gen_image_mand2C_get_patient_orientation(DCM_OBJECT* dataSet, DIOBJ_CS directions[2]);
TAGMILL_API int diobj_gen_image_mand2_get_image_number(DCM_OBJECT* dataSet, int* number);
/* Image (Content) Date (0008,0023) and Time (0008,0033) */
TAGMILL_API int diobj_gen_image_mand2C_get_image_date(DCM_OBJECT* dataSet, DIOBJ_DA date);
TAGMILL_API int diobj_gen_image_mand2C_get_image_time(DCM_OBJECT* dataSet, DIOBJ_TM time);

#ifdef __cplusplus
}
#endif

#endif
