// The runtime layer: pools and ownership, strings and paths, collections and
// the text property list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BFArray.h"
#include "foundation/BFCalendarDate.h"
#include "foundation/BFData.h"
#include "foundation/BFDictionary.h"
#include "foundation/BFNumber.h"
#include "foundation/BFPropertyList.h"
#include "foundation/BFSet.h"
#include "foundation/BFString.h"

namespace {

// Counts how many of its kind are alive, to see pools release them.
class Probe : public BFObject {
 public:
  // Shared by all the tests here, so each has to bring it back to 0 or the counts in the next one
  // start off wrong.
  static int alive;
  Probe() { ++alive; }

 protected:
  // A protected destructor keeps a probe off the stack and away from a plain delete; it has to end
  // through release(), which is the path under test.
  ~Probe() override { --alive; }
};
int Probe::alive = 0;

TEST(FoundationPool, InnermostPoolOwnsAutoreleasedObjects) {
  Probe* kept = nullptr;
  {
    BFAutoreleasePool outer;
    BFAutoreleased(new Probe);
    {
      BFAutoreleasePool inner;
      BFAutoreleased(new Probe);
      // The third probe ends up with two references, one owned by the inner pool and one by kept.
      // When the pool ends it drops its own, which leaves a retain count of 1.
      kept = static_cast<Probe*>(BFAutoreleased(new Probe)->retain());
      EXPECT_EQ(inner.count(), 2u);
      EXPECT_EQ(Probe::alive, 3);
    }
    EXPECT_EQ(Probe::alive, 2);  // the inner pool released its two; one was retained
    EXPECT_EQ(kept->retainCount(), 1);
  }
  EXPECT_EQ(Probe::alive, 1);
  kept->release();
  EXPECT_EQ(Probe::alive, 0);

  // A collection retains what it holds beyond the pool of its items.
  BFArray* held = nullptr;
  {
    BFAutoreleasePool pool;
    // Array() hands back an object that the pool owns, so without this retain the array would end
    // with the pool and held would dangle.
    held = static_cast<BFArray*>(BFArray::Array()->retain());
    // The probe gets one reference from the pool and one from the array. Only the array's is left
    // after the block, so alive is still 1.
    held->addObject(BFAutoreleased(new Probe));
  }
  EXPECT_EQ(Probe::alive, 1);
  // This is the last reference to the array; ending the array releases the probe it holds.
  held->release();
  EXPECT_EQ(Probe::alive, 0);
}

TEST(FoundationPool, CStringsLiveUntilTheirPoolEnds) {
  BFAutoreleasePool outer;
  const char* text = nullptr;
  {
    BFAutoreleasePool inner;
    // The pointer is good only while the inner pool lives, so the text is compared inside the
    // block and not read after it.
    text = BFString::WithCString("pooled")->cString();
    EXPECT_STREQ(text, "pooled");
    EXPECT_EQ(inner.count(), 2u);  // the string and its C copy
  }
  // Zero here shows that both objects went to the innermost pool and were not handed on to the
  // outer one.
  EXPECT_EQ(outer.count(), 0u);
  // With no pool at all, a thread's objects are released when it ends.
  std::thread([] {
    // The outer pool is still open, but on the main thread. The probe is gone after the join, so
    // it did not land in that pool. The join also orders the two threads' access to the plain
    // counter.
    BFAutoreleased(new Probe);
    EXPECT_EQ(Probe::alive, 1);
  }).join();
  EXPECT_EQ(Probe::alive, 0);
}

TEST(FoundationString, PathsTable) {
  BFAutoreleasePool pool;
  // Deleting a component only cuts the text: "/a//b/./../c/" loses its doubled and trailing
  // slashes but keeps the dots, giving "/a/b/./..". Standardizing also resolves the dots and gives
  // "/a/c". Backslashes come out as slashes, ".." above the root vanishes, a leading ".." in a
  // relative path stays, and a name that begins with its only dot has no extension.
  struct Case {
    const char* path;
    const char* last;
    const char* deleted;
    const char* extension;
    const char* standard;
  } cases[] = {
      {"/a/b/c.txt", "c.txt", "/a/b", "txt", "/a/b/c.txt"},
      {"/a//b/./../c/", "c", "/a/b/./..", "", "/a/c"},
      {"C:\\disc\\DICOMDIR", "DICOMDIR", "C:/disc", "", "C:/disc/DICOMDIR"},
      {"/", "/", "/", "", "/"},
      {"name", "name", "", "", "name"},
      {"../x/./y", "y", "../x/.", "", "../x/y"},
      {"/..", "..", "/", "", "/"},
      {".profile", ".profile", "", "", ".profile"},
      {"a.b/c", "c", "a.b", "", "a.b/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BFString* s = BFString::WithCString(c.path);
    EXPECT_EQ(s->lastPathComponent()->text(), c.last);
    EXPECT_EQ(s->stringByDeletingLastPathComponent()->text(), c.deleted);
    EXPECT_EQ(s->pathExtension()->text(), c.extension);
    EXPECT_EQ(s->stringByStandardizingPath()->text(), c.standard);
  }
  // Joining puts exactly one slash between the parts, whichever side brings its own, and none
  // before the component when the base is empty.
  EXPECT_EQ(BFString::WithCString("/a/")->stringByAppendingPathComponent("b")->text(), "/a/b");
  EXPECT_EQ(BFString::WithCString("")->stringByAppendingPathComponent("b")->text(), "b");
  EXPECT_EQ(BFString::WithCString("/")->stringByAppendingPathComponent("/b")->text(), "/b");
}

TEST(FoundationString, FormatSplitCaseAndValues) {
  BFAutoreleasePool pool;
  BFArray* list = BFArray::Array();
  list->addObject(BFString::WithCString("x y"));
  list->addObject(BFNumber::WithInt(3));
  // %@ takes an object and writes its description, or (null) for a null pointer. %*d reads two
  // arguments, the width 3 and then the value 5, hence two spaces before the 5. In the list "x y"
  // is quoted because of its space, while 3 is not.
  BFString* s = BFString::WithFormat("%s|%5.2f|%-4d|%lu|%@|%@|%%|%*d", "t", 3.14159, 7, 12ul, list, nullptr, 3, 5);
  EXPECT_EQ(s->text(), "t| 3.14|7   |12|(\"x y\", 3)|(null)|%|  5");
  BFArray* parts = BFString::WithCString("a,,b")->componentsSeparatedByString(",");
  // The empty piece between the two commas counts, so "a,,b" gives three parts.
  ASSERT_EQ(parts->count(), 3u);
  EXPECT_EQ(static_cast<BFString*>(parts->objectAtIndex(1))->text(), "");
  // The text is single-byte Latin-1. Sharp s becomes one S, so the length stays the same, and \xE9
  // becomes \xC9. The literal is split after \xDF because the following e would otherwise be read
  // as another hex digit.
  EXPECT_EQ(BFString::WithCString("stra\xDF"
                                  "e \xE9")
                ->uppercaseString()
                ->text(),
            "STRASE \xC9");
  // The comparison ignores the accent as well as the case: \xFC counts as u.
  EXPECT_EQ(BFString::WithCString("M\xFCller")->caseInsensitiveCompare(BFString::WithCString("muller")), 0);
  // Leading blanks are skipped and reading stops at the first character that is not a digit.
  EXPECT_EQ(BFString::WithCString(" 42abc")->intValue(), 42);
}

TEST(FoundationCollections, OrderedDictionarySetAndData) {
  BFAutoreleasePool pool;
  BFDictionary* d = BFDictionary::Dictionary();
  d->setObjectForKey(BFString::WithCString("1"), "zeta");
  d->setObjectForKey(BFString::WithCString("2"), "alpha");
  d->setObjectForKey(BFString::WithCString("3"), "mid");
  d->setObjectForKey(BFString::WithCString("4"), "zeta");  // keeps its place
  d->removeObjectForKey("alpha");
  d->setObjectForKey(BFString::WithCString("5"), "alpha");  // comes back at the end
  // The description follows insertion order, so it shows both the value and the place of each key
  // in one comparison.
  EXPECT_EQ(BFPropertyList::Describe(d), "{zeta = 4; mid = 3; alpha = 5; }");
  EXPECT_EQ(static_cast<BFString*>(d->objectForKey("mid"))->text(), "3");
  EXPECT_EQ(d->objectForKey("none"), nullptr);
  EXPECT_EQ(d->allKeys()->count(), 3u);

  BFSet* set = BFSet::Set();
  set->addObject(BFString::WithCString("a"));
  // A second object with equal text is not added: members are compared by value, not by address.
  set->addObject(BFString::WithCString("a"));
  set->addObject(BFNumber::WithInt(1));
  EXPECT_EQ(set->count(), 2u);
  // The integer 1 and the double 1.0 are equal as numbers, so either finds the other.
  EXPECT_TRUE(set->containsObject(BFNumber::WithDouble(1.0)));

  char* block = static_cast<char*>(std::malloc(4));
  std::memcpy(block, "abcd", 4);
  // Ownership of the block passes to the data object, so it has to come from malloc and must not
  // be freed here.
  BFData* owned = BFData::WithBytesNoCopy(block, 4);  // freed with the pool
  EXPECT_TRUE(owned->isEqual(BFData::WithBytes("abcd", 4)));
}

TEST(FoundationPropertyList, RoundTripAndComments) {
  BFAutoreleasePool pool;
  // The text gathers the lenient parts of the syntax: both comment styles, an unquoted path, a
  // quoted key, empty containers and a comma before the closing bracket. The octal escape \101 is
  // 65, the letter A.
  const char* text =
      "// settings\n"
      "{\n"
      "  Name = \"Disc \\\"one\\\"\\n\\101\";  /* quoted, escapes */\n"
      "  Path = /media/cd-rom;\n"
      "  List = (a, \"b c\", (), {}, );\n"
      "  \"Empty\" = \"\";\n"
      "}\n";
  std::string error;
  BFObject* value = BFPropertyList::Parse(text, &error);
  ASSERT_NE(value, nullptr) << error;
  auto* d = dynamic_cast<BFDictionary*>(value);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(static_cast<BFString*>(d->objectForKey("Name"))->text(), "Disc \"one\"\nA");
  EXPECT_EQ(static_cast<BFString*>(d->objectForKey("Path"))->text(), "/media/cd-rom");
  std::string written = BFPropertyList::Describe(d);
  // Writing gives a normal form: comments and the trailing comma are gone, \101 has become a plain
  // A, and quotes remain only where needed. The key Empty loses its quotes, but the empty string
  // has to keep them.
  EXPECT_EQ(written,
            "{Name = \"Disc \\\"one\\\"\\nA\"; Path = /media/cd-rom; List = (a, \"b c\", (), {}); Empty = \"\"; }");
  BFObject* again = BFPropertyList::Parse(written, &error);
  ASSERT_NE(again, nullptr) << error;
  // Parsing the written form must give an equal value, so nothing that matters was lost on the way
  // out.
  EXPECT_TRUE(again->isEqual(d));
}

TEST(FoundationPropertyList, MalformedTextNamesItsLine) {
  BFAutoreleasePool pool;
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\n a = b;\n c = d\n}", "line 4: expected \";\" after a dictionary value"},
      {"(a, b", "line 1: unterminated array"},
      {"{ a = \"open; }", "line 1: unterminated quoted string"},
      {"(a b)", "line 1: expected \",\" or \")\" in an array"},
      {"{ (a) = b; }", "line 1: a dictionary key must be a string"},
      {"a\nb", "line 2: unexpected text after the value"},
      {"", "line 1: unexpected end of text"},
      {"{ a = ; }", "line 1: expected a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_EQ(BFPropertyList::Parse(c.text, &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
  // With no limit on depth, a parser that recurses for each bracket could exhaust the stack on
  // 100000 of them; the expected result is an ordinary error.
  std::string deep(100000, '(');
  std::string error;
  EXPECT_EQ(BFPropertyList::Parse(deep, &error), nullptr);
  EXPECT_EQ(error, "line 1: nesting too deep");
}

// Pins the local time zone to central Europe (daylight saving from the last
// Sunday of March at 02:00 to the last Sunday of October at 03:00).
class FoundationDate : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // An unset variable and an empty one mean different things, so the flag is kept apart from the
    // saved text.
    m_hadTz = tz != nullptr;
    if (tz) m_savedTz = tz;
    // In a POSIX zone string the sign counts hours west of UTC, so CET-1 is one hour east, shown
    // later as +0100. tzset() makes the C library take up the new value.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz) setenv("TZ", m_savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  BFAutoreleasePool m_pool;
  bool m_hadTz = false;
  std::string m_savedTz;
};

