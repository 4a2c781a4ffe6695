// Process facts, user defaults, the kit's bundle and the notification centre.
#include "BFProcessInfo.h"

#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>

#include "BFArray.h"
#include "BFString.h"

// Answers questions about the process from system calls and keeps an in-process list of
// notification callbacks. GloballyUniqueString() builds on HostName(), and pathForResource() looks
// below the folder that KitBundle() works out on its first call. The bundle and the notification
// centre are shared by the whole process, while the random generator belongs to one thread.
std::string BFProcessInfo::HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

int BFProcessInfo::ProcessIdentifier() { return static_cast<int>(getpid()); }

std::string BFProcessInfo::GloballyUniqueString() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937 random{std::random_device{}()};
  struct timeval now;
  gettimeofday(&now, nullptr);
  char text[96];
  // In process 4660, at 255 microseconds past the second, the first call gives "_1234_", the
  // seconds in hex, "000ff", eight random digits and "_1". The fixed width of the microseconds
  // keeps them apart from the seconds before them.
  std::snprintf(text, sizeof text, "_%x_%lx%05lx_%08x_%x", static_cast<unsigned>(getpid()),
                static_cast<unsigned long>(now.tv_sec), static_cast<unsigned long>(now.tv_usec),
                static_cast<unsigned>(random()), ++counter);
  return HostName() + text;
}

BFArray* BFUserDefaults::ArrayForKey(const std::string& key) {
  if (key != "MonthNameArray") return nullptr;
  locale_t user = newlocale(LC_TIME_MASK, "", nullptr);
  if (!user) user = newlocale(LC_TIME_MASK, "C", nullptr);
  BFArray* months = BFArray::Array();
  for (int i = 0; i < 12; ++i) {
    const char* name = user ? nl_langinfo_l(static_cast<nl_item>(MON_1 + i), user) : "";
    months->addObject(BFString::WithCString(name));
  }
  if (user) freelocale(user);
  return months;
}

const char* BFUserDefaults::StringForKey(const std::string&) { return nullptr; }

const BFBundle& BFBundle::KitBundle() {
  static const BFBundle bundle = [] {
    Dl_info info = {};
    std::string folder = ".";
    // Asks the loader which file holds this very function; if it cannot tell, the folder stays
    // ".".
    if (dladdr(reinterpret_cast<void*>(&BFBundle::KitBundle), &info) && info.dli_fname) {
      std::string file = info.dli_fname;
      size_t slash = file.rfind('/');
      // "/opt/kit/Basalt.so" gives "/opt/kit"; a file directly under the root keeps "/" instead of
      // an empty folder.
      if (slash != std::string::npos) folder = slash == 0 ? "/" : file.substr(0, slash);
    }
    char resolved[4096];
    // Made absolute once, so a later change of working directory does not move the bundle.
    if (realpath(folder.c_str(), resolved)) folder = resolved;
    return BFBundle(folder);
  }();
  return bundle;
}

std::string BFBundle::pathForResource(const std::string& name, const std::string& type) const {
  std::string path = resourcePath() + "/" + name + (type.empty() ? "" : "." + type);
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
}

std::string BFBundle::localizedString(const std::string& key, const std::string&) const { return key; }

BFNotificationCenter& BFNotificationCenter::DefaultCenter() {
  static BFNotificationCenter* center = new BFNotificationCenter;  // lives for the process
  return *center;
}

void BFNotificationCenter::addObserver(const void* observer, Callback callback, const std::string& name,
                                       const BFObject* object) {
  if (callback) m_observers.push_back({observer, std::move(callback), name, object});
}

void BFNotificationCenter::removeObserver(const void* observer) {
  std::erase_if(m_observers, [observer](const Observer& o) { return o.observer == observer; });
}

void BFNotificationCenter::postNotification(const std::string& name, BFObject* object) {
  // A copy: observers may add or remove observers while they run.
  std::vector<Observer> now = m_observers;
  // An empty name matches every notification and a null object every sender. Since the loop runs
  // over the copy, an observer added by a callback is first called at the next post.
  for (const Observer& o : now)
    if ((o.name.empty() || o.name == name) && (!o.object || o.object == object)) o.callback(name, object);
}
