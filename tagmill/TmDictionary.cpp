// Value representations, the data dictionary (GDCM's) and transfer syntaxes.
#include "TmObject.h"

#include <gdcmDictEntry.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmGroupDict.h>
#include <gdcmTag.h>
#include <gdcmVR.h>

#include <array>
#include <cstring>

namespace tagmill {

namespace {

// Translates value representations between DCM codes, two-letter text and GDCM's own types, looks
// tags up in GDCM's public dictionary and sorts transfer syntax UIDs into compression types.
// Element lookups go through PublicEntry, which turns GDCM's blank entries into null, and then
// through FromGdcmVR, which relies on VRFromText and the name table. The exported calls at the end
// wrap these helpers, report a miss as a return code and pass results on through callbacks or the
// caller's record.
struct VRName {
  int code;
  const char* text;
};

constexpr std::array<VRName, 38> kVRNames{{
    {DCM_UNKNOWN, "??"}, {DCM_AE, "AE"},  {DCM_AT, "AT"}, {DCM_AS, "AS"}, {DCM_CS, "CS"}, {DCM_UC, "UC"},
    {DCM_DA, "DA"},      {DCM_FL, "FL"},  {DCM_FD, "FD"}, {DCM_DS, "DS"}, {DCM_LO, "LO"}, {DCM_IS, "IS"},
    {DCM_LT, "LT"},      {DCM_OF, "OF"},  {DCM_PN, "PN"}, {DCM_SL, "SL"}, {DCM_SQ, "SQ"}, {DCM_SS, "SS"},
    {DCM_ST, "ST"},      {DCM_TM, "TM"},  {DCM_UI, "UI"}, {DCM_UL, "UL"}, {DCM_US, "US"}, {DCM_UN, "UN"},
    {DCM_UT, "UT"},      {DCM_XS, "xs"},  {DCM_DT, "DT"}, {DCM_OB, "OB"}, {DCM_OW, "OW"}, {DCM_OX, "ox"},
    {DCM_SH, "SH"},      {DCM_DLM, "DL"}, {DCM_OD, "OD"}, {DCM_OL, "OL"}, {DCM_OV, "OV"}, {DCM_SV, "SV"},
    {DCM_UV, "UV"},      {DCM_UR, "UR"},
}};

// GDCM has combined types for tags whose representation depends on other elements, so the common
// combinations are mapped by hand. The rest go by their text, and whatever is not a known
// two-letter name becomes DCM_UN, so DCM_UNKNOWN is not returned.
int FromGdcmVR(gdcm::VR::VRType vr) {
  switch (vr) {
    case gdcm::VR::US_SS: return DCM_XS;
    case gdcm::VR::OB_OW: return DCM_OX;
    case gdcm::VR::US_SS_OW:
    case gdcm::VR::US_OW: return DCM_OW;
    default: break;
  }
  const char* text = gdcm::VR::GetVRString(vr);
  if (!text || std::strlen(text) != 2) return DCM_UN;
  const int code = VRFromText(text[0], text[1]);
  return code == DCM_UNKNOWN ? DCM_UN : code;
}

// The public dictionary's entry, or null for tags it does not know.
const gdcm::DictEntry* PublicEntry(uint32_t tag) {
  const gdcm::Tag t(uint16_t(tag >> 16), uint16_t(tag & 0xFFFF));
  // The meaning of a private tag depends on its private creator, which the tag number alone does
  // not carry.
  if (t.IsPrivate()) return nullptr;
  const gdcm::Dicts& dicts = gdcm::Global::GetInstance().GetDicts();
  const gdcm::DictEntry& entry = dicts.GetPublicDict().GetDictEntry(t);
  const char* name = entry.GetName();
  // GDCM returns a reference even for a tag it does not know, so a miss shows only as a blank name
  // or an invalid representation.
  if (!name || !*name || entry.GetVR() == gdcm::VR::INVALID) return nullptr;
  return &entry;
}

// Built on the first call and shared from then on; names taken from it stay valid because it lives
// until the program ends.
const gdcm::GroupDict& Groups() {
  static const gdcm::GroupDict groups;
  return groups;
}

}  // namespace

int VRFromText(char c0, char c1) {
  if (c0 < 'A' || c0 > 'Z' || c1 < 'A' || c1 > 'Z') return DCM_UNKNOWN;
  for (const VRName& n : kVRNames)
    if (n.text[0] == c0 && n.text[1] == c1) return n.code;
  return DCM_UNKNOWN;
}

int DictionaryVR(uint32_t tag) {
  // Comes before the dictionary so that it also holds for private groups: 0009,0000 gives DCM_UL,
  // while 0009,0010 is private and ends as DCM_UN.
  if ((tag & 0xFFFF) == 0) return DCM_UL;  // group length
  if (tag == 0x7FE00010u) return DCM_OX;
  const gdcm::DictEntry* entry = PublicEntry(tag);
  return entry ? FromGdcmVR(entry->GetVR()) : DCM_UN;
}

// Sets type only when it returns TM_OK, so on failure the caller's value is unchanged. Trailing
// spaces and null bytes are dropped first, as UIDs are padded to an even length in files.
int CompressionType(std::string_view uid, int& type) {
  while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0')) uid.remove_suffix(1);
  struct Syntax {
    const char* uid;
    int type;  // -1: known, not decoded
  };
  // UIDs are compared whole, so the order of rows does not matter, even though the first UID is a
  // prefix of the others.
  static constexpr Syntax kSyntaxes[] = {
      {"1.2.840.10008.1.2", DIF_CMP_NONE},
      {"1.2.840.10008.1.2.1", DIF_CMP_NONE},
      {"1.2.840.10008.1.2.2", DIF_CMP_NONE},
      {"1.2.840.10008.1.2.1.99", DIF_CMP_DEFLATE},
      {"1.2.840.10008.1.2.4.50", DIF_CMP_JPEG_BASELINE},
      {"1.2.840.10008.1.2.4.51", DIF_CMP_JPEG_EXTENDED},
      {"1.2.840.10008.1.2.4.57", DIF_CMP_JPEG_LOSSLESS},
      {"1.2.840.10008.1.2.4.70", DIF_CMP_JPEG_LOSSLESS_SV1},
      {"1.2.840.10008.1.2.4.80", DIF_CMP_JPEG_LS_LOSSLESS},
      {"1.2.840.10008.1.2.4.81", DIF_CMP_JPEG_LS_NEAR},
      {"1.2.840.10008.1.2.4.90", DIF_CMP_J2K_LOSSLESS},
      {"1.2.840.10008.1.2.4.91", DIF_CMP_J2K},
      {"1.2.840.10008.1.2.5", DIF_CMP_RLE},
      {"1.2.840.10008.1.2.4.52", -1},
      {"1.2.840.10008.1.2.4.53", -1},
      {"1.2.840.10008.1.2.4.54", -1},
      {"1.2.840.10008.1.2.4.55", -1},
      {"1.2.840.10008.1.2.4.56", -1},
      {"1.2.840.10008.1.2.4.58", -1},
      {"1.2.840.10008.1.2.4.59", -1},
      {"1.2.840.10008.1.2.4.60", -1},
      {"1.2.840.10008.1.2.4.61", -1},
      {"1.2.840.10008.1.2.4.62", -1},
      {"1.2.840.10008.1.2.4.63", -1},
      {"1.2.840.10008.1.2.4.64", -1},
      {"1.2.840.10008.1.2.4.65", -1},
      {"1.2.840.10008.1.2.4.66", -1},
      {"1.2.840.10008.1.2.4.92", -1},
      {"1.2.840.10008.1.2.4.93", -1},
      {"1.2.840.10008.1.2.4.100", -1},
      {"1.2.840.10008.1.2.4.101", -1},
      {"1.2.840.10008.1.2.4.102", -1},
      {"1.2.840.10008.1.2.4.103", -1},
      {"1.2.840.10008.1.2.4.201", -1},
      {"1.2.840.10008.1.2.4.202", -1},
      {"1.2.840.10008.1.2.4.203", -1},
  };
  for (const Syntax& s : kSyntaxes) {
    if (uid == s.uid) {
      // A syntax that is recognised but not decoded gets a different code from a UID that is not
      // in the table at all.
      if (s.type < 0) return TM_ERR_UNSUPPORTED_SYNTAX;
      type = s.type;
      return TM_OK;
    }
  }
  return TM_ERR_UNKNOWN_UID;
}

}  // namespace tagmill