TEST_F(FoundationDate, FormatsAcrossDaylightSavingChange) {
  BFCalendarDate* before = BFCalendarDate::WithFields(2024, 3, 30, 0, 30, 9);
  ASSERT_NE(before, nullptr);
  BFCalendarDate* after = before->dateByAdding(0, 0, 1, 12, 35, 0);  // Sunday 13:05, summer time
  ASSERT_NE(after, nullptr);
  // %j counts from 1: 31 days of January, 29 of February and 30 of March give 090.
  const char* all = "%a %A %b %B %d %e %H %I %j %m %M %p %S %y %Y %Z %z %%";
  EXPECT_EQ(before->format(all), "Sat Saturday Mar March 30 30 00 12 090 03 30 AM 09 24 2024 CET +0100 %");
  EXPECT_EQ(after->format(all), "Sun Sunday Mar March 31 31 13 01 091 03 05 PM 09 24 2024 CEST +0200 %");
  // The clock moves on by 36 hours and 35 minutes, but the hour from 02:00 to 03:00 is skipped
  // that night, so one hour less really passes.
  EXPECT_EQ(after->secondsSince1970() - before->secondsSince1970(), (24 + 12 - 1) * 3600.0 + 35 * 60);
  EXPECT_EQ(after->dayOfWeek(), 0);
  EXPECT_EQ(after->dayOfYear(), 91);

  BFCalendarDate* read = BFCalendarDate::WithText("31-Mar-2024 13:05:09 CEST", "%d-%b-%Y %H:%M:%S %Z");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->compare(after), 0);
  // %F stands for the milliseconds here, not for the ISO date it means in strftime. 01 with PM
  // becomes 13.
  EXPECT_EQ(BFCalendarDate::WithText("Sunday, 31 March 2024 01:05:09.250 PM", "%A, %d %B %Y %I:%M:%S.%F %p")
                ->format("%H:%M:%S.%F"),
            "13:05:09.250");
  // Reading is strict: an unknown month name or text left after the format gives null, and so do
  // fields that name no real day, which are not carried over into the next month.
  EXPECT_EQ(BFCalendarDate::WithText("31-Mrz-2024", "%d-%b-%Y"), nullptr);
  EXPECT_EQ(BFCalendarDate::WithText("31-Mar-2024 trailing", "%d-%b-%Y"), nullptr);
  EXPECT_EQ(BFCalendarDate::WithFields(2023, 2, 29, 0, 0, 0), nullptr);
  EXPECT_EQ(BFCalendarDate::WithFields(2023, 13, 1, 0, 0, 0), nullptr);
  EXPECT_EQ(after->compare(before), 1);
  EXPECT_EQ(before->compare(after), -1);
}

