/*
 * Keeps a registry-like tree of keys and values in one text file, shared by the processes that use
 * the same settings folder. The Reg functions turn a handle and sub-key into a path of names and
 * hand a step to Transact, which takes a mutex and a file lock, brings the cached tree up to date
 * and runs the step. After a change the whole tree is written out before the lock is released. Key
 * handles hold a path and not a pointer, because Load may rebuild the tree between two calls.
 * Writers and parsers of the text form are pairs and must change together.
 */
#include "kernel/Settings.h"

#include "kernel/AtomicFile.h"
#include "kernel/Handle.h"
#include "kernel/Path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qor::kernel {
namespace {

// Makes the lookup form of a name; the spelling itself is kept in the name fields. The cast
// matters because tolower is undefined for negative values, which a plain char can have for bytes
// above 0x7F.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;  // the bytes; REG_SZ without its terminator
};

struct Key {
  std::string name;
  std::vector<Value> values;                             // in the order they were set
  // Holds places and not pointers, so growth of the vector does not upset it.
  std::unordered_map<std::string, size_t> valueIndex;    // lower-case name to place in values
  std::map<std::string, std::unique_ptr<Key>> children;  // by lower-case name

  // The pointer stays good while the child is in the tree, since adding siblings does not move it.
  // It must not outlive the Transact step, as the next Load may rebuild everything.
  Key* Child(std::string_view childName) const {
    auto it = children.find(Lower(childName));
    return it == children.end() ? nullptr : it->second.get();
  }
  // A name that differs in case alone finds the existing child, which keeps its first spelling:
  // adding "Fonts" after "fonts" gives back "fonts".
  Key* AddChild(std::string_view childName) {
    auto& slot = children[Lower(childName)];
    if (!slot) {
      slot = std::make_unique<Key>();
      slot->name = std::string(childName);
    }
    return slot.get();
  }
  // Points into the vector, so a later SetValue or RemoveValue on this key can invalidate it.
  Value* FindValue(std::string_view valueName) {
    auto it = valueIndex.find(Lower(valueName));
    return it == valueIndex.end() ? nullptr : &values[it->second];
  }
  // Replaces the type and data of the value of that name (which keeps its
  // spelling), or adds the value at the end.
  void SetValue(Value value) {
    // The place offered is the one push_back fills next, so index and vector agree. When the name
    // is already there, try_emplace leaves its place alone.
    auto [it, added] = valueIndex.try_emplace(Lower(value.name), values.size());
    if (added) {
      values.push_back(std::move(value));
    } else {
      values[it->second].type = value.type;
      values[it->second].data = std::move(value.data);
    }
  }
  bool RemoveValue(std::string_view valueName) {
    auto it = valueIndex.find(Lower(valueName));
    if (it == valueIndex.end()) return false;
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Values behind the removed one moved down a place: removing the first of three turns places 1
    // and 2 into 0 and 1. The index is therefore rebuilt in full.
    valueIndex.clear();
    for (size_t i = 0; i < values.size(); ++i) valueIndex[Lower(values[i].name)] = i;
    return true;
  }
  // Children are taken apart one level at a time, so that no depth of keys
  // runs the destructor out of stack.
  ~Key() {
    std::vector<std::unique_ptr<Key>> pending;
    for (auto& [lower, child] : children) pending.push_back(std::move(child));
    while (!pending.empty()) {
      std::unique_ptr<Key> key = std::move(pending.back());
      pending.pop_back();
      for (auto& [lower, child] : key->children) pending.push_back(std::move(child));
      // Moving the children out left null pointers in the map. Without this clear the destructor
      // of `key` would collect them and follow a null pointer.
      key->children.clear();
    }
  }
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
};

// Keys nest at most this deep below their root; deeper ones are refused.
constexpr size_t kMaxKeyDepth = 512;

// The order is tied to the predefined handle values: PathOf takes the name at handle minus
// 0x80000000, so 0x80000002 gives HKEY_LOCAL_MACHINE. The names also begin the section lines of
// the file, so renaming one makes its stored sections unreadable.
const char* const kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

using KeyPath = std::vector<std::string>;

