// Fuzz target: open, describe, decode frame 1, prepare for display with
// overlays, and walk every element, for any bytes given as a file.
#include "Tagmill.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Puts the input bytes into an in-memory file and drives tagmill over it in two passes: first the
// image path from opening to overlays and scaling, then a plain DCM_OpenFile whose element tree is
// walked. Walk recurses into sequence items and reads samples of the values, so that a wrong
// length or pointer shows up as a bad read. A failure in the first pass does not stop the second.
void Walk(DCM_OBJECT* obj, int depth) {
  LST_HEAD** groups = &obj->groupList;
  for (auto* g = static_cast<DCM_GROUP_ITEM*>(LST_Head(groups)); g;
       g = static_cast<DCM_GROUP_ITEM*>(LST_Next(groups))) {
    LST_Position(groups, g);
    DCM_GroupDictionary(g->group, nullptr, nullptr);
    LST_HEAD** elements = &g->elementList;
    for (auto* e = static_cast<DCM_ELEMENT_ITEM*>(LST_Head(elements)); e;
         e = static_cast<DCM_ELEMENT_ITEM*>(LST_Next(elements))) {
      LST_Position(elements, e);
      // volatile keeps the compiler from dropping reads whose sum nobody uses.
      volatile unsigned sum = 0;
      if (e->element.representation == DCM_SQ) {
        LST_HEAD** items = &e->element.d.sq;
        for (auto* it = static_cast<DCM_SEQUENCE_ITEM*>(LST_Head(items)); it;
             it = static_cast<DCM_SEQUENCE_ITEM*>(LST_Next(items))) {
          LST_Position(items, it);
          Walk(it->object, depth + 1);
        }
      } else if (e->element.d.ot && e->element.length != 0xFFFFFFFF) {
        const auto* p = static_cast<const unsigned char*>(e->element.d.ot);
        // A stride of 97 keeps long values cheap: a length of 200 reads bytes 0, 97 and 194.
        for (uint32_t i = 0; i < e->element.length; i += 97) sum += p[i];
      }
      (void)DCM_LookupShortVR(e->element.representation);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("tagmill-fuzz", MFD_CLOEXEC);
  // The descriptor is reused between inputs; cutting it to zero first keeps the tail of a longer
  // earlier input out of a shorter one.
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  DIOBJ_META* meta = nullptr;
  DCM_OBJECT* ds = nullptr;
  int rc = diobj_open_from_file(path.c_str(), &meta, &ds);
  if (rc == TM_OK || rc == TM_OPENED_WITHOUT_META) {
    // Stays at no compression when there is no meta header to name a syntax.
    int type = DIF_CMP_NONE, cine = 0;
    DIOBJ_UI uid;
    if (meta && diobj_meta_info_mand1_get_transfer_syntax_UID(meta, uid) == TM_OK) dif_cmp_get_type(uid, &type);
    diobj_is_cine(ds, &cine);
    DIF_CMP_HISTORY history;
    dif_cmp_get_compression_history(meta, ds, &history);
    DIOBJ_DS spacing[2];
    diobj_image_plane_mand1_get_pixel_spacing(ds, spacing);
    diobj_get_element_by_ptr(0x00080060, ds, 0);
    DIF_IMAGE_INFO* info = nullptr;
    void* block = nullptr;
    if (dif_get_image_info(ds, &info) == TM_OK && dif_get_image_data_at(ds, info, type, 1, &block) == TM_OK) {
      qor_difutil_process_image_add_ovly(ds, info, block, 0, 1, 0, 1, 0);
      // Bounds the time and memory spent on scaling; the size_t product avoids int overflow.
      if (size_t(info->rows) * size_t(info->columns) < 1000000)
        difutil_scale_image_to(info->rows + 3, info->columns + 1, info, &block);
    }
    dif_free_image_data(&block);
    dif_free_image_info(&info);
  }
  diobj_close_meta_info(&meta);
  diobj_close_dcm_object(&ds);

  DCM_OBJECT* obj = nullptr;
  // An object handed back along with an error code is walked too.
  if (DCM_OpenFile(path.c_str(), DCM_OPEN_DEFAULT, &obj) == TM_OK || obj) {
    Walk(obj, 0);
    DCM_GetPixelOffset(obj);
  }
  diobj_close_dcm_object(&obj);
  return 0;
}
