/*
 * Checks the file classes against real files in a scratch folder that each test builds anew.
 * Content goes in through CStdioFile or CFile and is then compared with the bytes on disk, or read
 * back through the classes to check line ends, positions and lengths. Failures are taken in both
 * forms they arrive in: a CFileException filled by Open, and a pointer thrown by a constructor or
 * a seek.
 */
#include "kernel/File.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FileClasses : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so nothing is written under an empty
  // path.
  void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }
  CString P(const char* name) const { return CString((m_folder / name).c_str()); }
  ScratchFolder m_folder;
};

TEST_F(FileClasses, TextFilesWriteAndReadCrLfLines) {
  {
    CStdioFile file;
    ASSERT_TRUE(file.Open(P("Report.txt"), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
    file.WriteString("BEGIN_STUDY\nName=Doe^John;\n");
    file.WriteString("END_STUDY\n\nlast line without end");
    file.Close();
  }
  EXPECT_EQ(m_folder.Read("Report.txt"), "BEGIN_STUDY\r\nName=Doe^John;\r\nEND_STUDY\r\n\r\nlast line without end");

  // The name differs in case from the one created, so this open also depends on a lookup that
  // ignores case.
  CStdioFile file(P("REPORT.TXT"), CFile::modeRead | CFile::shareDenyWrite);  // text is the default
  CString line;
  std::vector<std::string> lines;
  while (file.ReadString(line)) lines.emplace_back(line);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"BEGIN_STUDY", "Name=Doe^John;", "END_STUDY", "", "last line without end"}));
  EXPECT_FALSE(file.ReadString(line));

  // The buffer form keeps the line end and cuts long lines.
  file.SeekToBegin();
  // Seven characters and the terminator fit, so BEGIN_STUDY comes in two pieces and only the
  // second carries the line end.
  char buffer[8];
  ASSERT_NE(file.ReadString(buffer, sizeof(buffer)), nullptr);
  EXPECT_STREQ(buffer, "BEGIN_S");
  ASSERT_NE(file.ReadString(buffer, sizeof(buffer)), nullptr);
  EXPECT_STREQ(buffer, "TUDY\n");
  // A position taken mid-buffer is where reading goes on after a seek.
  const ULONGLONG position = file.GetPosition();
  // Counts bytes on disk: 11 characters plus CR and LF, although the two reads handed out only 12.
  EXPECT_EQ(position, 13u);
  ASSERT_TRUE(file.ReadString(line));
  file.Seek(static_cast<LONGLONG>(position), CFile::begin);
  CString again;
  ASSERT_TRUE(file.ReadString(again));
  EXPECT_EQ(std::string(again), std::string(line));
}

TEST_F(FileClasses, BinaryFilesKeepEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\r\n\n\r";
  {
    CStdioFile file(P("image.dcm"), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  }
  EXPECT_EQ(m_folder.Read("image.dcm"), bytes);

  CStdioFile file(P("image.dcm"), CFile::modeRead | CFile::typeBinary | CFile::shareDenyNone);
  EXPECT_EQ(file.GetLength(), bytes.size());
  // Ten bytes more than the file holds, so Read must stop at the end and return 260, not the 270
  // asked for.
  std::string back(bytes.size() + 10, '\0');
  EXPECT_EQ(file.Read(back.data(), static_cast<UINT>(back.size())), bytes.size());
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(file.GetFileName(), CString("image.dcm"));
}

TEST_F(FileClasses, FailuresCarryCauseAndSystemError) {
  CFileException error;
  CFile file;
  EXPECT_FALSE(file.Open(P("missing.txt"), CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  char text[256];
  ASSERT_TRUE(error.GetErrorMessage(text, sizeof(text)));
  EXPECT_EQ(std::string(text), std::string(P("missing.txt")) + ": The system cannot find the file specified.");

  CFile holder(P("held.log"), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive);
  try {
    CFile second(P("held.log"), CFile::modeRead | CFile::shareDenyNone);
    ADD_FAILURE() << "a second open of an exclusive file succeeded";
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::sharingViolation);
    EXPECT_EQ(e->m_lOsError, static_cast<LONG>(ERROR_SHARING_VIOLATION));
    // The exception is thrown as a pointer, so the catcher has to release it.
    e->Delete();
  }

  holder.Write("abcdef", 6);
  holder.SetLength(3);
  EXPECT_EQ(holder.GetLength(), 3u);
  // The position stood at 6 after the write and follows the cut down to 3.
  EXPECT_EQ(holder.GetPosition(), 3u);
  try {
    holder.Seek(-10, CFile::current);
    ADD_FAILURE() << "a seek before the start succeeded";
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::badSeek);
    e->Delete();
  }
  holder.Close();
  EXPECT_EQ(holder.m_hFile, INVALID_HANDLE_VALUE);
  // modeNoTruncate keeps what is there.
  CFile appended(P("held.log"), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
  // The 3 bytes are still there; modeCreate without modeNoTruncate would have emptied the file.
  EXPECT_EQ(appended.SeekToEnd(), 3u);
}

}  // namespace