// An opened key: the path of names from its root down.
class RegKeyObject : public KernelObject {
 public:
  explicit RegKeyObject(KeyPath path) : m_path(std::move(path)) {}
  const char* TypeName() const override { return "RegKey"; }
  // Fixed at construction, so threads sharing the handle can read it without the store lock. The
  // key may be deleted meanwhile; if one is created again under the same path, the old handle
  // reaches it.
  const KeyPath m_path;
};

// ---- text form ----------------------------------------------------------

std::string Quote(std::string_view text) {
  std::string out = "\"";
  // Taken as unsigned so that bytes from 0x80 up do not compare below 0x20. They are written as
  // they are, which leaves UTF-8 text readable.
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      // Line breaks have to be escaped because Parse cuts the file at each line feed.
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        // The byte 0x1B becomes \x1b. Two digits are written even for small values, since Unquote
        // takes exactly two.
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof(hex), "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Reads a quoted text at `pos`; moves pos past the closing quote.
bool Unquote(const std::string& line, size_t& pos, std::string& text) {
  // On false, pos and text may be half changed, so the caller has to drop the whole line.
  if (pos >= line.size() || line[pos] != '"') return false;
  text.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++pos >= line.size()) return false;
    switch (line[pos]) {
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 'x': {
        // With pos on the 'x', the digits sit at pos + 1 and pos + 2. Moving by two stops on the
        // last digit, and the loop's own step then passes it.
        if (pos + 2 >= line.size()) return false;
        text += static_cast<char>(std::strtol(line.substr(pos + 1, 2).c_str(), nullptr, 16));
        pos += 2;
        break;
      }
      // Covers the escaped backslash and the escaped quote, which stand for themselves.
      default: text += line[pos];
    }
  }
  return false;
}

// Bytes 1 and 171 give "01,ab". No bytes give an empty text, which Unhex turns back into no bytes.
std::string Hex(std::string_view bytes) {
  std::string out;
  // Room for a comma, two digits and the terminator.
  char hex[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof(hex), i ? ",%02x" : "%02x", static_cast<unsigned char>(bytes[i]));
    out += hex;
  }
  return out;
}

bool Unhex(std::string_view text, std::string& bytes) {
  bytes.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    if (pos + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[pos])) ||
        !std::isxdigit(static_cast<unsigned char>(text[pos + 1])))
      return false;
    bytes += static_cast<char>(std::strtol(std::string(text.substr(pos, 2)).c_str(), nullptr, 16));
    pos += 2;
    // Steps over the separator while testing it. A comma after the last pair is accepted, because
    // the loop then ends.
    if (pos < text.size() && text[pos++] != ',') return false;
  }
  return true;
}

void WriteValues(std::string& out, const Key& key) {
  for (const Value& value : key.values) {
    // The unnamed value is a bare @, so it cannot be confused with a value named "@", which is
    // written in quotes.
    out += value.name.empty() ? std::string("@") : Quote(value.name);
    out += '=';
    if (value.type == REG_SZ) {
      out += "sz:" + Quote(value.data);
    } else if (value.type == REG_EXPAND_SZ) {
      out += "expand:" + Quote(value.data);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
      DWORD number;
      // The bytes are in memory order, while the text is the number itself: 26 is written as
      // 0000001a.
      std::memcpy(&number, value.data.data(), 4);
      char text[16];
      std::snprintf(text, sizeof(text), "%08x", number);
      out += "dword:";
      out += text;
    } else if (value.type == REG_BINARY) {
      out += "hex:" + Hex(value.data);
    } else {
      // Takes the other types and also a REG_DWORD whose data is not four bytes. The type number
      // in the brackets lets ParseValue restore both type and bytes.
      out += "hex(" + std::to_string(value.type) + "):" + Hex(value.data);
    }
    out += '\n';
  }
}

