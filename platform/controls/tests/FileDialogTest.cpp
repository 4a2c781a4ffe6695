// The file-open dialog: the script seam and the real window.
#include "ControlsTestSupport.h"

#include "controls/CommDlg.h"
#include "kernel/MessageBox.h"

#include <filesystem>
#include <fstream>

namespace qor::controls::test {
namespace {

namespace fs = std::filesystem;

// Checks GetOpenFileName in two ways: against a FileDialogScript that answers from a queue, and
// against the real dialog window listing a folder on disk. Request builds the structure for the
// calls, TempFolder supplies the files, and DialogDriver plays the user. The call does not return
// until the dialog closes, so the user's actions are queued on the driver beforehand and run
// inside the call, when the owner hears WM_ENTERIDLE. Results are read from the caller's buffer
// afterwards.
struct TempFolder {
  fs::path path;
  TempFolder() {
    // mkdtemp overwrites the six X's in place with a unique suffix, so it needs a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "filedialogXXXXXX").string();
    path = mkdtemp(pattern.data());
    fs::create_directory(path / "sub");
    std::ofstream(path / "a.dcm") << "x";
    std::ofstream(path / "b.txt") << "y";
  }
  ~TempFolder() {
    // The overload taking an error_code does not throw on a file system error; an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Stores the pointers it is given, so buffer, filter and folder must stay alive until the dialog
// call returns. The filter is a run of strings ended by an empty one, which is why the literals
// carry an explicit \0 before their own terminator.
OPENFILENAME Request(HWND owner, char* buffer, DWORD size, LPCSTR filter, LPCSTR folder) {
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = size;
  ofn.lpstrInitialDir = folder;
  ofn.lpstrTitle = "Destination Directory";
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  return ofn;
}

TEST(FileDialog, ScriptAnswersAndRecords) {
  FileDialogScript script;
  script.Choose("/discs/study/readme.txt");
  script.Cancel();
  script.Choose("/a/path/longer/than/the/buffer");
  char buffer[MAX_PATH] = {};
  OPENFILENAME ofn = Request(nullptr, buffer, sizeof buffer, "*.*\0", "/discs");
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_STREQ(buffer, "/discs/study/readme.txt");
  // The offsets count characters from the start of the buffer: "/discs/study/" is 13 long, so the
  // name begins at 13 and the extension, past the dot, at 20.
  EXPECT_STREQ(buffer + ofn.nFileOffset, "readme.txt");
  EXPECT_STREQ(buffer + ofn.nFileExtension, "txt");

  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  char small[8] = {};
  ofn.lpstrFile = small;
  ofn.nMaxFile = sizeof small;
  // The third answer has 30 characters and needs 31 with its terminator, so it cannot fit in 8.
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));

  const auto shown = script.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].title, "Destination Directory");
  EXPECT_EQ(shown[0].initialFolder, "/discs");
  // A lone filter text is its own pattern.
  EXPECT_EQ(shown[0].filters, (std::vector<std::string>{"*.*", "*.*"}));
  EXPECT_EQ(shown[0].flags, DWORD(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
}

// Drives the real window from the owner's idle time, one step per wait.
struct DialogDriver : ParentWindow {
  std::vector<std::function<void(HWND)>> steps;
  size_t next = 0;
  DialogDriver() {
    hook = [this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT*) {
      if (msg == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX) {
        HWND dialog = reinterpret_cast<HWND>(lParam);
        // The index moves on before the step runs, so an idle message arriving during a step gets
        // the following one. Once the steps run out the dialog is cancelled, which keeps a test
        // from waiting forever.
        if (next < steps.size()) steps[next++](dialog);
        else SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
      }
      return false;
    };
  }
};

std::vector<std::string> Listed(HWND dialog) {
  HWND list = GetDlgItem(dialog, 1120);
  std::vector<std::string> items;
  for (int i = 0; i < int(SendMessage(list, LB_GETCOUNT, 0, 0)); ++i) {
    char text[MAX_PATH] = {};
    SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

TEST(FileDialog, WindowListsTheFolderAndChoosesAFile) {
  TempFolder temp;
  DialogDriver owner;
  std::vector<std::string> all, dicom;
  owner.steps.push_back([&](HWND dialog) {
    EXPECT_FALSE(IsWindowEnabled(owner.hwnd()));  // modal
    all = Listed(dialog);
    HWND types = GetDlgItem(dialog, 1136);
    SendMessage(types, CB_SETCURSEL, 1, 0);
    // CB_SETCURSEL sends no notification, so the dialog is told of the change as if the user had
    // made it. Index 1 is the *.dcm pair, which drops b.txt and keeps the folders.
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(1136, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
    dicom = Listed(dialog);
    SetWindowText(GetDlgItem(dialog, 1152), "a.dcm");
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  char buffer[MAX_PATH] = {};
  const std::string folder = temp.path.string();
  OPENFILENAME ofn = Request(owner.hwnd(), buffer, sizeof buffer, "All files\0*.*\0DICOM\0*.dcm\0", folder.c_str());
  ofn.Flags |= OFN_FILEMUSTEXIST;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_EQ(fs::path(buffer), temp.path / "a.dcm");
  EXPECT_EQ(all, (std::vector<std::string>{"[..]", "[sub]", "a.dcm", "b.txt"}));
  EXPECT_EQ(dicom, (std::vector<std::string>{"[..]", "[sub]", "a.dcm"}));
  EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
}

TEST(FileDialog, ConfirmingWithoutANameChoosesTheFolderShown) {
  TempFolder temp;
  DialogDriver owner;
  owner.steps.push_back([](HWND dialog) {
    SetWindowText(GetDlgItem(dialog, 1152), "sub");  // a folder's name opens it
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  owner.steps.push_back([](HWND dialog) { SendMessage(dialog, WM_COMMAND, IDOK, 0); });
  char buffer[MAX_PATH] = {};
  const std::string folder = temp.path.string();
  OPENFILENAME ofn = Request(owner.hwnd(), buffer, sizeof buffer, "*.*\0", folder.c_str());
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_EQ(fs::path(buffer), temp.path / "sub");

  // Cancelling answers FALSE and leaves no error.
  DialogDriver cancelling;
  // With no steps queued, this driver cancels at the first idle message.
  ofn.hwndOwner = cancelling.hwnd();
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST(FileDialog, MissingFileIsRefusedWithAMessage) {
  TempFolder temp;
  qor::kernel::MessageBoxScript boxes;
  DialogDriver owner;
  owner.steps.push_back([](HWND dialog) {
    SetWindowText(GetDlgItem(dialog, 1152), "missing.dcm");
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  char buffer[MAX_PATH] = {};
  const std::string folder = temp.path.string();
  OPENFILENAME ofn = Request(owner.hwnd(), buffer, sizeof buffer, "*.*\0", folder.c_str());
  ofn.Flags |= OFN_FILEMUSTEXIST;
  EXPECT_FALSE(GetOpenFileName(&ofn));  // the driver cancels after the refusal
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].text.find("missing.dcm"), std::string::npos);
}

}  // namespace
}  // namespace qor::controls::test
