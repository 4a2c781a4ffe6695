// The inbox's column settings and the file "Trayhold.user" that keeps them.
//
// The file holds one line per list column, '<index> "<title>" <width> ' and
// an end of line, then, when the Quick Start window is suppressed, two blank
// lines and "QuickHelp=0". It is written as a text-mode file of Windows
// would be: each line feed of the text is stored as CR LF, so the column
// lines, which end in CR LF in the text, end in CR CR LF on disc. Reading
// turns CR LF back into LF, so files written either way read the same.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qor::inbox {

constexpr char kSettingsFileName[] = "Trayhold.user";
// A settings file larger than this is not read.
constexpr size_t kMaxSettingsFile = 64 * 1024;

// One column of the study list.
struct InboxColumn {
  int nIndex = 0;
  std::string strTitle;
  int nWidth = 0;
};

// The study list's columns: 30 slots, each empty or holding the column of
// its own index.
class CInboxColumnTable {
 public:
  static constexpr int kSlots = 30;
  // The longest title read from a line.
  static constexpr size_t kMaxTitle = 255;

  // Fills the table from the settings text; a missing or damaged text (a
  // line without index, title and width, an index outside the slots, no
  // column line before the text ends) gives the default table. A repeated
  // index replaces the earlier column.
  void Build(const char* pszSettings);
  // The 16 columns the program starts with, widths in average characters.
  void SetDefaults();
  void Clear();

  const InboxColumn* Slot(int nIndex) const;
  int Count() const;

  // The average character width of the dialog's font.
  int m_nAveCharWidth = 10;

 private:
  // False when the text gives no usable table.
  bool Read(const char* pszSettings);
  std::array<std::unique_ptr<InboxColumn>, kSlots> m_slots;
};

// One header item of the list, as it is saved.
struct SavedColumn {
  std::string strTitle;
  int nWidth = 0;
};

// The settings text as it is kept in memory, lines ended by CR LF.
std::string FormatSettingsText(const std::vector<SavedColumn>& columns, bool bSuppressQuickStart);
// The bytes of a text-mode write of the text (every LF stored as CR LF), and
// the text of a text-mode read of the bytes (CR LF read as LF).
std::string TextModeBytes(const std::string& strText);
std::string TextModeText(const std::string& strBytes);

// Writes the text into "Trayhold.user" in the folder, whole or not at all;
// false when the folder is empty, the text is empty or the write failed.
bool WriteSettingsFile(const std::string& strFolder, const std::string& strText);
// The text of "Trayhold.user" in the folder; nothing when the folder is
// empty, or the file is missing, unreadable, larger than the limit, not a
// regular file, or holds a zero byte.
std::optional<std::string> ReadSettingsFile(const std::string& strFolder);
// Whether a settings text suppresses the Quick Start window.
bool SuppressesQuickStart(const std::string& strText);

}  // namespace qor::inbox
