// Installation paths: path keys resolved through the environment and the
// kit's path table.
#include "qorpath.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "QorPathInternal.h"
#include "foundation/BFDictionary.h"
#include "foundation/BFProcessInfo.h"
#include "foundation/BFPropertyList.h"
#include "foundation/BFString.h"
#include "qorstd.h"
#include "qortrace.h"

// Turns a path key into a folder with the help of a table that is loaded on first use and then
// kept. pathTable finds and parses the file; resolve climbs from an entry through its parents
// until an environment variable or an empty entry ends the climb, and appends the local folder
// names on the way back. The C functions pass a fixed key through folderOf, and the server list is
// drawn from five of the same folders. The loaded table and the substitute file name are shared by
// all lookups.
const char* const QORRootPathName = "QOR_ROOT_PATH";
const char* const QORSitePathName = "QOR_SITE_PATH";
const char* const QORLogPathName = "QOR_LOG_PATH";
const char* const QORTempPathName = "QOR_TEMP_PATH";
const char* const QORSiteConfigPathName = "QOR_SITE_CONFIG_PATH";
const char* const QORSiteDataPathName = "QOR_SITE_DATA_PATH";
const char* const QORSysPathName = "QOR_SYS_PATH";
const char* const QORAppsPathName = "QOR_APPS_PATH";
const char* const QORBundlePathName = "QOR_BUNDLE_PATH";
const char* const QORSysConfigPathName = "QOR_SYS_CONFIG_PATH";
const char* const QORSysDataPathName = "QOR_SYS_DATA_PATH";
const char* const QORFrameworkPathName = "QOR_FRAMEWORK_PATH";
const char* const QORServerPathName = "QOR_SERVER_PATH";
const char* const QORUtilityPathName = "QOR_UTILITY_PATH";
const char* const QORPrivateUtilityPathName = "QOR_PRIVATE_UTILITY_PATH";
const char* const QORUserPathName = "QOR_USER_PATH";
const char* const QORUserConfigPathName = "QOR_USER_CONFIG_PATH";
const char* const QORUserDataPathName = "QOR_USER_DATA_PATH";

namespace {

constexpr const char* kDefaultRoot = "d:/qor";
constexpr const char* kParentKey = "parent";
constexpr const char* kLocalKey = "local";
// Size in bytes of each returned server name, terminator included, so at most 255 characters of a
// folder are looked at.
constexpr int kServerSize = 256;

BFDictionary* ourPathDictionary = nullptr;  // held for the process once loaded
std::string ourTableFile;                   // tests: read this file in place of the bundle's

// The ok flag tells a failed open or read from an empty file, since both can give an empty string.
// After a read error the text holds whatever arrived before it, so test the flag first.
std::string readFile(const std::string& path, bool* ok) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  *ok = f != nullptr;
  if (!f) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  *ok = !std::ferror(f);
  std::fclose(f);
  return text;
}

// Entries may leave out the ";" after their last value, as in
// "{local=site;parent=QOR_ROOT_PATH}": it is put back before the brace.
std::string withClosingSemicolons(const std::string& text) {
  std::string out;
  // Set while the scan is inside a quoted string, where a brace is plain text and must not get a
  // semicolon.
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '\\' && i + 1 < text.size()) out += text[i++];
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '}') {
      // Looks back over white space at the last character already written. In
      // "{parent=QOR_ROOT_PATH}" that is "H", so a semicolon is added; "{}" and "{a=b;}" stay as
      // they are.
      size_t last = out.find_last_not_of(" \t\r\n");
      if (last != std::string::npos && out[last] != ';' && out[last] != '{') out += ';';
    }
    out += c;
  }
  return out;
}

// The table is a dictionary; the delivered file holds its entries one a line
// without the outer braces, which the reader adds.
BFDictionary* loadTable(const std::string& path) {
  bool ok = false;
  std::string text = readFile(path, &ok);
  if (!ok) return nullptr;
  // Text that does not begin with a brace is wrapped in a pair, and so is an empty or blank file,
  // which then reads as an empty dictionary.
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '{') text = "{\n" + text + "\n}";
  // A parse that gives nothing, or something other than a dictionary, becomes null here, and
  // pathTable reports it as a failed load.
  return dynamic_cast<BFDictionary*>(BFPropertyList::Parse(withClosingSemicolons(text), nullptr));
}

// Only a successful load is cached. After a failure the next call searches, and reports, again.
BFDictionary* pathTable() {
  if (ourPathDictionary) return ourPathDictionary;
  std::string file = QORCommonBundle()->pathForResource("directories", "plist");
  // A substitute file that does not exist gives an empty name and so takes the error branch below;
  // it does not fall back to the bundle's file.
  if (!ourTableFile.empty()) file = access(ourTableFile.c_str(), F_OK) == 0 ? ourTableFile : std::string();
  if (file.empty()) {
    tr_error(__FILE__, __LINE__, tr_INFORM_PROGRAMMER, nullptr, "Basalt",
             "Library resource corrupt, unable to location path dictionary file.");
    return nullptr;
  }
  BFDictionary* table = loadTable(file);
  if (!table) {
    tr_error(__FILE__, __LINE__, tr_INFORM_PROGRAMMER, nullptr, "Basalt",
             "Unable to load path directory file at \"%s\".", file.c_str());
    return nullptr;
  }
  ourPathDictionary = table;
  // This reference belongs to the static pointer and is given back in SetPathTableFile.
  ourPathDictionary->retain();
  return ourPathDictionary;
}