TEST_F(FoundationDate, DifferencesAndAddedYears) {
  BFCalendarDate* from = BFCalendarDate::WithFields(2024, 1, 31, 10, 0, 0);
  BFCalendarDate* to = BFCalendarDate::WithFields(2024, 3, 31, 12, 0, 5);  // across the change
  int y, mo, d, h, mi, s;
  to->difference(from, &y, &mo, &d, &h, &mi, &s);
  // The difference is taken between the local clock fields, so 10:00:00 to 12:00:05 is two hours
  // and five seconds although the lost hour lies in between. Swapping the dates turns the sign of
  // each part.
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{0, 2, 0, 2, 0, 5}));
  from->difference(to, &y, &mo, &d, &h, &mi, &s);
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{0, -2, 0, -2, 0, -5}));
  BFCalendarDate* later = BFCalendarDate::WithFields(2027, 2, 3, 9, 59, 0);
  later->difference(from, &y, &mo, &d, &h, &mi, &s);
  // Three years lead to 31 January 2027 10:00, two days more to 2 February 10:00, and 23 hours 59
  // minutes remain to 3 February 09:59.
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{3, 0, 2, 23, 59, 0}));

  BFCalendarDate* leap = BFCalendarDate::WithFields(2024, 2, 29, 8, 0, 0);
  double next = BFCalendarDate::AddYearsToSeconds(leap->secondsSince1970(), 1);
  // 2025 has no 29 February, so the date moves on to 1 March; the local hour is kept.
  EXPECT_EQ(BFCalendarDate::WithSeconds(next)->format("%Y-%m-%d %H"), "2025-03-01 08");
}

}  // namespace
