// What the menus and choices share with the line reader, inside the kit.
#ifndef BASALT_QORINPUTINTERNAL_H
#define BASALT_QORINPUTINTERNAL_H

namespace basalt {

constexpr int kLineSize = 160;    // line buffers, with the terminator
constexpr int kPromptSize = 160;  // characters of a prompt

// True when the last `input` call met the end of standard input.
bool InputHitEnd();

// Replaces the pause of "!sleep" (tests); null restores the real one.
using SleepFunction = void (*)(unsigned seconds);
__attribute__((visibility("default"))) void SetInputSleeper(SleepFunction sleeper);

}  // namespace basalt

#endif