using namespace tagmill;

extern "C" {

const char* DCM_LookupShortVR(int representation) {
  for (const VRName& n : kVRNames)
    if (n.code == representation) return n.text;
  return "??";
}

int DCM_GroupDictionary(uint16_t group, void* ctx, DCM_GROUP_CALLBACK callback) {
  const gdcm::GroupDict& groups = Groups();
  if (group >= groups.Size()) return TM_ERR_NOT_IN_DICTIONARY;
  const std::string& name = groups.GetName(group);
  // Group numbers below Size() can still be gaps, which show as empty names, hence the second
  // test.
  if (name.empty()) return TM_ERR_NOT_IN_DICTIONARY;
  if (callback) callback(group, name.c_str(), ctx);
  return TM_OK;
}

int DCM_ElementDictionary(uint32_t tag, void* ctx, DCM_ELEMENT_CALLBACK callback) {
  const gdcm::DictEntry* entry = PublicEntry(tag);
  if (!entry) return TM_ERR_NOT_IN_DICTIONARY;
  // The callback is optional; without one the call only tells whether the tag is known.
  if (callback) callback(tag, entry->GetName(), FromGdcmVR(entry->GetVR()), ctx);
  return TM_OK;
}

// Takes the tag from the record and fills in its description and representation. When the tag is
// not found the record is left as it was.
int DCM_LookupElement(DCM_ELEMENT* element) {
  if (!element) return TM_ERR_BAD_ARGUMENT;
  const gdcm::DictEntry* entry = PublicEntry(element->tag);
  if (!entry) return TM_ERR_NOT_IN_DICTIONARY;
  std::strncpy(element->description, entry->GetName(), DCM_MAXDESCRIPTION - 1);
  // strncpy writes no terminator when the name fills the whole limit, so a long name needs this
  // one.
  element->description[DCM_MAXDESCRIPTION - 1] = '\0';
  element->representation = FromGdcmVR(entry->GetVR());
  return TM_OK;
}

int dif_cmp_get_type(const char* uid, int* type) {
  if (!uid || !type) return TM_ERR_BAD_ARGUMENT;
  return CompressionType(uid, *type);
}

}  // extern "C"
