// DICOM UIDs: the organisation root, a base made once from the process's
// globally unique string, and a counter.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <cstring>
#include <string>

#include "QorUidInternal.h"
#include "foundation/BFProcessInfo.h"
#include "foundation/BFString.h"
#include "qorstr.h"
#include "qortrace.h"
#include "qoruid.h"

namespace {

constexpr const char* kRoot = ut_DICOM_UID_ROOT;
constexpr size_t kRootSize = sizeof(ut_DICOM_UID_ROOT) - 1;
constexpr size_t kMaxUid = ut_DICOM_UID_SIZE;
constexpr size_t kMaxBase = 55;  // leaves room for nine counter digits

struct UidState {
  std::string base;  // made once, by the first UID of any thread
  std::unique_ptr<std::once_flag> baseMade = std::make_unique<std::once_flag>();
  std::atomic<uint32_t> counter{0};
  std::string uniqueText;  // tests: in place of the globally unique string
  char buffer[kMaxUid + 1] = {};
};

UidState& uids() {
  static UidState* s = new UidState;  // lives for the process
  return *s;
}

// A run of digits and points: its components without leading zeros (a
// component of zeros alone is "0"), empty components dropped.
void addDigitComponents(const std::string& run, std::string& out) {
  size_t start = 0;
  while (start <= run.size()) {
    size_t end = run.find('.', start);
    if (end == std::string::npos) end = run.size();
    std::string part = run.substr(start, end - start);
    if (!part.empty()) {
      size_t first = part.find_first_not_of('0');
      part = first == std::string::npos ? "0" : part.substr(first);
      if (!out.empty()) out += '.';
      out += part;
    }
    start = end + 1;
  }
}

bool isLetterRun(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }
bool isDigitRun(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The text as UID components: digit runs stand as numbers, each run of
// letters and hyphens becomes the sum of its letters' indexes times powers of 100.
std::string numericForm(const std::string& input) {
  tr_trace(__FILE__, __LINE__, tr_LOW, "numericVersionOfString: Input = \"%s\" (%d characters)", input.c_str(),
           static_cast<int>(input.size()));
  std::string text = input;
  for (char& c : text) c = static_cast<char>(qorchar_to_lower(static_cast<unsigned char>(c)));
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (isDigitRun(text[i])) {
      size_t end = i;
      while (end < text.size() && isDigitRun(text[end])) ++end;
      addDigitComponents(text.substr(i, end - i), out);
      i = end;
    } else if (isLetterRun(text[i])) {
      uint32_t sum = 0, power = 1;
      for (; i < text.size() && isLetterRun(text[i]); ++i) {
        sum += static_cast<uint32_t>(text[i] == '-' ? 26 : text[i] - 'a') * power;
        power *= 100;
      }
      if (!out.empty()) out += '.';
      out += std::to_string(sum);
    } else {
      ++i;
    }
  }
  tr_trace(__FILE__, __LINE__, tr_LOW, "numericVersionOfString: Output = \"%s\" (%d characters)", out.c_str(),
           static_cast<int>(out.size()));
  return out;
}

std::string makeBase(const UidState& s) {
  std::string form = numericForm(s.uniqueText.empty() ? BFProcessInfo::GloballyUniqueString() : s.uniqueText);
  if (kRootSize + form.size() + 9 > kMaxUid) {
    size_t keep = kMaxBase - kRootSize;
    tr_warning(__FILE__, __LINE__, tr_LOW,
               "Warning base UID string (%s) created with -globallyUniqueString will be too long for DICOM (%d+%d > "
               "%d).\nJust using the last %d characters",
               form.c_str(), static_cast<int>(form.size()), static_cast<int>(kRootSize + 9), static_cast<int>(kMaxUid),
               static_cast<int>(keep));
    form = form.substr(form.size() - keep);
    size_t first = form.find_first_not_of("0.");
    form = first == std::string::npos ? std::string() : form.substr(first);
    tr_warning(__FILE__, __LINE__, tr_LOW, "Truncated unique string is: %s", form.c_str());
  }
  size_t first = form.find_first_not_of('.');
  form = first == std::string::npos ? std::string() : form.substr(first);
  // Counter digits must never follow a lone zero: "...0" would become "...07".
  size_t lastPoint = form.rfind('.');
  if (form.substr(lastPoint == std::string::npos ? 0 : lastPoint + 1) == "0") form += ".1";
  return kRoot + form;
}

const std::string& base() {
  UidState& s = uids();
  std::call_once(*s.baseMade, [&s] { s.base = makeBase(s); });
  return s.base;
}

// A new UID of the kind, or the empty text when it would be too long.
std::string makeUid(int kind) {
  UidState& s = uids();
  uint64_t count = s.counter.fetch_add(1);
  std::string uid = base() + std::to_string(count * 10 + static_cast<uint64_t>(kind));
  if (uid.size() > kMaxUid) {
    tr_error(__FILE__, __LINE__, tr_INFORM_PROGRAMMER, "DICOM UID Overflow", "Basalt",
             "Unable to generate a new DICOM UID as the resulting string (%s) is %d characters of over the maximum of "
             "%d characters",
             uid.c_str(), static_cast<int>(uid.size() - kMaxUid), static_cast<int>(kMaxUid));
    return std::string();
  }
  tr_trace(__FILE__, __LINE__, tr_LOW, "Final unique string is: \"%s\" (%d characters)", uid.c_str(),
           static_cast<int>(uid.size()));
  return uid;
}

const char* intoBuffer(int kind) {
  UidState& s = uids();
  qorstr_cpy(s.buffer, makeUid(kind).c_str(), static_cast<int>(kMaxUid));
  return s.buffer;
}

}  // namespace

void basalt::SetUidUniqueString(const char* text) {
  UidState& s = uids();
  s.uniqueText = text ? text : "";
  s.base.clear();
  s.baseMade = std::make_unique<std::once_flag>();
  s.counter = 0;
}

const char* ut_generate_dicom_study_uid(void) { return intoBuffer(ut_UID_STUDY); }
const char* ut_generate_dicom_series_uid(void) { return intoBuffer(ut_UID_SERIES); }
const char* ut_generate_dicom_image_uid(void) { return intoBuffer(ut_UID_IMAGE); }

BFString* ut_dicom_uid_nsstr(int kind) {
  std::string uid = makeUid(kind);
  return uid.empty() ? nullptr : BFString::WithText(uid);
}
