// File and folder utilities: removing and emptying folders (never the root),
// temporary folders, tree sizes, forced folders, format templates, path
// pieces, file and tree copies, a rename that keeps a backup of the file it
// replaces, permissions, existence, locks, times and host facts.
//
// Results are 0 for success, -1 for failure or one of the codes below. Every
// failure is reported once through the trace with the module "Basalt".
#ifndef BASALT_QORFILE_H
#define BASALT_QORFILE_H

#include <stdint.h>

#include "BasaltExport.h"

#define ut_ERR_DIR_COPY_EXISTS (-9997)  // a folder copy met a source entry that exists as a file
#define ut_ERR_REFUSED (-9998)          // a missing or refused argument (empty path, a root folder)
#define ut_ERR_BAD_HANDLE (-9999)       // a lock call with a bad descriptor or a failed seek
#define ut_ERR_LOCKED (-10000)          // the file is locked by someone else

#define ut_BACKUP_EXTENSION "utbak"

#ifdef __cplusplus
class BFDictionary;
class BFString;
extern "C" {
#endif

// Removing and emptying. The root ("/", "C:\", and any path that resolves to
// it such as "//" or "/..") is refused with ut_ERR_REFUSED.
BASALT_API int ut_remove_path(const char* path);
// A name inside the temporary folder; names with a ".." component or that
// name the temporary folder itself are refused.
BASALT_API int ut_remove_temp_path(const char* name);
// Removes every entry and keeps the folder; an entry that cannot go leaves -1
// after the others went.
BASALT_API int ut_empty_dir(const char* dir);

// Sizes of files and folder trees (the folder entries included, links
// followed, each folder counted once). The 32-bit form gives 4294967295 for
// 4 GB or more.
BASALT_API int ut_get_path_size(const char* path, uint32_t* size);
BASALT_API int ut_get_longlong_path_size(const char* path, uint64_t* size);

// Folders. The buffer of ut_make_temp_dir holds 255 characters and the terminator.
BASALT_API int ut_make_temp_dir(char* newTmpDirName, const char* name);
BASALT_API int ut_force_dir_with_perm(const char* path, unsigned short permissions);
BASALT_API int ut_force_dir(const char* path);
BASALT_API unsigned char ut_does_dir_exist(const char* dirName);
BASALT_API unsigned char ut_is_root_directory(const char* path);
BASALT_API int ut_file_count_for_dir(const char* dirName, unsigned char countDirs);

typedef struct ut_native_dir_s ut_native_dir_t;
BASALT_API ut_native_dir_t* ut_native_opendir(const char* dirName);
BASALT_API const char* ut_native_readdir(ut_native_dir_t* handle);
BASALT_API int ut_native_closedir(ut_native_dir_t* handle);

// Copying. ut_dir_copy merges into an existing destination folder; a source
// entry that exists as a file there gives ut_ERR_DIR_COPY_EXISTS.
typedef void (*ut_copy_callback_t)(const char* fileName);
BASALT_API int ut_file_copy(const char* oldPath, const char* newPath);
BASALT_API int ut_dir_copy(const char* srcDir, const char* dstDir);
BASALT_API ut_copy_callback_t ut_set_callback(ut_copy_callback_t callback);
BASALT_API int ut_dir_copy_with_callback(const char* srcDir, const char* dstDir, ut_copy_callback_t callback);

// Path pieces into a caller's buffer of size + 1 bytes.
BASALT_API void ut_file_build_full_path(char* buffer, const char* dir, const char* name, int size);
BASALT_API void ut_file_add_separator(char* text, int size);
BASALT_API void ut_file_extract_name(char* buffer, const char* path, int size);
BASALT_API void ut_file_extract_name_sans_ext(char* buffer, const char* path, int size);
BASALT_API void ut_file_extract_ext(char* buffer, const char* path, int size);
BASALT_API void ut_file_extract_parent_dir(char* buffer, const char* path, int size);
// Texts valid until the caller's autorelease pool is released.
BASALT_API const char* ut_last_path_component(const char* path);
BASALT_API const char* ut_delete_last_path_component(const char* path);
BASALT_API const char* ut_append_path_component(const char* path, const char* component);
BASALT_API int ut_file_extract_image_number(const char* path);

// Rename, permissions, existence, locks, times.
BASALT_API void ut_set_file_rename_retry(int retries, int pauseMilliseconds);
BASALT_API int ut_file_rename(const char* source, const char* destination);
BASALT_API int ut_file_set_permissions(const char* path, unsigned short permissions);
BASALT_API unsigned char ut_does_file_exist(const char* fname);
// The descriptor's open file description locks bytes 0 to 0x7fffffff; another
// description of the same file (in this process too) then gets ut_ERR_LOCKED.
BASALT_API int ut_file_try_lock(int fd);
BASALT_API int ut_file_unlock(int fd);
BASALT_API int ut_file_last_modified_time(const char* fname, uint32_t* seconds);

// Format templates: "#" a digit, "a" a letter, "x" a letter or digit.
BASALT_API unsigned char ut_verify_input_str_with_format(const char* text, const char* format);
BASALT_API unsigned char ut_verify_str_with_format_match_wildcards(const char* text, const char* format);
BASALT_API int ut_convert_str_to_format(const char* text, const char* format, char* out, int size);

// Host and thread.
BASALT_API const char* ut_gethostname(void);
BASALT_API void ut_sleep(int seconds);
BASALT_API void ut_msleep(int milliseconds);
BASALT_API int ut_set_thread_priority(int priority);  // 0 high, 1 normal, 2 low
BASALT_API int ut_thread_priority_from_string(const char* text);
BASALT_API void ut_free_string_array(int count, char** array);

#ifdef __cplusplus
}

// A new attribute dictionary (autoreleased) holding the permissions, or null.
BASALT_API BFDictionary* ut_file_create_permissions(unsigned short permissions);
// Makes sure a folder exists at the path, parents first; true when it is a folder.
BASALT_API unsigned char ut_ensure_directory_at_path(BFString* path, BFDictionary* attributes);
#endif

#endif