// Writes a root and every key below it, parents before children, children
// in order of their lower-case names; walked with a stack of its own.
void WriteTree(std::string& out, const Key& root) {
  struct Pending {
    const Key* key;
    size_t pathLength;  // of the parent's path in `path`
  };
  std::string path;
  std::vector<Pending> pending{{&root, 0}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    // Cuts the path back to this key's parent. Parents come before their children, so the first
    // pathLength characters are still right: after ROOT\a\b, the key c directly below ROOT has
    // length 4 and gives ROOT\c.
    path.resize(next.pathLength);
    if (next.key != &root) path += '\\';
    path += next.key->name;
    out += '[' + path + "]\n";
    WriteValues(out, *next.key);
    // Pushed from last to first, so that the smallest name is popped first.
    for (auto it = next.key->children.rbegin(); it != next.key->children.rend(); ++it)
      pending.push_back({it->second.get(), path.size()});
  }
}

// Parses one value line into `value`; false when it cannot be read.
bool ParseValue(const std::string& line, Value& value) {
  size_t pos = 0;
  // The line must not be empty; Parse skips empty ones before it calls this.
  if (line[0] == '@') {
    value.name.clear();
    pos = 1;
  } else if (!Unquote(line, pos, value.name)) {
    return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  const std::string rest = line.substr(pos + 1);
  if (rest.rfind("sz:", 0) == 0 || rest.rfind("expand:", 0) == 0) {
    value.type = rest[0] == 's' ? REG_SZ : REG_EXPAND_SZ;
    size_t start = rest.find(':') + 1;
    // Anything after the closing quote makes the line unreadable instead of being dropped
    // unnoticed.
    return Unquote(rest, start, value.data) && start == rest.size();
  }
  if (rest.rfind("dword:", 0) == 0) {
    const std::string digits = rest.substr(6);
    // Insists on the eight digits WriteValues makes; strtoul alone would also take a sign, leading
    // blanks or a number followed by other text.
    if (digits.size() != 8 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return false;
    DWORD number = static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 16));
    value.type = REG_DWORD;
    value.data.assign(reinterpret_cast<const char*>(&number), 4);
    return true;
  }
  if (rest.rfind("hex:", 0) == 0) {
    value.type = REG_BINARY;
    return Unhex(std::string_view(rest).substr(4), value.data);
  }
  if (rest.rfind("hex(", 0) == 0) {
    size_t close = rest.find("):");
    if (close == std::string::npos) return false;
    value.type = static_cast<DWORD>(std::strtoul(rest.substr(4, close - 4).c_str(), nullptr, 10));
    return Unhex(std::string_view(rest).substr(close + 2), value.data);
  }
  return false;
}