// The chain lists the keys met so far, with the starting key put in by the caller. A null from any
// level is passed straight up, so one broken parent makes the whole key unresolved. With an empty
// root entry, {local=site;parent=QOR_ROOT_PATH} first resolves the parent to "d:/qor" and then
// appends "site".
BFString* resolve(BFDictionary* table, const std::string& key, std::vector<std::string>& chain) {
  auto* entry = dynamic_cast<BFDictionary*>(table->objectForKey(key));
  if (!entry) return nullptr;
  // The variable is read only after the entry was found, so it has no effect for a key the table
  // does not list. It is tested at each level, so one set for a parent also moves the folders
  // below it. A variable set to an empty string still counts as set.
  if (const char* value = std::getenv(key.c_str())) return BFString::WithCString(value);
  if (entry->count() == 0) return BFString::WithCString(kDefaultRoot);
  auto* parent = dynamic_cast<BFString*>(entry->objectForKey(kParentKey));
  auto* local = dynamic_cast<BFString*>(entry->objectForKey(kLocalKey));
  if (!parent) return nullptr;
  // Tested before the recursion, which a loop in the table would otherwise never end. If A has
  // parent B and B has parent A, the chain is A, B when A turns up again. A key that is its own
  // parent is caught at once.
  if (std::find(chain.begin(), chain.end(), parent->text()) != chain.end()) {
    tr_error(__FILE__, __LINE__, tr_INFORM_PROGRAMMER, nullptr, "Basalt",
             "The path table's parent chain of \"%s\" comes back to \"%s\".", chain.front().c_str(),
             parent->text().c_str());
    return nullptr;
  }
  chain.push_back(parent->text());
  BFString* folder = resolve(table, parent->text(), chain);
  if (!folder) return nullptr;
  return folder->stringByAppendingPathComponent(local ? local->text().c_str() : "");
}

const char* folderOf(const char* key) {
  BFString* folder = ut_qor_path_with_name(key);
  return folder ? folder->lossyCString() : nullptr;
}

}  // namespace

// Dropping the cached table makes the next lookup read from the new source. Null or an empty name
// goes back to the bundle's file.
void basalt::SetPathTableFile(const char* file) {
  ourTableFile = file ? file : "";
  if (ourPathDictionary) ourPathDictionary->release();
  ourPathDictionary = nullptr;
}

BFString* ut_qor_path_with_name(const char* key) {
  BFDictionary* table = pathTable();
  if (!table || !key) return nullptr;
  std::vector<std::string> chain{key};
  return resolve(table, key, chain);
}

const char* ut_qor_user_config_dir(void) { return folderOf(QORUserConfigPathName); }
const char* ut_qor_temp_dir(void) { return folderOf(QORTempPathName); }
const char* ut_qor_log_dir(void) { return folderOf(QORLogPathName); }
const char* ut_qor_site_config_dir(void) { return folderOf(QORSiteConfigPathName); }
const char* ut_qor_sys_config_dir(void) { return folderOf(QORSysConfigPathName); }
const char* ut_qor_sys_data_dir(void) { return folderOf(QORSysDataPathName); }
const char* ut_qor_site_data_dir(void) { return folderOf(QORSiteDataPathName); }
const char* ut_qor_server_dir(void) { return folderOf(QORServerPathName); }
const char* ut_qor_apps_dir(void) { return folderOf(QORAppsPathName); }
const char* ut_qor_utility_dir(void) { return folderOf(QORUtilityPathName); }
const char* ut_qor_private_utility_dir(void) { return folderOf(QORPrivateUtilityPathName); }

int ut_get_remote_shared_servers(int* count, char*** servers) {
  // The set removes duplicates and also puts the returned names in sorted order.
  std::set<std::string> names;
  for (const char* key :
       {QORSysConfigPathName, QORSiteConfigPathName, QORUserConfigPathName, QORSysDataPathName, QORSiteDataPathName}) {
    const char* folder = folderOf(key);
    // Only folders that start with two backslashes name a server; local and unresolved ones are
    // passed over.
    if (!folder || std::strncmp(folder, "\\\\", 2) != 0) continue;
    std::string text(folder, strnlen(folder, kServerSize - 1));
    // The search starts at 2 to step over the leading backslashes. In "\\fs1\share" the next one
    // is at 5, which leaves "\\fs1"; with no further backslash the whole text is taken.
    names.insert(text.substr(0, text.find('\\', 2)));
  }
  // The count is stored even when no array is wanted, so a caller can ask for the number alone.
  if (count) *count = static_cast<int>(names.size());
  if (!servers) return 0;
  // At least one slot is requested, because calloc may return null for a size of zero.
  char** list = static_cast<char**>(std::calloc(names.empty() ? 1 : names.size(), sizeof(char*)));
  int n = 0;
  for (const std::string& name : names) {
    list[n] = static_cast<char*>(std::calloc(kServerSize, 1));
    // The buffer is zeroed and one byte larger than the most that is copied, so the name stays
    // terminated.
    std::strncpy(list[n++], name.c_str(), kServerSize - 1);
  }
  *servers = list;
  return 0;
}
