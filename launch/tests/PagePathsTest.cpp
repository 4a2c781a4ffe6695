// The page host's paths: names resolved against the page, the default page,
// the disc root, and libraries loaded by path.
#include "PagePaths.h"
#include "LaunchFixture.h"

#include "kernel/Module.h"

#include <fstream>

namespace {

using qor::test::LaunchScratch;

TEST(PagePaths, NamesResolveAgainstThePagesFolderAndLoseDotSegments) {
  // The reference is the page's file, so its last part is dropped before the path is joined on:
  // "..\x.dll" against D:\disc\pages\index.htm drops index.htm, then pages, and gives
  // D:\disc\x.dll. Extra ".." parts stop at the root, so "../../../x" gives "/x". Paths with a
  // root, drive or server stand on their own, and a URL keeps even its dot segments.
  struct Case {
    const char* path;
    const char* reference;
    const char* expected;
  } cases[] = {
      {"lib\\tool.dll", "D:\\disc\\index.htm", "D:\\disc\\lib\\tool.dll"},
      {"lib/tool.dll", "/disc/pages/index.htm", "/disc/pages/lib/tool.dll"},
      {"..\\x.dll", "D:\\disc\\pages\\index.htm", "D:\\disc\\x.dll"},
      {"./a/../b.htm", "/disc/index.htm", "/disc/b.htm"},
      {"../../../x", "/disc/index.htm", "/x"},
      {"/abs/tool.dll", "/disc/index.htm", "/abs/tool.dll"},
      {"C:\\abs\\tool.dll", "/disc/index.htm", "C:\\abs\\tool.dll"},
      {"\\\\server\\share\\t.dll", "/disc/index.htm", "\\\\server\\share\\t.dll"},
      {"http://host/a/../b", "/disc/index.htm", "http://host/a/../b"},
      {"tool.dll", "index.htm", "tool.dll"},
      {"", "/disc/index.htm", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePagePath(c.path, c.reference), c.expected) << c.path;
  // Long enough to go past the limit for cleaning up. The path is still joined to the page's
  // folder, but its "./" stays in.
  const std::string longName(300, 'a');
  EXPECT_EQ(ResolvePagePath("./" + longName, "/d/i.htm"), "/d/./" + longName) << "too long: left as it was";
}

TEST(PagePaths, TheDefaultPageIsAnHtmFileInAnyCaseAndNeverAFolder) {
  const auto folder = LaunchScratch() / "default";
  std::filesystem::remove_all(folder);
  // A folder whose name ends like a page's. It stays there while INDEX.HTM is looked for, so it
  // must be passed over then too.
  std::filesystem::create_directories(folder / "dir.htm");
  EXPECT_EQ(FindDefaultPage(folder.string()), "") << "a folder is no page";
  std::ofstream(folder / "notes.txt") << "x";
  std::ofstream(folder / "INDEX.HTM") << "<html></html>";
  // The slash at the end of the folder must not show up twice in the result.
  EXPECT_EQ(FindDefaultPage(folder.string() + "/"), (folder / "INDEX.HTM").string());
  EXPECT_EQ(FindDefaultPage((folder / "missing").string()), "");
  EXPECT_EQ(FindDefaultPage(""), "") << "the program folder holds no page";
}

TEST(PagePaths, TheDiscRootIsTheFolderAbovePagesBesideTheProgramFolder) {
  const auto disc = LaunchScratch() / "rootdisc";
  std::filesystem::remove_all(disc);
  std::filesystem::create_directories(disc / "pages");
  std::ofstream(disc / "pages" / "index.htm") << "x";
  const std::string pages = std::filesystem::canonical(disc / "pages").string();
  // The test program does not lie beside this disc, so the root is the page's own folder and not
  // the disc above it.
  EXPECT_EQ(qor::launch::DiscRootFor((disc / "pages" / "index.htm").string()), pages);
  // A page beside this program's folder: the folder above both.
  const auto programFolder = std::filesystem::path(qor::kernel::ProgramFolder());
  // A sibling of the program's folder, which makes their common parent the root.
  const auto besides = programFolder.parent_path() / "launch-test-pages";
  std::filesystem::create_directories(besides);
  std::ofstream(besides / "index.htm") << "x";
  EXPECT_EQ(qor::launch::DiscRootFor((besides / "index.htm").string()),
            std::filesystem::canonical(programFolder.parent_path()).string());
  // This folder lies outside the scratch folder, so the test removes it itself.
  std::filesystem::remove_all(besides);
}

TEST(PagePaths, ALibraryPathNamesItsSoFileWithoutRegardToCase) {
  const auto folder = LaunchScratch() / "modules" / "Lib";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(qor::test::LaunchTestDir() + "/PageToolBare.so", folder / "PageToolBare.so",
                             std::filesystem::copy_options::overwrite_existing);
  // Differs from the file in three ways: a backslash, the case of both names, and .DLL in place of
  // .so. The result must carry the names as they are on disk.
  const std::string written = (LaunchScratch() / "modules").string() + "\\lib\\PAGETOOLBARE.DLL";
  EXPECT_EQ(qor::kernel::ModuleFileForPath(written.c_str()), (folder / "PageToolBare.so").string());
  HMODULE module = qor::kernel::LoadModuleFromPath(written.c_str());
  ASSERT_NE(module, nullptr);
  // Finding an export shows that the file was really loaded as a library.
  EXPECT_NE(GetProcAddress(module, "Six"), nullptr);
  FreeLibrary(module);
  EXPECT_EQ(qor::kernel::LoadModuleFromPath((folder / "Missing.dll").string().c_str()), nullptr);
  // Must directly follow the failed load, since a later call may replace the error code.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  // The same path loaded above, so the file is there and the refusal is due to the folder in the
  // name.
  EXPECT_EQ(LoadLibrary(written.c_str()), nullptr) << "LoadLibrary takes no folder";
}

}  // namespace
