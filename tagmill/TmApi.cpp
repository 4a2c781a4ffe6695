// Opening, closing, lists, element access and the module getters.
#include "TmObject.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace tagmill;

// Forms the C boundary: opens a file into handles, hands out element values, walks lists and
// closes what was opened. Open parses into two owned objects and releases them as raw handles only
// once parsing has succeeded; the caller then owns them until the matching close call. The named
// getters pair a tag with a buffer size and go through GetText, GetInteger or GetValues. List
// walking keeps its cursor in the list itself, so LST_Position has to come before LST_Next.
struct DIOBJ_META : CTmMeta {};

namespace {

// Copies text into a fixed buffer of n bytes, cut when longer.
void CopyText(std::string_view text, char* out, size_t n) {
  // One byte is kept for the terminator, so n must be at least 1: with n = 0 the subtraction would
  // wrap round to a huge limit.
  const size_t len = std::min(text.size(), n - 1);
  std::memcpy(out, text.data(), len);
  out[len] = '\0';
}

// Fills count adjacent buffers of n bytes each, starting at out, so n must equal the element size
// of the caller's array. A failure at value i leaves the buffers before it already written.
int GetValues(DCM_OBJECT* dataSet, uint32_t tag, int count, char* out, size_t n) {
  CTmObject* obj = CTmObject::From(dataSet);
  if (!obj || !out) return TM_ERR_BAD_ARGUMENT;
  for (int i = 0; i < count; ++i) {
    auto value = obj->TextValue(tag, i);
    // In a multi-valued element an empty component counts as missing, since a position or spacing
    // with a gap is useless. With count 1 an empty string is accepted and copied.
    if (!value || (count > 1 && value->empty())) return TM_ERR_ELEMENT_MISSING;
    CopyText(*value, out + size_t(i) * n, n);
  }
  return TM_OK;
}

int GetText(DCM_OBJECT* dataSet, uint32_t tag, char* out, size_t n) {
  CTmObject* obj = CTmObject::From(dataSet);
  if (!obj || !out) return TM_ERR_BAD_ARGUMENT;
  auto text = obj->Text(tag);
  if (!text) return TM_ERR_ELEMENT_MISSING;
  CopyText(*text, out, n);
  return TM_OK;
}

int GetInteger(DCM_OBJECT* dataSet, uint32_t tag, int* number) {
  CTmObject* obj = CTmObject::From(dataSet);
  if (!obj || !number) return TM_ERR_BAD_ARGUMENT;
  // Presence is tested on its own so that an absent element and one whose text is not a number
  // give different codes.
  if (!obj->Find(tag)) return TM_ERR_ELEMENT_MISSING;
  auto value = obj->Integer(tag);
  if (!value) return TM_ERR_BAD_VALUE;
  *number = int(*value);
  return TM_OK;
}

int Open(const char* file, DIOBJ_META** meta, DCM_OBJECT** dataSet, bool lists) {
  if (!file || !dataSet) return TM_ERR_BAD_ARGUMENT;
  *dataSet = nullptr;
  // Both outputs are cleared before parsing, so after a failed parse the caller holds null rather
  // than a stale handle.
  if (meta) *meta = nullptr;
  std::unique_ptr<CTmObject> m, ds;
  int rc;
  try {
    rc = ParseFile(file, m, ds);
    // TM_OPENED_WITHOUT_META also counts as opened: the data set is usable, but the meta handle
    // may stay null. The code is passed on to the caller at the end.
    if ((rc == TM_OK || rc == TM_OPENED_WITHOUT_META) && lists) ds->BuildLists();
  } catch (const std::bad_alloc&) { rc = TM_ERR_NO_MEMORY; }
  if (rc != TM_OK && rc != TM_OPENED_WITHOUT_META) return rc;
  if (meta && m) {
    // This allocation can throw, so it comes before ds is released; at this point the unique_ptr
    // still frees the data set.
    auto* handle = new DIOBJ_META;
    handle->object = std::move(m);
    *meta = handle;
  }
  *dataSet = ds.release()->Public();
  return rc;
}

}  // namespace

