// The user's private folders.
//
// Every folder handed out here is the user's own with mode 0700: a missing
// one is made so (missing parents too, also 0700), and an existing one that
// is a symbolic link, not a folder, another user's or open to group or
// others is refused. A refusal answers the empty text and, when asked for,
// the reason.
#pragma once

#include <string>

namespace qor::kernel {

// The settings folder: QOR_SETTINGS_DIR, else "$XDG_CONFIG_HOME/qor", else
// "$HOME/.config/qor"; refused when none of them is set.
std::string UserConfigFolder(std::string* why = nullptr);

// The runtime folder (logs of a run, temporary files, sockets):
// "$XDG_RUNTIME_DIR/qor", else "/tmp/qor-<uid>".
std::string UserRuntimeFolder(std::string* why = nullptr);

// The folder at the path, made when missing, after the checks above; the
// path itself, or empty.
std::string MakePrivateFolder(const std::string& path, std::string* why = nullptr);

}  // namespace qor::kernel
