// Pins the process's time zone to UTC for a test's lifetime and restores it.
#ifndef BASALT_TESTS_PINNEDZONE_H
#define BASALT_TESTS_PINNEDZONE_H

#include <cstdlib>
#include <ctime>
#include <string>

namespace basalt_test {

class PinnedUtc {
 public:
  PinnedUtc() {
    if (const char* tz = std::getenv("TZ")) m_tz = tz, m_hadTz = true;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~PinnedUtc() {
    if (m_hadTz) setenv("TZ", m_tz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  PinnedUtc(const PinnedUtc&) = delete;
  PinnedUtc& operator=(const PinnedUtc&) = delete;

 private:
  std::string m_tz;
  bool m_hadTz = false;
};

}  // namespace basalt_test

#endif