KeyPath SplitKeyPath(std::string_view text) {
  KeyPath parts;
  std::string current;
  for (char c : text) {
    if (c == '\\') {
      if (!current.empty()) parts.push_back(std::move(current));
      // A moved-from string has no promised content, hence the clear before it is filled again.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// ---- the store file ------------------------------------------------------

// The file's first line names its generation, which every save raises. A
// process reuses the tree it parsed only while the file is still the one it
// read: the same generation and the same device, inode, size and time. Time
// stamps alone can be too coarse to tell two saves apart, and a removed
// file's inode can come back with the next one.
constexpr std::string_view kHeader = "; settings store, generation ";

struct Store {
  std::string folder;  // where the cached tree came from
  struct stat stamp = {};
  uint64_t generation = 0;  // 0: no file, or a file without a generation
  bool loaded = false;
  bool broken = false;  // the file had lines that could not be read
  Key root;             // its children are the predefined roots

  Store() { Reset(); }
  // Destroys the whole tree, so Key pointers taken earlier are dead afterwards. The empty roots
  // are put back at once because Parse and RegCreateKeyEx look them up and refuse a path whose
  // root is not there.
  void Reset() {
    folder.clear();
    stamp = {};
    generation = 0;
    loaded = broken = false;
    root.children.clear();
    for (const char* name : kRoots) root.AddChild(name);
  }
};

// The store's folder; empty when the environment names none (no home): the
// settings are then refused rather than kept where other users could reach.
std::string StoreFolder() {
  // The first variable that is set and not empty wins. The environment is asked in each
  // transaction, and Load compares the folder, so a changed variable does not leave the tree of
  // the old folder in use.
  if (const char* folder = std::getenv("QOR_SETTINGS_DIR"); folder && *folder) return folder;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return std::string(config) + "/qor";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/qor";
  return {};
}

bool SameStamp(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

uint64_t GenerationOf(std::string_view firstLine) {
  // 0 means that no generation is known; Load does not reuse a tree on it.
  if (firstLine.substr(0, kHeader.size()) != kHeader) return 0;
  uint64_t generation = 0;
  for (char c : firstLine.substr(kHeader.size())) {
    // Ends at the first character that is no digit, or before another digit could overflow the
    // number.
    if (c < '0' || c > '9' || generation > UINT64_MAX / 10 - 1) break;
    generation = generation * 10 + static_cast<uint64_t>(c - '0');
  }
  return generation;
}

std::string ReadAll(int fd) {
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof(block));
    // A signal came before any byte was read, so nothing is lost by trying again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(block, static_cast<size_t>(n));
  }
}

// Adds to the tree it is given, so Load resets the store first. A line it cannot read sets
// `broken` and is passed over; the rest is still used, and Save copies the old file before
// replacing it.
void Parse(Store& store, const std::string& bytes) {
  Key* current = nullptr;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // The last line may lack its line feed.
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Cleared first, so that values below an unreadable section count as unreadable too and do
      // not land in the section before it.
      current = nullptr;
      size_t close = line.rfind(']');
      KeyPath path = SplitKeyPath(close == std::string::npos ? "" : std::string_view(line).substr(1, close - 1));
      // The extra one is for the root's own name, so 512 names may follow it. The root has to
      // exist already, since AddChild would otherwise invent new ones.
      if (!path.empty() && path.size() <= kMaxKeyDepth + 1 && store.root.Child(path[0])) {
        current = store.root.Child(path[0]);
        for (size_t i = 1; i < path.size(); ++i) current = current->AddChild(path[i]);
      } else {
        store.broken = true;
      }
      continue;
    }
    Value value;
    if (!current || !ParseValue(line, value)) {
      store.broken = true;
      continue;
    }
    // A section that appears twice is merged, and for a name that appears twice the later data
    // stays.
    current->SetValue(std::move(value));
  }
}

// Brings the cached tree up to date with the file; called under the lock file.
void Load(Store& store, const std::string& folder) {
  const std::string file = folder + "/settings.reg";
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st = {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    // With no file to read the roots are left empty; `loaded` stays false, so the next call looks
    // for the file again.
    store.Reset();
    store.folder = folder;
    return;
  }
  char head[64];
  // pread does not move the file offset, so ReadAll still starts at the first byte. The block
  // holds the whole first line: 29 characters of header, at most 20 digits and the line feed.
  const ssize_t got = ::pread(fd, head, sizeof(head), 0);
  const std::string_view headText(head, got > 0 ? static_cast<size_t>(got) : 0);
  const uint64_t generation = GenerationOf(headText.substr(0, headText.find('\n')));
  // The generation != 0 test means that a file without the header line, such as one written by
  // hand, is parsed on each call until a save gives it a number.
  if (store.loaded && store.folder == folder && generation != 0 && generation == store.generation &&
      SameStamp(st, store.stamp)) {
    ::close(fd);
    return;
  }
  store.Reset();
  store.folder = folder;
  store.stamp = st;
  store.generation = generation;
  store.loaded = true;
  const std::string bytes = ReadAll(fd);
  ::close(fd);
  Parse(store, bytes);
}

