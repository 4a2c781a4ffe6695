// The settings file "Trayhold.user": its exact bytes, reading it back, and
// the column table built from its text, also from damaged texts.
#include "InboxSettings.h"
#include "InboxTestSupport.h"

#include <sys/stat.h>

namespace {

using qor::inbox::CInboxColumnTable;
using qor::inbox::SavedColumn;
using qor::test::InboxScratch;
using qor::test::ReadBytes;

// Empties the folder before handing it out, so a Trayhold.user left by an earlier loop round or
// run cannot make a check pass or fail.
std::filesystem::path Folder(const std::string& name) {
  const auto folder = InboxScratch() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

TEST(InboxSettingsFile, SaveWritesTheExactBytesAndLoadKeepsColumnsAndSuppression) {
  const std::vector<SavedColumn> columns{{"Id", 0}, {"Patient Name", 180}, {"Date", 170}};
  const std::string lines = "0 \"Id\" 0 \r\r\n1 \"Patient Name\" 180 \r\r\n2 \"Date\" 170 \r\r\n";
  struct Case {
    bool suppressed;
    // Suppression adds two blank lines and QuickHelp=0 after the columns. The blank line matters
    // to the reader, because it ends the column list before a line that is no column.
    std::string bytes;
  } cases[] = {{false, lines}, {true, lines + "\r\r\n\r\r\nQuickHelp=0\r\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suppressed);
    const auto folder = Folder("save");
    ASSERT_TRUE(qor::inbox::WriteSettingsFile(folder.string(),
                                              qor::inbox::FormatSettingsText(columns, c.suppressed)));
    EXPECT_EQ(ReadBytes(folder / "Trayhold.user"), c.bytes);

    const auto text = qor::inbox::ReadSettingsFile(folder.string());
    ASSERT_TRUE(text);
    EXPECT_EQ(qor::inbox::SuppressesQuickStart(*text), c.suppressed);
    CInboxColumnTable table;
    table.Build(text->c_str());
    // Three, not the sixteen of the default table, shows that the saved text was really used. A
    // text the reader rejects would fall back to the defaults without any error.
    ASSERT_EQ(table.Count(), 3);
    for (int i = 0; i < 3; ++i) {
      ASSERT_NE(table.Slot(i), nullptr);
      EXPECT_EQ(table.Slot(i)->strTitle, columns[size_t(i)].strTitle);
      EXPECT_EQ(table.Slot(i)->nWidth, columns[size_t(i)].nWidth);
    }
  }
}

TEST(InboxSettingsFile, AFileWithPlainLineEndsReadsAsTheProgramsOwn) {
  const auto folder = Folder("crlf");
  // The indexes 0 and 5 leave a gap on purpose. Count gives the filled slots, here 2, and not the
  // highest index plus one.
  std::ofstream(folder / "Trayhold.user", std::ios::binary) << "0 \"Id\" 7 \r\n5 \"Date\" 99 \r\n\r\nQuickHelp=0\r\n";
  const auto text = qor::inbox::ReadSettingsFile(folder.string());
  ASSERT_TRUE(text);
  CInboxColumnTable table;
  table.Build(text->c_str());
  EXPECT_EQ(table.Count(), 2);
  ASSERT_NE(table.Slot(5), nullptr);
  EXPECT_EQ(table.Slot(5)->nWidth, 99);
  EXPECT_TRUE(qor::inbox::SuppressesQuickStart(*text));
}

TEST(InboxSettingsFile, NothingIsReadFromAMissingOversizedOrBinaryFileOrAnUnsetFolder) {
  EXPECT_FALSE(qor::inbox::ReadSettingsFile(""));
  EXPECT_FALSE(qor::inbox::ReadSettingsFile(Folder("missing").string()));
  // The padding alone is one byte over kMaxSettingsFile, so the file is refused by its size
  // whatever text follows it.
  const auto big = Folder("big");
  std::ofstream(big / "Trayhold.user", std::ios::binary)
      << std::string(qor::inbox::kMaxSettingsFile + 1, ' ') << "QuickHelp=0";
  EXPECT_FALSE(qor::inbox::ReadSettingsFile(big.string()));
  const auto binary = Folder("binary");
  // The length is passed because the literal holds a NUL, at which a plain C string would stop.
  // The good line takes 11 bytes and the three binary ones make 14.
  std::ofstream(binary / "Trayhold.user", std::ios::binary) << std::string("0 \"Id\" 7 \r\n\0\x01\xff", 14);
  EXPECT_FALSE(qor::inbox::ReadSettingsFile(binary.string()));
  const auto folder = Folder("fifo");
  // Opening a FIFO for reading normally blocks until a writer comes, so a reader that merely
  // opened the path would hang the test program here. mkfifo also fails on an existing path, which
  // is why the folder has to be fresh.
  ASSERT_EQ(mkfifo((folder / "Trayhold.user").c_str(), 0600), 0);
  EXPECT_FALSE(qor::inbox::ReadSettingsFile(folder.string())) << "a FIFO is not waited on";
}

TEST(InboxSettingsFile, NothingIsWrittenWithoutFolderOrText) {
  EXPECT_FALSE(qor::inbox::WriteSettingsFile("", "0 \"Id\" 0 \r\n"));
  const auto folder = Folder("empty");
  EXPECT_FALSE(qor::inbox::WriteSettingsFile(folder.string(), ""));
  // A refused write must leave no file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(folder / "Trayhold.user"));
}

TEST(InboxColumnTable, DefaultsHoldSixteenColumnsInAverageCharacters) {
  CInboxColumnTable table;
  // Set before Build, because the default widths are counts of average characters times this
  // value: 18 * 7 = 126 for the patient name, 17 * 7 = 119 for the date.
  table.m_nAveCharWidth = 7;
  table.Build(nullptr);
  ASSERT_EQ(table.Count(), 16);
  const std::pair<const char*, int> expected[] = {
      {"Id", 0},          {"Reporting", 0},     {"Reports", 21},    {"Patient Name", 126},
      {"Patient ID", 70}, {"Date", 119},        {"Description", 140}, {"Status", 77},
      {"Accession", 77},  {"Modality", 63},     {"Procedures", 140}, {"Images", 56},
      {"Series", 56},     {"Facility", 0},      {"Source", 0},      {"Location", 0}};
  for (int i = 0; i < 16; ++i) {
    ASSERT_NE(table.Slot(i), nullptr);
    EXPECT_EQ(table.Slot(i)->nIndex, i);
    EXPECT_EQ(table.Slot(i)->strTitle, expected[i].first);
    EXPECT_EQ(table.Slot(i)->nWidth, expected[i].second);
  }
}

TEST(InboxColumnTable, ReaderTakesGoodLinesAndFallsBackToDefaultsOnAnyBadOne) {
  // The two titles lie on either side of the length limit: 255 characters are kept whole, while
  // 300 make the whole text count as bad.
  const std::string longTitle(300, 'x');
  const std::string maxTitle(255, 'y');
  struct Case {
    const char* name;
    std::string text;
    // Slots expected as "index:title:width"; empty for the default table.
    std::vector<std::string> slots;
  } cases[] = {
      {"no column line first", "QuickHelp=0\r\n0 \"Id\" 5 \r\n", {}},
      {"empty text", "", {}},
      {"blank line first", "\r\n0 \"Id\" 5 \r\n", {}},
      {"empty line ends the columns", "0 \"Id\" 5\n\nQuickHelp=0\n", {"0:Id:5"}},
      {"title of 300 characters", "0 \"" + longTitle + "\" 5 \r\n", {}},
      {"title of 255 characters", "0 \"" + maxTitle + "\" 5 \r\n", {"0:" + maxTitle + ":5"}},
      {"empty title", "0 \"\" 5 \r\n", {}},
      {"index 30", "0 \"Id\" 5 \r\n30 \"Far\" 5 \r\n", {}},
      {"index -1", "-1 \"Neg\" 5 \r\n", {}},
      {"index 29", "29 \"Last\" 4 \r\n", {"29:Last:4"}},
      {"repeated index", "3 \"A\" 10 \r\n3 \"B\" 20 \r\n", {"3:B:20"}},
      {"missing width", "0 \"Id\" \r\n", {}},
      {"blank line ends the columns", "0 \"Id\" 5 \r\n\r\nnot a column\r\n", {"0:Id:5"}},
      {"last line without line feed", "0 \"Id\" 5 \r\n4 \"PID\" 6", {"0:Id:5", "4:PID:6"}},
      {"huge width", "1 \"W\" 99999999999999999999 \r\n", {"1:W:2147483647"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CInboxColumnTable table;
    table.Build(c.text.c_str());
    std::vector<std::string> slots;
    // Goes through all slots rather than up to Count, since the table may have gaps: the index 29
    // case fills one slot, far from the start.
    for (int i = 0; i < CInboxColumnTable::kSlots; ++i)
      if (const auto* column = table.Slot(i))
        slots.push_back(std::to_string(column->nIndex) + ":" + column->strTitle + ":" + std::to_string(column->nWidth));
    // Sixteen columns with Patient Name in slot 3 identify the default table, which none of the
    // short texts above could produce.
    if (c.slots.empty()) {
      EXPECT_EQ(table.Count(), 16);
      EXPECT_EQ(table.Slot(3)->strTitle, "Patient Name");
    } else {
      EXPECT_EQ(slots, c.slots);
    }
  }
}

}  // namespace
