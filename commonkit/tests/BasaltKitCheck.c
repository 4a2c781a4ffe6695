/* Kit check through the public C headers: starts the kit, finds the log
 * folder through the delivered path table, traces into capped generations,
 * writes a timing log, prints a chain of result records, parses and shifts
 * dates and makes a thousand UIDs that must all pass DICOM's rule. Prints one
 * line per step; ends with 0 only when every step held. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Basalt.h"

static int failures = 0;

static void check(int ok, const char* what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

static int fileHas(const char* path, const char* text) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  static char buffer[1 << 20];
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  buffer[n] = 0;
  return strstr(buffer, text) != NULL;
}

/* DICOM's rule: digits and points, at most 64 characters, no empty component,
 * no leading zero in a component of more than one digit. */
static int isDicomUid(const char* uid) {
  size_t length = strlen(uid), start = 0, i;
  if (length == 0 || length > 64) return 0;
  for (i = 0; i <= length; ++i) {
    if (i == length || uid[i] == '.') {
      if (i == start) return 0;
      if (uid[start] == '0' && i - start > 1) return 0;
      start = i + 1;
    } else if (uid[i] < '0' || uid[i] > '9') {
      return 0;
    }
  }
  return 1;
}

int main(int argc, char** argv) {
  char path[1100], expected[1024];
  const char* root = argc > 1 ? argv[1] : NULL;
  if (!root) {
    fprintf(stderr, "usage: BasaltKitCheck <scratch folder>\n");
    return 2;
  }
  qorstd_init();

  /* The log folder: root, "site" and "log" from the delivered table. */
  setenv("QOR_ROOT_PATH", root, 1);
  unsetenv("QOR_SITE_PATH");
  unsetenv("QOR_LOG_PATH");
  snprintf(expected, sizeof expected, "%s/site", root);
  mkdir(expected, 0775);
  snprintf(expected, sizeof expected, "%s/site/log", root);
  mkdir(expected, 0775);
  check(ut_qor_log_dir() && strcmp(ut_qor_log_dir(), expected) == 0, "log folder from the delivered path table");

  /* The trace, capped into generations. */
  check(tr_init("KitCheck") == 0, "trace started");
  tr_set_trace_file_size(4000);
  for (int i = 0; i < 400; ++i) tr_trace(__FILE__, __LINE__, tr_APP, "message %d of the kit check", i);
  snprintf(path, sizeof path, "%s/kitcheck.log", expected);
  check(strcmp(tr_trace_file_name(), path) == 0, "trace file named in lower case");
  check(tr_term() == 0, "trace ended");
  check(fileHas(path, "# This file has already been capped.") && fileHas(path, "will be closed."),
        "trace file of a later generation");
  strcat(path, "-");
  check(fileHas(path, "has reached"), "backup of the capped generation");

  /* The timing log. */
  qorqtimer_t timer;
  qorqtimer_init(&timer, 1);
  qorqtimer_stop(&timer);
  snprintf(path, sizeof path, "%s/timing.log", root);
  check(qorqtimer_log_set_filename(path, "KB", 0) == 0, "timing log opened");
  qorqtimer_log_elapsed_and_rate(__FILE__, __LINE__, &timer, 512, "KB", "read %d frames", 12);
  qorqtimer_log_elapsed_seconds(__FILE__, __LINE__, &timer, "wait for the disc");
  qorqtimer_log_flush();
  check(fileHas(path, "# DESCRIPTION,") && fileHas(path, "  read 12 frames,") && fileHas(path, "  wait for the disc,"),
        "timing log lines");
  qorqtimer_log_set_filename(NULL, NULL, 0);

  /* A chain of result records. */
  qor_result_t* cause =
      qor_result_error(__FILE__, __LINE__, tr_INFORM_LOG, "Read", "KitCheck", -2, NULL, "cannot read %s", "IM000001");
  qor_result_t* outer = qor_result_create(__FILE__, __LINE__, -1, cause, "cannot open the study");
  qor_result_print_stack(stdout, outer);
  check(qor_result_cause(outer) == cause && strcmp(qor_result_desc(cause), "cannot read IM000001") == 0,
        "chain of result records");
  qor_result_free(outer);

  /* Dates. */
  int date = 0, shifted;
  check(dt_str_to_date_format(&date, "Dec 31 2005", 4) == 0 && date == 20051231, "date parsed");
  shifted = dt_plus_months(dt_plus_days(date, 1), 1);
  char text[dt_DATE_STR_SIZE + 1];
  check(dt_date_to_str_format(text, shifted, 15, '-') == 0 && strcmp(text, "February 1, 2006") == 0,
        "date shifted and written");

  /* A thousand UIDs. */
  int valid = 1;
  for (int i = 0; i < 1000; ++i) {
    const char* uid = i % 3 == 0   ? ut_generate_dicom_study_uid()
                      : i % 3 == 1 ? ut_generate_dicom_series_uid()
                                   : ut_generate_dicom_image_uid();
    if (!isDicomUid(uid) || strncmp(uid, ut_DICOM_UID_ROOT, strlen(ut_DICOM_UID_ROOT)) != 0) {
      printf("bad UID %s\n", uid);
      valid = 0;
    }
  }
  check(valid, "a thousand DICOM UIDs");

  qorstd_term();
  printf("%s\n", failures ? "FAILED" : "OK");
  return failures ? 1 : 0;
}
