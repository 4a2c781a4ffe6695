/* The configuration store end to end, through the public interface only:
 * parameters of one group are set, read, refreshed, removed and saved across
 * the three domains in a temporary tree (user and host entries included), the
 * tree is copied and compared with the kit's own functions, and writes made
 * to fail half-way leave every file as it was. Exit status 0 when all holds. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Basalt.h"

static int failures = 0;

#define CHECK(condition)                                                \
  do {                                                                  \
    if (!(condition)) {                                                 \
      fprintf(stdout, "FAILED at line %d: %s\n", __LINE__, #condition); \
      ++failures;                                                       \
    }                                                                   \
  } while (0)

static char root[256];

static void path_of(char* out, const char* relative) { snprintf(out, 512, "%s/%s", root, relative); }

/* The parameter's values joined by blanks, or "<code>" for a failed lookup. */
static const char* lookup(int domain, const char* parameter) {
  static char text[1024];
  char* values[cf_MAX_VALUES];
  int privilege = 0, count = 0, i;
  int code = cf_get(domain, "viewer", parameter, &privilege, &count, values);
  if (code != 0) {
    snprintf(text, sizeof text, "<%d>", code);
    return text;
  }
  text[0] = '\0';
  for (i = 0; i < count; ++i) {
    if (i) strcat(text, " ");
    strncat(text, values[i], sizeof text - strlen(text) - 2);
  }
  cf_free(values, count);
  return text;
}

static int set1(int domain, const char* parameter, const char* value) {
  const char* values[1];
  values[0] = value;
  return cf_set(domain, "viewer", parameter, cf_USER_PRIV, 1, values);
}

/* Runs the writes in a child whose files may not grow past 512 bytes; true
 * when every write reported its failure. */
