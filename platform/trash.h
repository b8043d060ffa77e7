// The desktop trash as the freedesktop.org Trash specification lays it out:
// the home trash in $XDG_DATA_HOME/Trash for files on the home file system,
// a top-directory trash (.Trash/$uid or .Trash-$uid) for files on other file
// systems. A move is a rename on one file system; nothing is ever copied to
// or left in any other place.
#pragma once

#include <ctime>
#include <string>

#include "platform/xdg_dirs.h"

namespace rastrel {

/// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share; empty
/// without a home directory. No trailing '/'.
std::string XdgDataHome(const TGetEnv &env);

/// A path percent-encoded for the "Path=" key of a .trashinfo file: '/' and
/// the unreserved characters of URIs stay, every other byte becomes %XX.
std::string EscapeTrashPath(const std::string &path);

/// The text of a .trashinfo file for the (already chosen) path field and
/// the local time of the deletion.
std::string TrashInfoText(const std::string &pathField, const std::tm &deletionTime);

/// Where a path goes: the trash directory (holding files/ and info/) and the
/// value of the "Path=" key (absolute for the home trash, relative to the
/// top directory for a top-directory trash).
struct TTrashPlace {
    std::string TrashDir;
    std::string PathField;
};

/// Chooses the trash for `path` (an existing file or directory), creating
/// the trash directory with files/ and info/ (mode 0700) when missing.
/// False with a reason in `error` when no usable trash exists.
bool PrepareTrash(const std::string &path, const TGetEnv &env, TTrashPlace &place,
                  std::string &error);

/// Moves `path` into its trash under a unique name with its .trashinfo
/// file. False with a reason in `error` when it was not moved; then nothing
/// was moved and no .trashinfo file is left behind.
bool MoveToTrash(const std::string &path, const TGetEnv &env, std::string &error);

} // namespace rastrel
