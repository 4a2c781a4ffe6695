// The configuration store: named parameters of a group (a program or
// component) kept in up to three text files, one per domain:
//   SYS  <sys config>/<group>.base
//   SITE <site config>/<group>.site
//   USER <user config>/<group>.user[.<user>[.<user domain>]]
// Each entry is a line "name <tab> privilege <tab> values..." ("#" starts a
// comment, a trailing backslash continues the entry on the next line, double
// quotes hold blanks); "host.name" is the form that wins on that host.
// Lookups are answered from a table of the whole group read once per process;
// cf_set and cf_rm write the file straight away (atomically), and lookups see
// the change after cf_refresh_config_table_for_group.
//
// Explicit tables are the same dictionary owned by the caller: read, changed
// and saved back as a whole, keeping the file's comments and unknown entries.
#ifndef BASALT_QORCF_H
#define BASALT_QORCF_H

#include "BasaltExport.h"

// Domains.
#define cf_SYS 0
#define cf_SITE 1
#define cf_USER 2
#define cf_ALL 4  // lookups only: the same as cf_USER

// Privilege levels (the words "USER", "ADMIN", "INSTALL", "SYSTEM" in the files).
#define cf_USER_PRIV 0
#define cf_ADMIN_PRIV 1
#define cf_INST_PRIV 2
#define cf_SYS_PRIV 3

// Value types of the typed access.
#define cf_BYTE 0    // unsigned char, 0..255
#define cf_SHORT 1   // short, -32767..32767
#define cf_INT 2     // int
#define cf_LONG 3    // 32-bit int
#define cf_FLOAT 4   // float
#define cf_BOOL 5    // unsigned char: "yes"/"no", "1"/"0", "true"/"false"
#define cf_NSRECT 6  // cf_rect_t, written "XYWH x y w h"

// The most values of one parameter; a lookup's values array must hold this many.
#define cf_MAX_VALUES 500

// Result codes.
#define cf_ERR_NO_VALUES (-4984)
#define cf_ERR_BUFFER_OVERFLOW (-4985)
#define cf_ERR_TYPE_MISMATCH (-4986)
#define cf_ERR_BAD_TYPE (-4987)
#define cf_ERR_UNEXPECTED_EOF (-4988)
#define cf_ERR_REINIT (-4989)
#define cf_ERR_NOT_INIT (-4991)
#define cf_ERR_INSUFFICIENT_PRIV (-4992)
#define cf_ERR_FILE_NWRITE (-4994)
#define cf_ERR_FILE_CREATE (-4995)
#define cf_ERR_FILE_NACCESS (-4996)
#define cf_ERR_BAD_PRIV (-4997)
#define cf_ERR_BAD_NVALUES (-4998)
#define cf_ERR_BAD_DOMAIN (-4999)
#define cf_ERR_NOT_FOUND (-5000)

typedef struct cf_rect_s {
  float x, y, width, height;
} cf_rect_t;

#ifdef __cplusplus
class BFDictionary;
typedef BFDictionary* cf_table_t;
extern "C" {
#else
typedef struct BFDictionary* cf_table_t;
#endif

// Start and end.
BASALT_API int cf_init_ex(const char* userName, const char* userDomain);
BASALT_API int cf_init(const char* userName);
BASALT_API int cf_term(void);
BASALT_API unsigned char cf_is_init(void);
BASALT_API int cf_set_path(int domain, const char* path);
BASALT_API const char* cf_path(int domain);  // owned by the store
BASALT_API const char* cf_user_name(void);
BASALT_API const char* cf_user_domain(void);
BASALT_API int cf_set_perm(int level);

// Lookups through the cached group table. On success the values array gets
// heap copies of the values, freed with cf_free.
BASALT_API int cf_get(int domain, const char* group, const char* parameter, int* privilege, int* count, char** values);
BASALT_API int cf_get_from_domain(int domain, const char* group, const char* parameter, int* privilege, int* count,
                                  char** values);
BASALT_API int cf_free(char** values, int count);
BASALT_API void cf_set_config_caching_in_table(void);
BASALT_API int cf_refresh_config_table_for_group(const char* group);

// Writing a domain's file.
BASALT_API int cf_set(int domain, const char* group, const char* parameter, int privilege, int count,
                      const char* const* values);
BASALT_API int cf_rm(int domain, const char* group, const char* parameter);

// Typed and single-string access.
BASALT_API int cf_get_simple(int domain, const char* group, const char* parameter, int* privilege, void* value,
                             int type, float defaultValue);
BASALT_API int cf_get_string(int domain, const char* group, const char* parameter, int* privilege, char* buffer,
                             int size, const char* defaultText);
BASALT_API int cf_set_simple(int domain, const char* group, const char* parameter, int privilege, const void* value,
                             int type);
BASALT_API int cf_set_string(int domain, const char* group, const char* parameter, int privilege, const char* text);

// Explicit tables.
BASALT_API int cf_read_domain_with_table(cf_table_t* table, int domain, const char* group);
BASALT_API int cf_get_from_domain_with_table(cf_table_t table, int domain, const char* parameter, int* privilege,
                                             int* count, char** values);
BASALT_API int cf_read_entire_file(int domain, const char* group, cf_table_t* table);
BASALT_API int cf_get_from_table(cf_table_t table, int domain, const char* parameter, int* privilege, int* count,
                                 char** values);
BASALT_API int cf_get_simple_from_table(cf_table_t table, int domain, const char* parameter, int* privilege,
                                        void* value, int type, float defaultValue);
BASALT_API int cf_get_string_from_table(cf_table_t table, int domain, const char* parameter, int* privilege,
                                        char* buffer, int size, const char* defaultText);
BASALT_API int cf_set_from_table(cf_table_t* table, int domain, const char* parameter, int privilege, int count,
                                 const char* const* values);
BASALT_API int cf_set_simple_from_table(cf_table_t* table, int domain, const char* parameter, int privilege,
                                        const void* value, int type);
BASALT_API int cf_set_string_from_table(cf_table_t* table, int domain, const char* parameter, int privilege,
                                        const char* text);
BASALT_API int cf_save_entire_table(cf_table_t table, int domain, const char* group);
BASALT_API int cf_save_domain_with_table(cf_table_t table, int domain, const char* group);
BASALT_API int cf_find_string_value_in_table(cf_table_t table, const char* text, unsigned char* found, char* name,
                                             int size);
BASALT_API int cf_get_string_list_for_string_value_from_table(cf_table_t table, const char* text, char*** list,
                                                              int* count);
BASALT_API void cf_free_table(cf_table_t* table);

// Tokens.
BASALT_API char* tk_get(char** cursor);
BASALT_API unsigned char tk_is_int(const char* text);
BASALT_API unsigned char tk_is_float(const char* text);
BASALT_API int tk_find_key(const char* text, const char* const* table, int count);
BASALT_API int tk_find_key_loose(const char* text, const char* const* table, int count);

#ifdef __cplusplus
}
#endif

#endif
