// Path helpers. Paths use '/' as separator; a directory written with delimiter
// ends in one '/'; an absolute path starts with '/'.
#pragma once

#include <string>

namespace rastrel {

/// Empty for an empty path, else the path with a trailing '/' added when missing.
std::string DirWithDelimiter(const std::string &path);
/// dir when name is empty; name when dir is empty; else DirWithDelimiter(dir) + name.
std::string JoinPath(const std::string &dir, const std::string &name);
/// True when the path is not empty and starts with '/'.
bool ContainsFullPath(const std::string &path);
/// The name without its extension (from the last '.' after the last '/').
std::string RemoveExtension(const std::string &name);
/// Empty for an empty name; else the name with its extension replaced by ext
/// (a leading '.' of ext is dropped; an empty ext removes the extension).
std::string ChangeExtension(const std::string &name, const std::string &ext);
/// name gets "." + ext when it holds no '.' and ext is not empty; the result
/// is that name alone when it is absolute or dir is empty, else dir + '/' + name.
std::string MakeFileName(const std::string &dir, const std::string &name, const std::string &ext);
/// The path without a trailing '/', cut before its last '/'; a path whose only
/// '/' is its first character, or that has none, is returned unchanged.
std::string ParentDir(const std::string &path);

} // namespace rastrel
