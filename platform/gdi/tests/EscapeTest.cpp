// Driver escapes: no driver answers by default; an installed handler does.
#include "gdi/Escape.h"

#include <gtest/gtest.h>

#include <cstring>

// Sends escapes through ExtEscape before, during and after a handler is installed, ending with an
// empty handler so that no later caller meets the lambda.
TEST(ExtEscape, UnansweredWithoutADriverAndPlayedWithAHandler) {
  char reply[8] = {'x'};
  EXPECT_EQ(ExtEscape(nullptr, GETTECHNOLOGY, 0, nullptr, sizeof(reply), reply), 0);
  EXPECT_EQ(reply[0], 'x');

  auto previous = qor::gdi::SetEscapeHandler([](HDC, int iEscape, int, LPCSTR, int cjOutput, LPSTR lpOut) {
    // The answer needs four bytes, "Dev" and its terminator, so a smaller output buffer gets 0.
    if (iEscape != GETTECHNOLOGY || cjOutput < 4) return 0;
    std::memcpy(lpOut, "Dev", 4);
    return 1;
  });
  EXPECT_FALSE(previous);
  EXPECT_EQ(ExtEscape(nullptr, GETTECHNOLOGY, 0, nullptr, sizeof(reply), reply), 1);
  EXPECT_STREQ(reply, "Dev");
  EXPECT_EQ(ExtEscape(nullptr, PASSTHROUGH, 0, nullptr, sizeof(reply), reply), 0);

  EXPECT_TRUE(qor::gdi::SetEscapeHandler({}));
  EXPECT_EQ(ExtEscape(nullptr, GETTECHNOLOGY, 0, nullptr, sizeof(reply), reply), 0);
}
