/*
 * Exercises the Win32-style file calls on a POSIX system: sharing, dispositions, seeking, copying,
 * folders, listings and time conversion. Most tests open through the fixture's Open, which puts
 * the scratch folder before the name and calls CreateFile; the folder's own Write and Read set up
 * and check contents apart from the handles under test. Plain POSIX calls such as fork, mkfifo,
 * flock and bind create situations that the Win32 calls cannot make themselves. The last error is
 * read straight after the call it belongs to, because a later call may replace it.
 */
#include "kernel/FileSystem.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <utility>

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }
  std::string P(const std::string& name) const { return m_folder / name; }

  // Defaults to OPEN_EXISTING, so a test that expects a new file has to name the disposition. The
  // caller owns the handle and must close it, or its share mode goes on refusing later opens.
  HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) const {
    return CreateFile(P(name).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ScratchFolder m_folder;
};

TEST_F(Files, ShareModesDecideWhetherASecondOpenSucceeds) {
  m_folder.Write("log.txt", "x");
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
  const DWORD sR = FILE_SHARE_READ, sW = FILE_SHARE_WRITE, sRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // A second open succeeds when each side's share mode covers the access of the other. For {W,
  // sRW, R, sR} the holder shares reading, so the first check passes, but the second handle shares
  // only reading while the holder writes, so the open is refused.
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } cases[] = {
      {R, sR, R, sR, true},     // shared reads
      {R, sRW, RW, sRW, true},  // readers and writers sharing everything
      {RW, 0, R, sRW, false},   // exclusive holder refuses everyone
      {R, sRW, R, 0, false},    // exclusive open while another handle reads
      {R, sR, W, sRW, false},   // holder does not share writing
      {W, sRW, R, sR, false},   // second refuses writing, which the holder does
      {RW, sRW, W, sW, false},  // second refuses reading, which the holder does
      {W, sRW, W, sW, true},    // ...which is fine when nobody reads
      {0, 0, RW, 0, true},      // attributes-only opens take no part
      {RW, 0, 0, 0, true},
  };
  // Both handles are closed before the next case; a handle left over would take part in the next
  // decision and spoil its result.
  for (const Case& c : cases) {
    HANDLE first = Open("log.txt", c.firstAccess, c.firstShare);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open("log.txt", c.secondAccess, c.secondShare);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
        << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
    // Has to come before CloseHandle(first), which could change the last error.
    if (second == INVALID_HANDLE_VALUE) EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    else CloseHandle(second);
    CloseHandle(first);
  }
  // Closing the holder frees the file.
  HANDLE exclusive = Open("log.txt", RW, 0);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
}

