// File and folder operations. Moves, copies and removals report each failure
// to a handler, which may let the operation go on or stop it.
#ifndef BASALT_BFFILEMANAGER_H
#define BASALT_BFFILEMANAGER_H

#include <sys/types.h>

#include <string>

#include "BFObject.h"

class BFArray;
class BFData;
class BFDictionary;
class BFFileManager;

// Attribute keys and file types.
#define BFFileSize "FileSize"
#define BFFileType "FileType"
#define BFFileModificationDate "FileModificationDate"
#define BFFilePosixPermissions "FilePosixPermissions"
#define BFFileTypeDirectory "FileTypeDirectory"
#define BFFileTypeRegular "FileTypeRegular"
#define BFFileTypeSymbolicLink "FileTypeSymbolicLink"
#define BFFileTypeUnknown "FileTypeUnknown"

class BF_API BFFileManagerHandler {
 public:
  virtual ~BFFileManagerHandler() = default;
  // `info` holds "Path", "Error" (the system's reason) and, for moves and
  // copies, "ToPath". True lets the operation go on with what is left.
  virtual bool shouldProceedAfterError(BFFileManager* manager, BFDictionary* info) = 0;
};

class BF_API BFFileManager : public BFObject {
 public:
  static BFFileManager* DefaultManager();

  // Each answers true when everything was done. Without a handler a failure stops the operation.
  // Files are copied (also by a move to another file system) into a new file
  // beside the destination that takes its name once it is whole and on disc;
  // only regular files are copied, other kinds are reported and left out.
  // The destination must not exist.
  bool movePath(const std::string& from, const std::string& to, BFFileManagerHandler* handler);
  // Moves a file over whatever file is at `to`, in one step: a reader finds the
  // old file or the whole new one. A folder or a link moves only to a free name.
  bool replacePath(const std::string& from, const std::string& to, BFFileManagerHandler* handler);
  // A second name for a file (a hard link; a copy where the file system has
  // none); a folder or a link is moved there instead. `to` must not exist.
  bool linkPath(const std::string& from, const std::string& to, BFFileManagerHandler* handler);
  // Copies a file or a folder tree; links are copied as links. The destination must not exist.
  bool copyPath(const std::string& from, const std::string& to, BFFileManagerHandler* handler);
  // Removes a file, a link (not what it points to) or a folder tree.
  bool removeFileAtPath(const std::string& path, BFFileManagerHandler* handler);

  bool createDirectoryAtPath(const std::string& path, mode_t permissions);
  bool createFileAtPath(const std::string& path, const BFData* contents, mode_t permissions);

  bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;
  bool isWritableFileAtPath(const std::string& path) const;
  // The file can be removed: its folder is writable.
  bool isDeletableFileAtPath(const std::string& path) const;

  // Size, type, modification date and permissions (autoreleased); null when the path is missing.
  BFDictionary* fileAttributesAtPath(const std::string& path, bool traverseLink) const;
  // Applies the permissions an attribute dictionary holds.
  bool changeFileAttributes(const BFDictionary* attributes, const std::string& path);

  // Names in a folder (sorted, without "." and ".."), or null when it cannot be read.
  BFArray* directoryContentsAtPath(const std::string& path) const;
  // Every path below a folder, relative to it, parents before their contents.
  BFArray* subpathsAtPath(const std::string& path) const;

 private:
  BFFileManager() = default;
  bool report(BFFileManagerHandler* handler, const std::string& path, const std::string& toPath, int error);
  bool copyTree(const std::string& from, const std::string& to, BFFileManagerHandler* handler);
};

#endif
