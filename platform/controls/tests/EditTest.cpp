// The edit control: typing, limits, numbers only, selection, lines, undo.
#include "ControlsTestSupport.h"

#include "kernel/MessageBox.h"

namespace qor::controls::test {
namespace {

std::string TextOf(HWND hwnd) {
  // Holds 255 characters and the terminator; longer text is cut.
  char text[256] = {};
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

std::pair<DWORD, DWORD> Selection(HWND edit) {
  DWORD start = 0, end = 0;
  // The positions come back through pointers, because the packed return value has only 16 bits for
  // each.
  SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

TEST(Edit, NumbersOnlyRefusesOtherCharactersWithABeep) {
  // Declared before the parent, so it outlives the window and its controls.
  qor::kernel::MessageBoxScript script;
  ParentWindow parent;
  HWND edit = parent.Child(WC_EDIT, "", ES_NUMBER | ES_AUTOHSCROLL, 10, 10, 100, 22, 1004);
  Type(edit, "1a2-3 ");
  EXPECT_EQ(TextOf(edit), "123");
  // The refused characters are 'a', '-' and the space.
  EXPECT_EQ(script.Beeps().size(), 3u);
  // Each accepted character changed the text once.
  auto codes = parent.Codes(1004, WM_COMMAND);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), UINT(EN_CHANGE)), 3);
}

TEST(Edit, LimitCutsTypingAndReplacementAndReportsIt) {
  ParentWindow parent;
  HWND edit = parent.Child(WC_EDIT, "", ES_AUTOHSCROLL, 10, 10, 100, 22, 7);
  SendMessage(edit, EM_LIMITTEXT, 5, 0);
  EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 5);
  Type(edit, "abcdefg");
  EXPECT_EQ(TextOf(edit), "abcde");
  auto codes = parent.Codes(7, WM_COMMAND);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), UINT(EN_CHANGE)), 5);
  // Seven characters against a limit of five give five changes and two reports of the limit.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), UINT(EN_MAXTEXT)), 2);

  // A replacement of the selection keeps what fits.
  SendMessage(edit, EM_SETSEL, 1, 3);
  // With two of the five characters selected, three remain and two more fit, so "XYZW" is cut to
  // "XY". The caret ends behind it, at 1 + 2 = 3.
  SendMessage(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("XYZW"));
  EXPECT_EQ(TextOf(edit), "aXYde");
  EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{3, 3}));
}

TEST(Edit, TypingReplacesTheSelectionAndKeysMoveTheCaret) {
  ParentWindow parent;
  HWND edit = parent.Child(WC_EDIT, "hello world", ES_AUTOHSCROLL, 10, 10, 200, 22, 3);
  SendMessage(edit, EM_SETSEL, 0, 5);
  Type(edit, "J");
  EXPECT_EQ(TextOf(edit), "J world");
  EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{1, 1}));

  SetFocus(edit);
  Key(VK_END);
  // Shift is injected as down and up around the two arrow keys so that they extend the selection.
  // From the end of "J world" at 7 the caret moves to 5, and EM_GETSEL reports the smaller
  // position first.
  qor::ui::InjectKey(VK_SHIFT, true);
  Key(VK_LEFT);
  Key(VK_LEFT);
  qor::ui::InjectKey(VK_SHIFT, false);
  // InjectKey only queues the release of Shift, so it needs its own Pump.
  Pump();
  EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{5, 7}));
  Key(VK_DELETE);
  EXPECT_EQ(TextOf(edit), "J wor");
  Type(edit, "\b\b");
  EXPECT_EQ(TextOf(edit), "J w");
  EXPECT_EQ(SendMessage(edit, EM_GETMODIFY, 0, 0), TRUE);

  EXPECT_TRUE(SendMessage(edit, EM_CANUNDO, 0, 0));
  SendMessage(edit, EM_UNDO, 0, 0);
  // Undo takes back just the last backspace, not both.
  EXPECT_EQ(TextOf(edit), "J wo");

  // Setting the text is not a change by the user.
  SetWindowText(edit, "fresh");
  EXPECT_EQ(SendMessage(edit, EM_GETMODIFY, 0, 0), FALSE);
  EXPECT_FALSE(SendMessage(edit, EM_CANUNDO, 0, 0));
}

