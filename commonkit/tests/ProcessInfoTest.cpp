// Process facts, user defaults, the kit's bundle and the notification centre.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/BFArray.h"
#include "foundation/BFProcessInfo.h"
#include "foundation/BFString.h"

namespace {

// Checks facts about the running process and the services built on them. The string and
// notification tests open an autorelease pool before they ask the kit for objects. The cases run
// in the test process itself, so what they change there, LC_ALL and the shared notification
// centre's observers, they undo before they end.
TEST(FoundationProcess, UniqueStringsHostAndMonths) {
  BFAutoreleasePool pool;
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(BFProcessInfo::GloballyUniqueString());
  EXPECT_EQ(seen.size(), 100u);
  std::string host = BFProcessInfo::HostName();
  EXPECT_FALSE(host.empty());
  // The set is sorted, so this looks at the smallest string: it must start with the host name and
  // an underscore.
  EXPECT_EQ(seen.begin()->rfind(host + "_", 0), 0u);

  // The expected name is English, so the locale is forced to C while the month names are fetched.
  setenv("LC_ALL", "C", 1);
  BFArray* months = BFUserDefaults::ArrayForKey("MonthNameArray");
  unsetenv("LC_ALL");
  ASSERT_NE(months, nullptr);
  ASSERT_EQ(months->count(), 12u);
  EXPECT_EQ(static_cast<BFString*>(months->objectAtIndex(0))->text(), "January");
  EXPECT_EQ(BFUserDefaults::ArrayForKey("Other"), nullptr);
  EXPECT_EQ(BFUserDefaults::StringForKey("ThisDayDesignations"), nullptr);
}

TEST(FoundationProcess, KitBundleIsTheLibraryFolder) {
  const BFBundle& bundle = BFBundle::KitBundle();
  char resolved[4096];
  ASSERT_NE(realpath(QOR_BIN_DIR, resolved), nullptr);
  EXPECT_EQ(bundle.bundlePath(), resolved);
  EXPECT_EQ(bundle.resourcePath(), std::string(resolved) + "/res");
  EXPECT_EQ(bundle.pathForResource("no-such-resource", "plist"), "");
  EXPECT_EQ(bundle.localizedString("Unknown", "locale"), "Unknown");
}

TEST(FoundationProcess, NotificationsReachMatchingObservers) {
  BFAutoreleasePool pool;
  BFNotificationCenter& center = BFNotificationCenter::DefaultCenter();
  BFString* sender = BFString::WithCString("sender");
  std::string heard;
  int a = 0, b = 0;
  // The first observer names a notification and takes it from anyone; the second leaves the name
  // empty and takes whatever its sender posts.
  center.addObserver(
      &a, [&](const std::string& name, BFObject*) { heard += "a:" + name + ";"; }, "Loaded", nullptr);
  center.addObserver(
      &b, [&](const std::string& name, BFObject*) { heard += "b:" + name + ";"; }, "", sender);
  // The null sender reaches only a. The next post reaches only b, and so does the third, since a
  // is gone by then. The last finds no observer.
  center.postNotification("Loaded", nullptr);
  center.postNotification("Other", sender);
  center.removeObserver(&a);
  center.postNotification("Loaded", sender);
  center.removeObserver(&b);
  center.postNotification("Loaded", sender);
  EXPECT_EQ(heard, "a:Loaded;b:Other;b:Loaded;");

  try {
    throw BFException("FileError", "cannot read");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "cannot read");
    EXPECT_EQ(dynamic_cast<const BFException&>(e).name(), "FileError");
  }
}

}  // namespace
