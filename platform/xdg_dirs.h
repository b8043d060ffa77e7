// The user's folders as the XDG base directory and user directory rules name
// them. The environment is passed in so that tests can point every folder at
// a temporary directory.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace rastrel {

/// Reads an environment variable; nothing when it is not set.
using TGetEnv = std::function<std::optional<std::string>(const std::string &)>;

/// The process environment.
TGetEnv ProcessEnvironment();

/// $XDG_CONFIG_HOME when set and absolute, else $HOME/.config; empty without
/// a home directory. No trailing '/'.
std::string XdgConfigHome(const TGetEnv &env);

/// A user directory ("DOCUMENTS", "DESKTOP") from $XDG_<NAME>_DIR or the
/// user-dirs.dirs file of the configuration directory ("$HOME/..." or an
/// absolute path); when neither names it: $HOME/<fallbackName> if that
/// exists, else $HOME. No trailing '/'; empty without a home directory.
std::string XdgUserDir(const TGetEnv &env, const std::string &name,
                       const std::string &fallbackName);

/// Parses the text of a user-dirs.dirs file for XDG_<name>_DIR; "$HOME" is
/// replaced by home. Nothing when the key is absent or the value is neither
/// absolute nor below $HOME.
std::optional<std::string> ParseUserDirsFile(const std::string &text, const std::string &name,
                                             const std::string &home);

} // namespace rastrel
