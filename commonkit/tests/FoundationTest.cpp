// The runtime layer: pools and ownership, strings and paths, collections and
// the text property list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/BFArray.h"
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
  static int alive;
  Probe() { ++alive; }

 protected:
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
    held = static_cast<BFArray*>(BFArray::Array()->retain());
    held->addObject(BFAutoreleased(new Probe));
  }
  EXPECT_EQ(Probe::alive, 1);
  held->release();
  EXPECT_EQ(Probe::alive, 0);
}

TEST(FoundationPool, CStringsLiveUntilTheirPoolEnds) {
  BFAutoreleasePool outer;
  const char* text = nullptr;
  {
    BFAutoreleasePool inner;
    text = BFString::WithCString("pooled")->cString();
    EXPECT_STREQ(text, "pooled");
    EXPECT_EQ(inner.count(), 2u);  // the string and its C copy
  }
  EXPECT_EQ(outer.count(), 0u);
  // With no pool at all, a thread's objects are released when it ends.
  std::thread([] {
    BFAutoreleased(new Probe);
    EXPECT_EQ(Probe::alive, 1);
  }).join();
  EXPECT_EQ(Probe::alive, 0);
}

TEST(FoundationString, PathsTable) {
  BFAutoreleasePool pool;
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
  EXPECT_EQ(BFString::WithCString("/a/")->stringByAppendingPathComponent("b")->text(), "/a/b");
  EXPECT_EQ(BFString::WithCString("")->stringByAppendingPathComponent("b")->text(), "b");
  EXPECT_EQ(BFString::WithCString("/")->stringByAppendingPathComponent("/b")->text(), "/b");
}

TEST(FoundationString, FormatSplitCaseAndValues) {
  BFAutoreleasePool pool;
  BFArray* list = BFArray::Array();
  list->addObject(BFString::WithCString("x y"));
  list->addObject(BFNumber::WithInt(3));
  BFString* s = BFString::WithFormat("%s|%5.2f|%-4d|%lu|%@|%@|%%|%*d", "t", 3.14159, 7, 12ul, list, nullptr, 3, 5);
  EXPECT_EQ(s->text(), "t| 3.14|7   |12|(\"x y\", 3)|(null)|%|  5");
  BFArray* parts = BFString::WithCString("a,,b")->componentsSeparatedByString(",");
  ASSERT_EQ(parts->count(), 3u);
  EXPECT_EQ(static_cast<BFString*>(parts->objectAtIndex(1))->text(), "");
  EXPECT_EQ(BFString::WithCString("stra\xDF" "e \xE9")->uppercaseString()->text(), "STRASE \xC9");
  EXPECT_EQ(BFString::WithCString("M\xFCller")->caseInsensitiveCompare(BFString::WithCString("muller")), 0);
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
  EXPECT_EQ(BFPropertyList::Describe(d), "{zeta = 4; mid = 3; alpha = 5; }");
  EXPECT_EQ(static_cast<BFString*>(d->objectForKey("mid"))->text(), "3");
  EXPECT_EQ(d->objectForKey("none"), nullptr);
  EXPECT_EQ(d->allKeys()->count(), 3u);

  BFSet* set = BFSet::Set();
  set->addObject(BFString::WithCString("a"));
  set->addObject(BFString::WithCString("a"));
  set->addObject(BFNumber::WithInt(1));
  EXPECT_EQ(set->count(), 2u);
  EXPECT_TRUE(set->containsObject(BFNumber::WithDouble(1.0)));

  char* block = static_cast<char*>(std::malloc(4));
  std::memcpy(block, "abcd", 4);
  BFData* owned = BFData::WithBytesNoCopy(block, 4);  // freed with the pool
  EXPECT_TRUE(owned->isEqual(BFData::WithBytes("abcd", 4)));
}

TEST(FoundationPropertyList, RoundTripAndComments) {
  BFAutoreleasePool pool;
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
  EXPECT_EQ(written,
            "{Name = \"Disc \\\"one\\\"\\nA\"; Path = /media/cd-rom; List = (a, \"b c\", (), {}); Empty = \"\"; }");
  BFObject* again = BFPropertyList::Parse(written, &error);
  ASSERT_NE(again, nullptr) << error;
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
  std::string deep(100000, '(');
  std::string error;
  EXPECT_EQ(BFPropertyList::Parse(deep, &error), nullptr);
  EXPECT_EQ(error, "line 1: nesting too deep");
}

}  // namespace