TEST_F(Files, ExclusiveHandleRefusesOtherProcessesAndIsNotTruncatedByThem) {
  m_folder.Write("held.txt", "keep me");
  HANDLE held = Open("held.txt", GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string path = P("held.txt");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // CREATE_ALWAYS would empty the file if it were cut before the share check, so this also tests
    // the order inside CreateFile. The child's expectations would not reach the parent's test
    // result, so it answers through its exit code, and _exit keeps it from running the fixture's
    // teardown on a folder the parent still uses.
    HANDLE h =
        CreateFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    ::_exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED comes first because the exit code means nothing when a signal ended the child.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(m_folder.Read("held.txt"), "keep me");
  // Nor may this process delete or truncate it.
  EXPECT_FALSE(DeleteFile(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Open("held.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, TRUNCATE_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(m_folder.Read("held.txt"), "keep me");
  CloseHandle(held);
  // Works once the handle is closed, which shows that the open handle caused the refusals above,
  // not the path or its permissions.
  EXPECT_TRUE(DeleteFile(path.c_str()));
}

TEST_F(Files, DispositionsAndTheirErrors) {
  HANDLE h = Open("a.bin", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A successful open sets the last error too, so that callers can tell a new file from one that
  // was already there.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  CloseHandle(h);

  EXPECT_EQ(Open("a.bin", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

  // OPEN_ALWAYS succeeds on the existing file and leaves its 5 bytes alone; ERROR_ALREADY_EXISTS
  // is information here, not a failure.
  h = Open("a.bin", GENERIC_READ, 0, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  CloseHandle(h);

  // Gives the same last error as OPEN_ALWAYS, but the old content is gone: the length drops from 5
  // to 0.
  h = Open("a.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);

  EXPECT_EQ(Open("missing.bin", GENERIC_READ, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // OPEN_ALWAYS may create the file but not the folders leading to it, and a missing folder has
  // its own error code, distinct from that of a missing file.
  EXPECT_EQ(Open("no\\such\\folder.bin", GENERIC_READ, 0, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open("missing.bin", GENERIC_WRITE, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  ASSERT_TRUE(CreateDirectory(P("sub").c_str(), nullptr));
  EXPECT_EQ(Open("sub", GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Files, ReadWriteSeekAndLength) {
  HANDLE h = Open("data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  // Four back from the end of 10 bytes gives position 6.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
  char buffer[16] = {};
  // Asks for 16 bytes but only 4 are left. A short read is a success, so n, not the return value,
  // says how much of the buffer is valid.
  ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "6789");
  ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &n, nullptr));  // end of file: success, nothing read
  EXPECT_EQ(n, 0u);

  // INVALID_SET_FILE_POINTER has the same bits as a low half of 0xFFFFFFFF, so the last error is
  // needed to be sure that the call failed.
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));

  // A position past 4 GiB through the high part; the file grows sparse.
  LONG high = 1;
  // The target is 1 * 2^32 + 3 = 4294967299. The low half comes back as the return value and the
  // high half through the pointer.
  EXPECT_EQ(SetFilePointer(h, 3, &high, FILE_BEGIN), 3u);
  EXPECT_EQ(high, 1);
  // The length becomes the current position, so the seek before it decides whether the file grows
  // or is cut.
  ASSERT_TRUE(SetEndOfFile(h));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 3u);
  EXPECT_EQ(sizeHigh, 1u);

  // Without a high part the distance is a plain signed 32-bit number, so this goes back to byte 4
  // and the next call cuts the file to its first four digits.
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 4u);
  EXPECT_EQ(sizeHigh, 0u);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ(m_folder.Read("data.bin"), "0123");

  // A handle without write access cannot write.
  h = Open("data.bin", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  // The handle value is stale after CloseHandle and must be refused as invalid, not reach some
  // other open file.
  EXPECT_FALSE(ReadFile(h, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Files, WriteThroughHandleWritesAndAppendsAtTheEnd) {
  HANDLE h = CreateFile(P("log.log").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  WriteFile(h, "one\n", 4, &n, nullptr);
  CloseHandle(h);
  h = CreateFile(P("LOG.LOG").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS keeps the content but starts at position 0; without this seek "two\n" would
  // overwrite "one\n".
  SetFilePointer(h, 0, nullptr, FILE_END);
  WriteFile(h, "two\n", 4, &n, nullptr);
  CloseHandle(h);
  EXPECT_EQ(m_folder.Read("log.log"), "one\ntwo\n");
}

TEST_F(Files, CopyMoveDeleteAndFolders) {
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end: 3 control bytes and 6 letters make 9.
  m_folder.Write("src.dcm", std::string("\0\1\2binary", 9));
  // TRUE means fail if the target exists. It passes while copy.dcm is absent, and the same request
  // fails below once the file is there.
  EXPECT_TRUE(CopyFile(P("SRC.DCM").c_str(), P("copy.dcm").c_str(), TRUE));
  EXPECT_EQ(m_folder.Read("copy.dcm"), std::string("\0\1\2binary", 9));
  EXPECT_FALSE(CopyFile(P("src.dcm").c_str(), P("copy.dcm").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  m_folder.Write("other.dcm", "other");
  EXPECT_TRUE(CopyFile(P("other.dcm").c_str(), P("copy.dcm").c_str(), FALSE));
  EXPECT_EQ(m_folder.Read("copy.dcm"), "other");
  EXPECT_FALSE(CopyFile(P("none.dcm").c_str(), P("x.dcm").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFile(P("copy.dcm").c_str(), P("copy.dcm").c_str(), FALSE));  // never truncates its source
  EXPECT_EQ(m_folder.Read("copy.dcm"), "other");

  EXPECT_FALSE(MoveFile(P("src.dcm").c_str(), P("copy.dcm").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Replacing a target has to be asked for by flag; the plain MoveFile above refused the same pair
  // of names and left both files in place.
  EXPECT_TRUE(MoveFileEx(P("src.dcm").c_str(), P("copy.dcm").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetFileAttributes(P("src.dcm").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_TRUE(CreateDirectory(P("Export").c_str(), nullptr));
  // Differs from the existing folder only in case, so it counts as the same name and must not
  // create a second folder beside it.
  EXPECT_FALSE(CreateDirectory(P("export").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last part of a path is created, so the absent parent "a" makes this fail.
  EXPECT_FALSE(CreateDirectory(P("a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributes(P("EXPORT").c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  // The target uses a backslash and a different case, yet must land inside the folder created as
  // "Export".
  EXPECT_TRUE(MoveFile(P("copy.dcm").c_str(), P("export\\moved.dcm").c_str()));
  EXPECT_FALSE(RemoveDirectory(P("export").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // A folder is refused as ERROR_ACCESS_DENIED, not reported as absent, so callers can tell the
  // two apart.
  EXPECT_FALSE(DeleteFile(P("export").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DeleteFile(P("EXPORT\\MOVED.DCM").c_str()));
  EXPECT_FALSE(DeleteFile(P("export\\moved.dcm").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(RemoveDirectory(P("export").c_str()));
}

TEST_F(Files, FolderQueriesFollowTheBufferRules) {
  char small[2];
  // Two bytes are too few for the path, so the result is the size needed, terminator included.
  // With enough room the result is the length without it: for "/tmp/" the calls give 6 and then 5,
  // and the last slash is at index 6 - 2 = 4.
  DWORD needed = GetTempPath(sizeof(small), small);
  std::string temp(needed, '\0');
  EXPECT_EQ(GetTempPath(needed, temp.data()), needed - 1);
  EXPECT_EQ(temp[needed - 2], '/');

  char full[4096];
  LPSTR part = nullptr;
  // The test creates no folder "Sub", so the ".." step has to be resolved in the text alone.
  // Backslashes come out as slashes, and part points into full at the last name, so it is valid
  // only as long as that buffer.
  DWORD length = GetFullPathName((m_folder.Path() + "\\Sub\\..\\name.txt").c_str(), sizeof(full), full, &part);
  EXPECT_EQ(std::string(full, length), m_folder.Path() + "/name.txt");
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part, "name.txt");

  ULARGE_INTEGER available, total, free;
  EXPECT_TRUE(GetDiskFreeSpaceEx(m_folder.Path().c_str(), &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(free.QuadPart, total.QuadPart);
}

// Runs `open` on another thread and gives its handle and last error; when
// it is still blocked after a generous guard, `unblock` frees it so that the
// test can fail instead of hanging.
template <class Open, class Unblock>
std::pair<HANDLE, DWORD> OpenWithGuard(Open open, Unblock unblock, bool* blocked) {
  // The last error belongs to a thread, so it is fetched on the thread that ran the open; read by
  // the caller, it would be the caller's own. Capturing by reference works because get() below
  // waits for the thread before this function returns.
  auto result = std::async(std::launch::async, [&] {
    HANDLE h = open();
    return std::make_pair(h, GetLastError());
  });
  *blocked = result.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
  // Must come before get(), which would otherwise wait forever on an open that never returns.
  if (*blocked) unblock();
  return result.get();
}

// A pipe on a disc (or a link to one) would block an open until a peer
// comes: pipes, sockets and devices are refused at once.
TEST_F(Files, PipesAndOtherNonFilesAreRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
  // The link itself is no pipe, so the check has to look at what the link leads to.
  ASSERT_EQ(::symlink(P("pipe").c_str(), P("link-to-pipe").c_str()), 0);
  struct Case {
    const char* name;
    DWORD access;
    DWORD disposition;
  } cases[] = {
      {"pipe", GENERIC_READ, OPEN_EXISTING},  {"link-to-pipe", GENERIC_READ, OPEN_EXISTING},
      {"pipe", GENERIC_WRITE, OPEN_EXISTING}, {"pipe", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
      {"pipe", GENERIC_WRITE, CREATE_ALWAYS}, {"pipe", 0, OPEN_EXISTING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.access) + " " + std::to_string(c.disposition));
    bool blocked = false;
    // The unblocking open takes the pipe for both reading and writing, so it can release a waiting
    // reader as well as a waiting writer, and O_NONBLOCK keeps it from waiting itself.
    auto [h, error] =
        OpenWithGuard([&] { return Open(c.name, c.access, FILE_SHARE_READ | FILE_SHARE_WRITE, c.disposition); },
                      [&] { ::close(::open(P("pipe").c_str(), O_RDWR | O_NONBLOCK)); }, &blocked);
    EXPECT_FALSE(blocked);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  EXPECT_EQ(Open("/dev/null", GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
}

// Listings say what their entries are: only regular files are files.
TEST_F(Files, ListingsReportPipesSocketsAndBrokenLinksAsWhatTheyAre) {
  m_folder.Write("file.dcm", "12345");
  ASSERT_EQ(::mkdir(P("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(P("pipe").c_str(), P("pipelink").c_str()), 0);
  ASSERT_EQ(::symlink(P("nowhere").c_str(), P("broken").c_str()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = P("sock");
  // sun_path is a fixed array; a strict "less than" leaves room for the terminator that the copy
  // below includes.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  std::map<std::string, DWORD> kinds;
  WIN32_FIND_DATA data;
  // The first entry is delivered by this call itself, hence the do-while below: a plain while on
  // FindNextFile would lose it.
  HANDLE find = FindFirstFile(P("*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // Drops other attribute bits, such as read-only, so that the comparisons below depend on the
  // kind of entry alone.
  const DWORD kindMask =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
  std::map<std::string, DWORD> sizes;
  do {
    kinds[data.cFileName] = data.dwFileAttributes & kindMask;
    sizes[data.cFileName] = data.nFileSizeLow;
  } while (FindNextFile(find, &data));
  FindClose(find);
  ::close(sock);
  // An entry absent from the listing would read as 0 from the map and so fail these comparisons.
  EXPECT_EQ(kinds["file.dcm"], FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(kinds["folder"], FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(kinds["pipe"], FILE_ATTRIBUTE_DEVICE);
  // A link is reported as the thing it leads to; only a link whose target does not exist, like
  // "broken", shows up as a reparse point.
  EXPECT_EQ(kinds["pipelink"], FILE_ATTRIBUTE_DEVICE);
  EXPECT_EQ(kinds["sock"], FILE_ATTRIBUTE_DEVICE);
  EXPECT_EQ(kinds["broken"], FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(sizes["file.dcm"], 5u);
  EXPECT_EQ(sizes["sock"], 0u);
  EXPECT_EQ(GetFileAttributes(P("pipe").c_str()) & kindMask, FILE_ATTRIBUTE_DEVICE);
}

// Anyone who can read a file can hold its share gate: an open waits for it
// only briefly, then fails as a sharing violation, and works once it is free.
TEST_F(Files, AHeldShareGateFailsTheOpenInsteadOfBlockingIt) {
  m_folder.Write("disc.dcm", "data");
  const int holder = ::open(P("disc.dcm").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // An flock lock belongs to one open of the file, not to the process, so this descriptor competes
  // with the open below as another program would. A read-only descriptor is enough to take it
  // exclusively.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  bool blocked = false;
  auto [h, error] = OpenWithGuard([&] { return Open("disc.dcm", GENERIC_READ, FILE_SHARE_READ); },
                                  [&] { ::flock(holder, LOCK_UN); }, &blocked);
  EXPECT_FALSE(blocked);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  ::flock(holder, LOCK_UN);
  h = Open("disc.dcm", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ::close(holder);
}

// A handle without access passes every share mode, so it must not touch the
// data: no reads, no writes, no cutting; its size can be asked.
TEST_F(Files, HandlesWithoutAccessReachOnlyAttributes) {
  m_folder.Write("held.txt", "keep me");
  HANDLE holder = Open("held.txt", GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // Opens although the holder shares nothing, since a handle that asks for no access takes no part
  // in sharing.
  HANDLE none = Open("held.txt", 0, 0);
  ASSERT_NE(none, INVALID_HANDLE_VALUE);
  char buffer[16] = {};
  DWORD done = 0;
  EXPECT_FALSE(ReadFile(none, buffer, sizeof(buffer), &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(WriteFile(none, "lost", 4, &done, nullptr));
  EXPECT_FALSE(SetEndOfFile(none));
  // Starts at 1 so that the 0 expected below proves the high half was written.
  DWORD high = 1;
  EXPECT_EQ(GetFileSize(none, &high), 7u);
  EXPECT_EQ(high, 0u);
  CloseHandle(none);
  // The refusal is for lack of write access and not a sharing violation: no sharing check stops
  // such an open, so the disposition itself has to be refused.
  EXPECT_EQ(Open("held.txt", 0, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);  // would cut the file
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(holder);
  EXPECT_EQ(m_folder.Read("held.txt"), "keep me");

  // CREATE_NEW is allowed without access because there is no content to lose, but the handle still
  // cannot write.
  HANDLE created = Open("new.txt", 0, 0, CREATE_NEW);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(created, "x", 1, &done, nullptr));
  CloseHandle(created);
  EXPECT_EQ(m_folder.Read("new.txt"), "");
}

// Positions and times at the ends of their ranges are refused or clamped,
// never computed with an overflow.
TEST_F(Files, HugeOffsetsAndTimesDoNotOverflow) {
  m_folder.Write("small.bin", "0123456789");
  HANDLE h = Open("small.bin", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (DWORD method : {static_cast<DWORD>(FILE_END), static_cast<DWORD>(FILE_CURRENT)}) {
    ASSERT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    // With all low bits set this is the largest signed 64-bit offset, 2^63 - 1; adding the length
    // 10 or the position 5 to it would overflow. It is set again on each pass because the call
    // takes a pointer and may change it.
    LONG high = 0x7FFFFFFF;
    EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(0xFFFFFFFF), &high, method), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // The most negative offset plus the length 10 still fits in 64 bits but lies before the start,
  // so the error is a negative seek and not a bad parameter.
  LONG high = static_cast<LONG>(0x80000000);
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  CloseHandle(h);

  auto ticks = [](const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; };
  // FILETIME counts 100 ns ticks from 1601, and 1970 is 11644473600 seconds later, times 10000000
  // ticks.
  EXPECT_EQ(ticks(qor::kernel::FileTimeFromUnix(0, 0)), 116444736000000000u);
  // One second adds 10000000 ticks, and 500 ns add 5.
  EXPECT_EQ(ticks(qor::kernel::FileTimeFromUnix(1, 500)), 116444736010000005u);
  EXPECT_EQ(ticks(qor::kernel::FileTimeFromUnix(INT64_MAX, 999999999)), static_cast<uint64_t>(INT64_MAX));
  // The seconds times 10000000 still fit; it is adding the 1601 offset that would overflow, so
  // this clamps at a later step than the case above.
  EXPECT_EQ(ticks(qor::kernel::FileTimeFromUnix(INT64_MAX / 10000000, 0)), static_cast<uint64_t>(INT64_MAX));
  EXPECT_EQ(ticks(qor::kernel::FileTimeFromUnix(-11644473600LL, 0)), 0u);
  // One second before 1601 clamps to 0; as an unsigned value a negative count would turn into a
  // date far in the future.
  EXPECT_EQ(ticks(qor::kernel::FileTimeFromUnix(-11644473601LL, 0)), 0u);
  EXPECT_EQ(ticks(qor::kernel::FileTimeFromUnix(INT64_MIN, 0)), 0u);
}

}  // namespace
