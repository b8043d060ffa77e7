/*
 * Builds and splits paths purely as text, without touching the file system. The joining functions
 * share DirWithDelimiter, so a directory may be passed with or without its final '/', and both
 * extension setters take "png" and ".png" alike.
 */
#include "app/path_utils.h"

namespace rastrel {

std::string DirWithDelimiter(const std::string &path) {
    if (path.empty() || path.back() == '/')
        return path;
    return path + '/';
}

std::string JoinPath(const std::string &dir, const std::string &name) {
    if (name.empty())
        return dir;
    if (dir.empty())
        return name;
    return DirWithDelimiter(dir) + name;
}

bool ContainsFullPath(const std::string &path) {
    return !path.empty() && path.front() == '/';
}

std::string RemoveExtension(const std::string &name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return name;
    const auto slash = name.rfind('/');
    // A dot before the last '/' belongs to a directory: "a.b/c" has no extension and stays whole.
    if (slash != std::string::npos && slash > dot)
        return name;
    return name.substr(0, dot);
}

namespace {
std::string WithoutLeadingDot(const std::string &ext) {
    return !ext.empty() && ext.front() == '.' ? ext.substr(1) : ext;
}
} // namespace

std::string ChangeExtension(const std::string &name, const std::string &ext) {
    if (name.empty())
        return {};
    std::string result = RemoveExtension(name);
    const std::string e = WithoutLeadingDot(ext);
    if (!e.empty())
        result += '.' + e;
    return result;
}

std::string MakeFileName(const std::string &dir, const std::string &name, const std::string &ext) {
    std::string n = name;
    const std::string e = WithoutLeadingDot(ext);
    if (n.find('.') == std::string::npos && !e.empty())
        n += '.' + e;
    // Tested after the extension is added: "/out" and "a" with "png" give "/out/a.png", while
    // "/x/a" ignores dir and gives "/x/a.png".
    if (ContainsFullPath(n) || dir.empty())
        return n;
    return DirWithDelimiter(dir) + n;
}

std::string ParentDir(const std::string &path) {
    std::string p = path;
    // Stops at one character so that "/" is not emptied.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.rfind('/');
    // Returns the original path, not the trimmed p: "/a/" stays "/a/", whereas "/a/b//" gives
    // "/a".
    if (slash == std::string::npos || slash == 0)
        return path;
    return p.substr(0, slash);
}

} // namespace rastrel