LONG Save(Store& store) {
  const std::string file = store.folder + "/settings.reg";
  std::string text(kHeader);
  // The raised number goes into the text now but into the store only after the file has been
  // replaced, so until then store.generation still names the old file.
  text += std::to_string(store.generation + 1) + "\n";
  for (const auto& [lower, root] : store.root.children) {
    // A root with nothing in it is left out.
    if (!root->values.empty() || !root->children.empty()) WriteTree(text, *root);
  }
  if (store.broken) {
    // Keep the unreadable file as it was: nothing of it is lost.
    std::ifstream in(file, std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The copy comes before the main file is replaced, and a failure here ends the save with the
    // main file untouched. In the other order a failed copy would lose the unreadable lines.
    if (const int err = ReplaceFileContents(file + ".broken", old, 0600)) return static_cast<LONG>(ErrorFromErrno(err));
    store.broken = false;
  }
  if (const int err = ReplaceFileContents(file, text, 0600)) return static_cast<LONG>(ErrorFromErrno(err));
  ::stat(file.c_str(), &store.stamp);
  // Stamp and generation now belong to the file just written, so the next Load can reuse this tree
  // without parsing it.
  ++store.generation;
  store.loaded = true;
  return ERROR_SUCCESS;
}

// Guards the cached tree between threads, while the lock file works between processes. Reading
// needs it as well, because Load may rebuild the tree.
std::mutex& StoreLock() {
  static std::mutex lock;
  return lock;
}

Store& TheStore() {
  static Store* store = new Store;  // lives until the process ends
  return *store;
}

// Runs `step` on the current tree as one step against other processes; a
// change (`changed` set) is written back before the lock file is released.
template <class Step>
LONG Transact(bool write, Step&& step) {
  // A step must not alter the tree and then return an error, or alter it without setting
  // `changed`: the cached tree is not put back, and later calls would see what the file lacks. Nor
  // may it call Transact again, since the mutex is not recursive.
  std::lock_guard<std::mutex> guard(StoreLock());
  const std::string folder = StoreFolder();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;  // no home to keep the settings in
  if (write) {
    std::error_code ec;
    // The error is not looked at here: without the folder the lock file cannot be opened, and the
    // write is refused below. Reading does not create the folder.
    std::filesystem::create_directories(folder, ec);
  }
  const std::string lockPath = folder + "/settings.lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A reader goes on without a lock file, as a missing folder just means that nothing is stored
  // yet. A writer needs it, or two processes could overwrite each other's changes.
  if (lockFd < 0 && write) return ERROR_ACCESS_DENIED;
  if (lockFd >= 0) {
    // Readers share the lock, while a writer holds it alone from before the load until after the
    // save, so its change is built on the newest tree. A signal can interrupt the wait, which is
    // then taken up again.
    while (::flock(lockFd, write ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {}
  }
  Store& store = TheStore();
  Load(store, folder);
  bool changed = false;
  LONG result = step(store, changed);
  if (write && changed && result == ERROR_SUCCESS) {
    result = Save(store);
    if (result != ERROR_SUCCESS) store.loaded = false;  // read the file again next time
  }
  if (lockFd >= 0) ::close(lockFd);  // releases the lock
  return result;
}

// The path of a key handle with a sub-key below it; false for a bad handle.
bool PathOf(HKEY hKey, LPCSTR subKey, KeyPath& path) {
  const auto value = reinterpret_cast<ULONG_PTR>(hKey);
  // The predefined handles are plain numbers that were not made by NewKeyHandle, so they are
  // recognised before the handle lookup.
  if (value >= 0x80000000u && value <= 0x80000003u) {
    path = {kRoots[value - 0x80000000u]};
  } else if (auto key = LookupHandleAs<RegKeyObject>(reinterpret_cast<HANDLE>(hKey))) {
    path = key->m_path;
  } else {
    return false;
  }
  if (subKey)
    for (std::string& part : SplitKeyPath(subKey)) path.push_back(std::move(part));
  return true;
}

// Matches names without regard to case, through Child. An empty path would give the nameless key
// above the roots; PathOf avoids that by putting a root first.
Key* Find(Store& store, const KeyPath& path) {
  Key* key = &store.root;
  for (const std::string& part : path) {
    key = key->Child(part);
    if (!key) return nullptr;
  }
  return key;
}

// The key of a handle for operations on the key itself: ERROR_KEY_DELETED
// when an opened key has gone since.
LONG FindOwn(Store& store, HKEY hKey, const KeyPath& path, Key*& key) {
  key = Find(store, path);
  if (key) return ERROR_SUCCESS;
  const auto value = reinterpret_cast<ULONG_PTR>(hKey);
  return value >= 0x80000000u && value <= 0x80000003u ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

// Makes a new object on each call, so opening a key twice gives two handles that are closed
// separately.
HKEY NewKeyHandle(KeyPath path) {
  return reinterpret_cast<HKEY>(OpenHandle(std::make_shared<RegKeyObject>(std::move(path))));
}

LONG CopyOutBytes(const std::string& bytes, bool terminate, LPBYTE data, LPDWORD size) {
  // The size asked for and reported includes the added terminator: the text "abc" needs 4 bytes,
  // the same bytes as REG_BINARY need 3.
  const DWORD needed = static_cast<DWORD>(bytes.size() + (terminate ? 1 : 0));
  // With neither buffer nor size the call just tells whether the value exists.
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  if (!data) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  // Reports the size needed and leaves the buffer alone, so the caller can enlarge it and ask
  // again.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  if (terminate) data[bytes.size()] = 0;
  *size = needed;
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace qor::kernel

using namespace qor::kernel;

LONG RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  KeyPath path;
  if (!PathOf(hKey, lpSubKey, path)) return ERROR_INVALID_HANDLE;
  KeyPath spelled;
  LONG result = Transact(false, [&](Store& store, bool&) -> LONG {
    Key* key = &store.root;
    for (const std::string& part : path) {
      key = key->Child(part);
      if (!key) return ERROR_FILE_NOT_FOUND;
      // Collects the names as stored, so the handle carries the spelling of the tree and not the
      // caller's.
      spelled.push_back(key->name);
    }
    return ERROR_SUCCESS;
  });
  // The locks are released by now, so another process may already have deleted the key. Later
  // calls on the handle find that out by its path.
  if (result == ERROR_SUCCESS) *phkResult = NewKeyHandle(std::move(spelled));
  return result;
}

LONG RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                    LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  KeyPath path;
  if (!PathOf(hKey, lpSubKey, path)) return ERROR_INVALID_HANDLE;
  if (path.size() > kMaxKeyDepth + 1) return ERROR_INVALID_PARAMETER;
  // Section lines have no escapes, unlike value names: a line break would split the line and a ']'
  // is its closing mark. Such names are refused before anything is stored.
  for (const std::string& part : path)
    if (std::any_of(part.begin(), part.end(), [](char c) { return c == '\n' || c == '\r' || c == ']'; }))
      return ERROR_INVALID_PARAMETER;
  KeyPath spelled;
  bool created = false;
  LONG result = Transact(true, [&](Store& store, bool& changed) -> LONG {
    Key* key = &store.root;
    for (size_t i = 0; i < path.size(); ++i) {
      Key* child = key->Child(path[i]);
      if (!child) {
        // Can fail at the first name alone, before any key is added, so an error leaves the tree
        // unchanged.
        if (i == 0) return ERROR_INVALID_HANDLE;
        child = key->AddChild(path[i]);
        // Once one key is new, those below it are new too. `created` therefore tells whether the
        // last key of the path, the one the handle is for, was added.
        created = changed = true;
      }
      key = child;
      spelled.push_back(key->name);
    }
    return ERROR_SUCCESS;
  });
  if (result != ERROR_SUCCESS) return result;
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = NewKeyHandle(std::move(spelled));
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  KeyPath path;
  if (!PathOf(hKey, nullptr, path)) return ERROR_INVALID_HANDLE;
  // A null name means the unnamed value, the one stored under the empty name.
  const std::string name = lpValueName ? lpValueName : "";
  return Transact(false, [&](Store& store, bool&) -> LONG {
    Key* key = nullptr;
    if (LONG found = FindOwn(store, hKey, path, key); found != ERROR_SUCCESS) return found;
    Value* value = key->FindValue(name);
    if (!value) return ERROR_FILE_NOT_FOUND;
    // Set before the copy, so the caller learns the type even when the buffer is missing or too
    // small.
    if (lpType) *lpType = value->type;
    const bool text = value->type == REG_SZ || value->type == REG_EXPAND_SZ;
    return CopyOutBytes(value->data, text, lpData, lpcbData);
  });
}

LONG RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  // Keeps the stored data at the four bytes that WriteValues needs for its dword form.
  if (dwType == REG_DWORD && cbData != 4) return ERROR_INVALID_PARAMETER;
  KeyPath path;
  if (!PathOf(hKey, nullptr, path)) return ERROR_INVALID_HANDLE;
  Value value;
  value.name = lpValueName ? lpValueName : "";
  value.type = dwType;
  value.data.assign(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
  // Text ends at its first zero byte: the three bytes of "ab" with terminator are stored as "ab",
  // and the query adds the terminator again. Without a zero byte, find gives npos and all of it is
  // kept.
  if (dwType == REG_SZ || dwType == REG_EXPAND_SZ) value.data = value.data.substr(0, value.data.find('\0'));
  return Transact(true, [&](Store& store, bool& changed) -> LONG {
    Key* key = nullptr;
    if (LONG found = FindOwn(store, hKey, path, key); found != ERROR_SUCCESS) return found;
    key->SetValue(value);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY hKey, LPCSTR lpValueName) {
  KeyPath path;
  if (!PathOf(hKey, nullptr, path)) return ERROR_INVALID_HANDLE;
  const std::string name = lpValueName ? lpValueName : "";
  return Transact(true, [&](Store& store, bool& changed) -> LONG {
    Key* key = nullptr;
    if (LONG found = FindOwn(store, hKey, path, key); found != ERROR_SUCCESS) return found;
    // Returns before `changed` is set, so a name that is not there causes no save.
    if (!key->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {
LONG DeleteKey(HKEY hKey, LPCSTR lpSubKey, bool tree) {
  KeyPath path;
  if (!PathOf(hKey, lpSubKey, path)) return ERROR_INVALID_HANDLE;
  if (path.size() < 2) return ERROR_ACCESS_DENIED;  // a root stays
  return Transact(true, [&](Store& store, bool& changed) -> LONG {
    // The parent is looked up because the key has to be erased from its parent's map.
    KeyPath parentPath(path.begin(), path.end() - 1);
    Key* parent = Find(store, parentPath);
    Key* key = parent ? parent->Child(path.back()) : nullptr;
    if (!key) return ERROR_FILE_NOT_FOUND;
    if (!tree && !key->children.empty()) return ERROR_ACCESS_DENIED;
    // Frees the key with all that is below it, so `key` is dead from here on. Handles opened on it
    // still hold their path, and operations on the key itself then answer ERROR_KEY_DELETED.
    parent->children.erase(Lower(path.back()));
    changed = true;
    return ERROR_SUCCESS;
  });
}
}  // namespace

LONG RegDeleteKey(HKEY hKey, LPCSTR lpSubKey) {
  // A missing name would mean the handle's own key, which is refused here.
  if (!lpSubKey || !*lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteKey(hKey, lpSubKey, false);
}

LONG RegDeleteTree(HKEY hKey, LPCSTR lpSubKey) { return DeleteKey(hKey, lpSubKey, true); }

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass, LPDWORD lpcchClass,
                  LPFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  KeyPath path;
  if (!PathOf(hKey, nullptr, path)) return ERROR_INVALID_HANDLE;
  // Keys have neither a class nor a write time in the store, so these outputs are emptied.
  if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
  return Transact(false, [&](Store& store, bool&) -> LONG {
    Key* key = nullptr;
    if (LONG found = FindOwn(store, hKey, path, key); found != ERROR_SUCCESS) return found;
    // Places follow the lower-case names and are counted anew on each call. Adding or deleting
    // keys between calls shifts them: after key 0 is deleted, the next one is at 0.
    if (dwIndex >= key->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = std::next(key->children.begin(), dwIndex);
    const std::string& name = it->second->name;
    // The size passed in counts the terminator and the one handed back does not: "Fonts" needs 6
    // and reports 5. When the buffer is too small the size is left as it was.
    if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    *lpcchName = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY hKey) {
  const auto value = reinterpret_cast<ULONG_PTR>(hKey);
  // Predefined roots were not opened, so there is nothing to close and the call succeeds.
  if (value >= 0x80000000u && value <= 0x80000003u) return ERROR_SUCCESS;
  // Checks the kind first, so that a handle to some other object is refused and not closed.
  if (!LookupHandleAs<RegKeyObject>(reinterpret_cast<HANDLE>(hKey))) return ERROR_INVALID_HANDLE;
  return CloseHandle(reinterpret_cast<HANDLE>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