static int writes_fail_half_way(void) {
  pid_t pid;
  int status = 0;
  fflush(stdout);
  pid = fork();
  if (pid == 0) {
    static char big[2000];
    struct rlimit limit = {512, 512};
    int ok = 1;
    cf_table_t table = NULL;
    const char* values[1];
    freopen("/dev/null", "w", stderr);
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    memset(big, 'w', sizeof big - 1);
    values[0] = big;
    ok &= cf_set(cf_USER, "viewer", "Layout", cf_USER_PRIV, 1, values) == cf_ERR_FILE_NWRITE;
    ok &= cf_set(cf_SITE, "viewer", "Fresh", cf_USER_PRIV, 1, values) == cf_ERR_FILE_NWRITE;
    ok &= cf_read_entire_file(cf_ALL, "viewer", &table) == 0;
    ok &= cf_set_from_table(&table, cf_USER, "Layout", cf_USER_PRIV, 1, values) == 0;
    ok &= cf_set_from_table(&table, cf_SYS, "Layout", cf_USER_PRIV, 1, values) == 0;
    ok &= cf_save_entire_table(table, cf_ALL, "viewer") == cf_ERR_FILE_NWRITE;
    cf_free_table(&table);
    _exit(ok ? 0 : 1);
  }
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int main(void) {
  char config[512], copy[512], dir[512], file[512];
  const char* host;
  char hostParameter[300];
  cf_table_t table = NULL;
  const char* added[1];
  float zoom = 0;
  unsigned char flag = 1;

  snprintf(root, sizeof root, "%s", "/tmp/basalt-config-check-XXXXXX");
  if (!mkdtemp(root)) return 2;
  qorstd_init();
  tr_ignore_traces_below_level_quietly(tr_NONE);
  tr_ignore_warnings_below_level_quietly(tr_NONE);
  path_of(config, "config");
  path_of(copy, "copy");
  path_of(dir, "config/sys");
  setenv("QOR_SYS_CONFIG_PATH", dir, 1);
  path_of(dir, "config/site");
  setenv("QOR_SITE_CONFIG_PATH", dir, 1);
  path_of(dir, "config/user");
  setenv("QOR_USER_CONFIG_PATH", dir, 1);

  CHECK(cf_init_ex("bob", "lab") == 0);
  host = ut_gethostname();
  snprintf(hostParameter, sizeof hostParameter, "%s.Monitors", host);

  /* No file yet: the group has no table. */
  CHECK(strcmp(lookup(cf_ALL, "Layout"), "<-1>") == 0);

  /* Set in every domain, a host entry and a user entry among them. */
  CHECK(set1(cf_SYS, "Layout", "1x1") == 0);
  CHECK(set1(cf_SYS, "Monitors", "1") == 0);
  CHECK(set1(cf_SITE, "Layout", "2x2") == 0);
  CHECK(set1(cf_SITE, hostParameter, "3") == 0);
  CHECK(set1(cf_SITE, "Printer", "ward printer") == 0);
  CHECK(set1(cf_USER, "Layout", "1x2") == 0);
  CHECK(cf_set_simple(cf_USER, "viewer", "Invert", cf_USER_PRIV, &flag, cf_BOOL) == 0);
  path_of(file, "config/user/viewer.user.bob.lab");
  CHECK(ut_does_file_exist(file));

  /* Lookups see the files after a refresh. */
  CHECK(cf_refresh_config_table_for_group("viewer") == 0);
  CHECK(strcmp(lookup(cf_ALL, "Layout"), "1x2") == 0);
  CHECK(strcmp(lookup(cf_SITE, "Layout"), "2x2") == 0);
  CHECK(strcmp(lookup(cf_SYS, "Layout"), "1x1") == 0);
  CHECK(strcmp(lookup(cf_ALL, "Monitors"), "3") == 0); /* this host's entry wins */
  CHECK(strcmp(lookup(cf_SYS, "monitors"), "1") == 0);
  CHECK(strcmp(lookup(cf_USER, "Printer"), "ward printer") == 0);
  flag = 0;
  CHECK(cf_get_simple(cf_ALL, "viewer", "Invert", NULL, &flag, cf_BOOL, 0) == 0 && flag == 1);

  /* Replace, remove and refresh. */
  CHECK(set1(cf_USER, "Layout", "3x3") == 0);
  CHECK(strcmp(lookup(cf_ALL, "Layout"), "1x2") == 0);
  CHECK(cf_rm(cf_SITE, "viewer", hostParameter) == 0);
  CHECK(cf_rm(cf_SITE, "viewer", hostParameter) == cf_ERR_NOT_FOUND);
  CHECK(cf_refresh_config_table_for_group("viewer") == 0);
  CHECK(strcmp(lookup(cf_ALL, "Layout"), "3x3") == 0);
  CHECK(strcmp(lookup(cf_ALL, "Monitors"), "1") == 0);

  /* An explicit table read, changed and saved over all three domains. */
  CHECK(cf_read_entire_file(cf_ALL, "viewer", &table) == 0);
  zoom = 1.5f;
  CHECK(cf_set_simple_from_table(&table, cf_USER, "Zoom", cf_USER_PRIV, &zoom, cf_FLOAT) == 0);
  added[0] = "left";
  CHECK(cf_set_from_table(&table, cf_SITE, "Strip", cf_ADMIN_PRIV, 1, added) == 0);
  CHECK(cf_save_entire_table(table, cf_ALL, "viewer") == 0);
  cf_free_table(&table);
  CHECK(cf_refresh_config_table_for_group("viewer") == 0);
  zoom = 0;
  CHECK(cf_get_simple(cf_ALL, "viewer", "zoom", NULL, &zoom, cf_FLOAT, 0) == 0 && zoom == 1.5f);
  CHECK(strcmp(lookup(cf_ALL, "Strip"), "left") == 0);
  CHECK(strcmp(lookup(cf_ALL, "Printer"), "ward printer") == 0);

  /* Copy the tree with the kit and compare it. */
  CHECK(ut_dir_copy(config, copy) == 0);
  CHECK(ut_binary_diff(config, copy, 0, NULL) == ut_DIFF_EQUAL);

  /* Writes that fail half-way leave every file as it was. */
  CHECK(writes_fail_half_way());
  CHECK(ut_binary_diff(config, copy, 0, NULL) == ut_DIFF_EQUAL);
  CHECK(cf_refresh_config_table_for_group("viewer") == 0);
  CHECK(strcmp(lookup(cf_ALL, "Layout"), "3x3") == 0);

  /* And a change that succeeds shows in the comparison. */
  CHECK(set1(cf_USER, "Layout", "4x4") == 0);
  CHECK(ut_binary_diff(config, copy, 0, NULL) == ut_DIFF_CONTENTS_DIFFER);

  cf_term();
  CHECK(ut_remove_path(root) == 0);
  qorstd_term();
  if (failures == 0) printf("configuration check passed\n");
  return failures == 0 ? 0 : 1;
}