extern "C" {

int diobj_open_from_file(const char* file, DIOBJ_META** meta, DCM_OBJECT** dataSet) {
  return GuardCode([&]() -> int { return Open(file, meta, dataSet, false); });
}

// Unlike diobj_open_from_file this has the lists built and passes no place for the meta
// information, which is therefore freed when Open returns. The unnamed options argument has no
// effect.
int DCM_OpenFile(const char* file, unsigned long, DCM_OBJECT** object) {
  return GuardCode([&]() -> int { return Open(file, nullptr, object, true); });
}

int diobj_close_meta_info(DIOBJ_META** meta) {
  return GuardCode([&]() -> int {
    if (!meta) return TM_ERR_BAD_ARGUMENT;
    // Deleting a null handle does nothing, and the handle is cleared afterwards, so closing twice
    // through the same variable is harmless.
    delete *meta;
    *meta = nullptr;
    return TM_OK;
  });
}

int diobj_close_dcm_object(DCM_OBJECT** object) {
  return GuardCode([&]() -> int {
    if (!object) return TM_ERR_BAD_ARGUMENT;
    // Counterpart of the release in Open: From leads from the public pointer back to the object
    // that has to be deleted.
    delete CTmObject::From(*object);
    *object = nullptr;
    return TM_OK;
  });
}

int DCM_GetPixelOffset(DCM_OBJECT* object) {
  return GuardCode([&]() -> int {
    CTmObject* obj = CTmObject::From(object);
    // A bad handle and absent pixel data both give -1, so callers cannot tell them apart.
    if (!obj) return -1;
    const CTmElement* el = obj->Find(0x7FE00010u);
    return el ? int(el->valueOffset) : -1;
  });
}

// Returns the first node without moving the cursor; pass it to LST_Position before stepping on
// with LST_Next.
void* LST_Head(LST_HEAD** list) {
  return GuardPointer([&]() -> void* { return list && *list ? (*list)->head : nullptr; });
}

void* LST_Position(LST_HEAD** list, void* node) {
  return GuardPointer([&]() -> void* {
    if (!list || !*list || !node) return nullptr;
    (*list)->current = static_cast<LST_NODE*>(node);
    return node;
  });
}

void* LST_Next(LST_HEAD** list) {
  return GuardPointer([&]() -> void* {
    // Once the walk runs past the last node current is null, and further calls return null until
    // LST_Position sets it again. Two walks over the same list at once would disturb each other.
    if (!list || !*list || !(*list)->current) return nullptr;
    (*list)->current = (*list)->current->next;
    return (*list)->current;
  });
}

int diobj_is_cine(DCM_OBJECT* dataSet, int* isCine) {
  return GuardCode([&]() -> int {
    CTmObject* obj = CTmObject::From(dataSet);
    if (!obj || !isCine) return TM_ERR_BAD_ARGUMENT;
    // A missing number of frames counts as 1. Many frames alone are not enough: one of frame time,
    // frame time vector or cine rate must be present too, so 30 frames without timing are not
    // cine.
    const long frames = obj->Integer(0x00280008).value_or(1);
    *isCine = frames > 1 && (obj->Find(0x00181063) || obj->Find(0x00181065) || obj->Find(0x00180040));
    return TM_OK;
  });
}

void* diobj_get_element_by_ptr(uint32_t tag, DCM_OBJECT* dataSet, int) {
  return GuardPointer([&]() -> void* {
    CTmObject* obj = CTmObject::From(dataSet);
    if (!obj) return nullptr;
    const CTmElement* el = obj->Find(tag);
    // Pixel data is refused even when stored natively; it would otherwise reach the default case
    // and be copied into the text cache.
    if (!el || el->vr == DCM_SQ || el->encapsulated || el->truncated || el->valueSize == 0 || tag == 0x7FE00010u)
      return nullptr;
    switch (el->vr) {
      case DCM_US:
      case DCM_SS:
      case DCM_XS:
      case DCM_UL:
      case DCM_SL: {
        auto v = obj->Integer(tag);
        if (!v) return nullptr;
        // The pointer returned below refers to a cache slot owned by the object. It must not be
        // freed, dies with the object, and a later call for the same tag rewrites what it points
        // to.
        int32_t& slot = obj->m_intCache[tag];
        if (el->vr == DCM_UL || el->vr == DCM_SL) {
          slot = int32_t(*v);
        } else {
          // the 16-bit value sits at the slot's address (host byte order)
          const int16_t s = int16_t(*v);
          // Clears the two bytes that the copy of the 16-bit value does not cover.
          slot = 0;
          std::memcpy(&slot, &s, sizeof s);
        }
        return &slot;
      }
      case DCM_FL:
      case DCM_FD: {
        const uint8_t* p = obj->Value(*el);
        // Both FL and FD land in a double slot, so the caller reads a double whichever of the two
        // the element has.
        double& slot = obj->m_numberCache[tag];
        if (el->vr == DCM_FL && el->valueSize >= 4) {
          const uint32_t bits = obj->U32(p);
          float f;
          std::memcpy(&f, &bits, 4);
          slot = f;
        } else if (el->vr == DCM_FD && el->valueSize >= 8) {
          // U32 reads one half at a time, and the byte order of the file decides which half comes
          // first. The value 1.0 has the halves 3FF00000 and 00000000; a big-endian file stores
          // 3FF00000 first.
          const uint64_t bits = obj->m_syntax.bigEndian ? (uint64_t(obj->U32(p)) << 32 | obj->U32(p + 4))
                                                        : (uint64_t(obj->U32(p + 4)) << 32 | obj->U32(p));
          std::memcpy(&slot, &bits, 8);
        } else {
          return nullptr;
        }
        return &slot;
      }
      default: {
        auto text = obj->Text(tag);
        if (!text || text->empty()) return nullptr;
        std::string& slot = obj->m_textCache[tag];
        // The copy gives the caller a terminated string that outlives this call.
        slot.assign(text->data(), text->size());
        return slot.data();
      }
    }
  });
}

int diobj_meta_info_mand1_get_transfer_syntax_UID(DIOBJ_META* meta, DIOBJ_UI uid) {
  return GuardCode([&]() -> int {
    if (!meta || !meta->object) return TM_ERR_BAD_ARGUMENT;
    return GetText(meta->object->Public(), 0x00020010, uid, sizeof(DIOBJ_UI));
  });
}

int diobj_gen_series_mand1_get_modality(DCM_OBJECT* ds, DIOBJ_CS modality) {
  return GuardCode([&]() -> int { return GetText(ds, 0x00080060, modality, sizeof(DIOBJ_CS)); });
}

int diobj_sc_iod_gen_series_mand1_get_series_instance_UID(DCM_OBJECT* ds, DIOBJ_UI uid) {
  return GuardCode([&]() -> int { return GetText(ds, 0x0020000E, uid, sizeof(DIOBJ_UI)); });
}

int diobj_sc_iod_gen_series_mand2_get_series_number(DCM_OBJECT* ds, int* number) {
  return GuardCode([&]() -> int { return GetInteger(ds, 0x00200011, number); });
}

int diobj_gen_series_opt3_get_body_part_examined(DCM_OBJECT* ds, DIOBJ_CS bodyPart) {
  return GuardCode([&]() -> int { return GetText(ds, 0x00180015, bodyPart, sizeof(DIOBJ_CS)); });
}

// Passing spacing[0] hands GetValues the start of the whole array, which it fills in steps of
// sizeof(DIOBJ_DS).
int diobj_image_plane_mand1_get_pixel_spacing(DCM_OBJECT* ds, DIOBJ_DS spacing[2]) {
  return GuardCode([&]() -> int { return GetValues(ds, 0x00280030, 2, spacing[0], sizeof(DIOBJ_DS)); });
}

int diobj_image_plane_mand1_get_image_position(DCM_OBJECT* ds, DIOBJ_DS position[3]) {
  return GuardCode([&]() -> int { return GetValues(ds, 0x00200032, 3, position[0], sizeof(DIOBJ_DS)); });
}

int diobj_image_plane_mand2_get_slice_thickness(DCM_OBJECT* ds, DIOBJ_DS thickness) {
  return GuardCode([&]() -> int { return GetValues(ds, 0x00180050, 1, thickness, sizeof(DIOBJ_DS)); });
}

int diobj_image_plane_opt3_get_slice_location(DCM_OBJECT* ds, DIOBJ_DS location) {
  return GuardCode([&]() -> int { return GetValues(ds, 0x00201041, 1, location, sizeof(DIOBJ_DS)); });
}

int diobj_image_plane_mand1_get_image_orientation(DCM_OBJECT* ds, DIOBJ_DS cosines[6]) {
  return GuardCode([&]() -> int { return GetValues(ds, 0x00200037, 6, cosines[0], sizeof(DIOBJ_DS)); });
}

// The step here is the size of DIOBJ_CS, not DIOBJ_DS, because it has to match the type of the
// array.
int diobj_gen_image_mand2C_get_patient_orientation(DCM_OBJECT* ds, DIOBJ_CS directions[2]) {
  return GuardCode([&]() -> int { return GetValues(ds, 0x00200020, 2, directions[0], sizeof(DIOBJ_CS)); });
}

int diobj_gen_image_mand2_get_image_number(DCM_OBJECT* ds, int* number) {
  return GuardCode([&]() -> int { return GetInteger(ds, 0x00200013, number); });
}

int diobj_gen_image_mand2C_get_image_date(DCM_OBJECT* ds, DIOBJ_DA date) {
  return GuardCode([&]() -> int { return GetText(ds, 0x00080023, date, sizeof(DIOBJ_DA)); });
}

int diobj_gen_image_mand2C_get_image_time(DCM_OBJECT* ds, DIOBJ_TM time) {
  return GuardCode([&]() -> int { return GetText(ds, 0x00080033, time, sizeof(DIOBJ_TM)); });
}

}  // extern "C"