TEST(Edit, ClickPlacesTheCaretAndSelectAllWorks) {
  ParentWindow parent;
  HWND edit = parent.Child(WC_EDIT, "abc", ES_AUTOHSCROLL, 10, 10, 200, 22, 3);
  Click(edit, 150, 10);  // right of the text
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{3, 3}));
  Click(edit, 1, 10);
  EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 0}));
  // An end of -1 stands for the end of the text.
  SendMessage(edit, EM_SETSEL, 0, -1);
  EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 3}));
}

TEST(Edit, ReadOnlyRefusesTypingButNotSetText) {
  ParentWindow parent;
  HWND edit = parent.Child(WC_EDIT, "fixed", ES_READONLY, 10, 10, 100, 22, 3);
  Type(edit, "x\b");
  SetFocus(edit);
  Key(VK_DELETE);
  EXPECT_EQ(TextOf(edit), "fixed");
  SetWindowText(edit, "new");
  EXPECT_EQ(TextOf(edit), "new");
  SendMessage(edit, EM_SETREADONLY, FALSE, 0);
  Type(edit, "!");
  // Setting the text left the caret at the start, so the typed character lands in front.
  EXPECT_EQ(TextOf(edit), "!new");
}

TEST(Edit, MultiLineKeepsLinesAndSingleLineDropsLineBreaks) {
  ParentWindow parent;
  HWND multi = parent.Child(WC_EDIT, "", ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, 10, 10, 200, 60, 1);
  HWND single = parent.Child(WC_EDIT, "", ES_AUTOHSCROLL, 10, 80, 200, 22, 2);
  SetWindowText(multi, "a\r\nbb\r\nccc");
  SetWindowText(single, "a\r\nbb");
  EXPECT_EQ(TextOf(single), "abb");
  EXPECT_EQ(SendMessage(multi, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(multi, EM_LINEINDEX, 2, 0), 7);
  EXPECT_EQ(SendMessage(multi, EM_LINELENGTH, 7, 0), 3);
  EXPECT_EQ(SendMessage(multi, EM_LINEFROMCHAR, 4, 0), 1);
  // EM_GETLINE reads the buffer size from its first WORD and adds no terminator, which is why the
  // result is taken with an explicit length of 2.
  char line[16] = {};
  *reinterpret_cast<WORD*>(line) = sizeof line;
  EXPECT_EQ(SendMessage(multi, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line)), 2);
  EXPECT_EQ(std::string(line, 2), "bb");

  SendMessage(multi, EM_SETSEL, 1, 1);
  // Enter arrives as a single '\r' but is stored as "\r\n" in the multi-line control. The
  // single-line control ignores it.
  Type(multi, "\r");
  EXPECT_EQ(TextOf(multi), "a\r\n\r\nbb\r\nccc");
  SendMessage(single, EM_SETSEL, 1, 1);
  Type(single, "\r");
  EXPECT_EQ(TextOf(single), "abb");

  // Many lines scroll; the first visible line follows.
  std::string many;
  // Forty lines are far more than a control 60 high can show, so scrolling down by ten is not held
  // back by the end of the text.
  for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\r\n";
  SetWindowText(multi, many.c_str());
  SendMessage(multi, EM_LINESCROLL, 0, 10);
  EXPECT_EQ(SendMessage(multi, EM_GETFIRSTVISIBLELINE, 0, 0), 10);
  SendMessage(multi, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(SendMessage(multi, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  EXPECT_EQ(GetScrollPos(multi, SB_VERT), 0);
}

}  // namespace
}  // namespace qor::controls::test
