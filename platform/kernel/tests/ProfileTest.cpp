/*
 * Writes a small INI file and reads it back through GetPrivateProfileString, checking the text and
 * the returned length for found, empty, missing and cut values.
 */
#include "kernel/Profile.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

TEST(ProfileTest, ValuesBySectionAndKeyWithoutRegardToCase) {
  ScratchFolder folder;
  const std::string path = folder / "RelNote.ini";
  // Blanks around section, key and value and the quotes around 118 must be removed. Other comes
  // first with its own Version, so a search that ignores sections would return 1.0. Empty is
  // present, so it gives an empty text and not the default.
  std::ofstream(path) << "; notes\n[Other]\nVersion=1.0\n[ vondra ]\n  VERSION = 5.2 \nBuildNo=\"118\"\nEmpty=\n";
  char text[16];
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {{"Vondra", "Version", "5.2"}, {"VONDRA", "buildno", "118"},  {"Other", "Version", "1.0"},
               {"Vondra", "Empty", ""},      {"Vondra", "Missing", "dflt"}, {"Missing", "Version", "dflt"}};
  for (const auto& c : cases) {
    const DWORD n = GetPrivateProfileString(c.section, c.key, "dflt", text, sizeof text, path.c_str());
    EXPECT_STREQ(text, c.expected) << c.section << " " << c.key;
    EXPECT_EQ(n, std::string(c.expected).size());
  }
  EXPECT_EQ(GetPrivateProfileString("Vondra", "Version", "x", text, sizeof text, (folder / "none.ini").c_str()), 1u);
  EXPECT_STREQ(text, "x") << "a missing file gives the default";
  char small[3];
  // Three bytes hold two characters and the terminator, so 118 becomes 11 and the result is 2.
  EXPECT_EQ(GetPrivateProfileString("Vondra", "BuildNo", "", small, sizeof small, path.c_str()), 2u);
  EXPECT_STREQ(small, "11") << "cut to the buffer";
}

}  // namespace
