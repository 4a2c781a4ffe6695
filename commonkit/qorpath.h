// Installation paths: every folder the kit reads or writes is named by a path
// key. A key resolves to its environment variable when that is set, else to
// its entry of the path table "res/directories.plist" beside Basalt.so: an
// empty entry is the root "d:/qor", any other the "local" folder under the
// folder of its "parent" key.
#ifndef BASALT_QORPATH_H
#define BASALT_QORPATH_H

#include "BasaltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// The keys: each is the name of its environment variable and its table key.
BASALT_API extern const char* const QORRootPathName;
BASALT_API extern const char* const QORSitePathName;
BASALT_API extern const char* const QORLogPathName;
BASALT_API extern const char* const QORTempPathName;
BASALT_API extern const char* const QORSiteConfigPathName;
BASALT_API extern const char* const QORSiteDataPathName;
BASALT_API extern const char* const QORSysPathName;
BASALT_API extern const char* const QORAppsPathName;
BASALT_API extern const char* const QORBundlePathName;
BASALT_API extern const char* const QORSysConfigPathName;
BASALT_API extern const char* const QORSysDataPathName;
BASALT_API extern const char* const QORFrameworkPathName;
BASALT_API extern const char* const QORServerPathName;
BASALT_API extern const char* const QORUtilityPathName;
BASALT_API extern const char* const QORPrivateUtilityPathName;
BASALT_API extern const char* const QORUserPathName;
BASALT_API extern const char* const QORUserConfigPathName;
BASALT_API extern const char* const QORUserDataPathName;

// Each folder as a C string owned by the caller's current autorelease pool;
// null when its key does not resolve.
BASALT_API const char* ut_qor_user_config_dir(void);
BASALT_API const char* ut_qor_temp_dir(void);
BASALT_API const char* ut_qor_log_dir(void);
BASALT_API const char* ut_qor_site_config_dir(void);
BASALT_API const char* ut_qor_sys_config_dir(void);
BASALT_API const char* ut_qor_sys_data_dir(void);
BASALT_API const char* ut_qor_site_data_dir(void);
BASALT_API const char* ut_qor_server_dir(void);
BASALT_API const char* ut_qor_apps_dir(void);
BASALT_API const char* ut_qor_utility_dir(void);
BASALT_API const char* ut_qor_private_utility_dir(void);

// The file servers ("\\server") named by the configuration and data
// folders, each once. The array and each string are allocated with malloc;
// the caller frees them with ut_free_string_array. Returns 0.
BASALT_API int ut_get_remote_shared_servers(int* count, char*** servers);

#ifdef __cplusplus
}

class BFString;

// The folder of a key (autoreleased), or null when the key has no entry in the
// table or the table cannot be read.
BASALT_API BFString* ut_qor_path_with_name(const char* key);
#endif

#endif
