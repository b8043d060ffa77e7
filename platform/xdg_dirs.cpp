/*
 * Resolves user folders from an injected environment reader, so nothing but ProcessEnvironment
 * touches the real environment. XdgUserDir tries its sources in order: the direct variable, the
 * user-dirs.dirs file found through XdgConfigHome and read by ParseUserDirsFile, a fallback folder
 * that exists, then the home directory. A missing or unreadable file moves on to the next source.
 * An empty result means that HOME is unset or empty.
 */
#include "platform/xdg_dirs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace rastrel {

namespace {

// A lone "/" survives, since the loop stops at one character.
std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// An empty variable counts as unset, so callers may read the first character of the result without
// a length check.
std::optional<std::string> NonEmpty(const TGetEnv &env, const std::string &name) {
    auto v = env(name);
    if (!v || v->empty())
        return std::nullopt;
    return v;
}

} // namespace

TGetEnv ProcessEnvironment() {
    return [](const std::string &name) -> std::optional<std::string> {
        const char *v = std::getenv(name.c_str());
        if (!v)
            return std::nullopt;
        return std::string(v);
    };
}

std::string XdgConfigHome(const TGetEnv &env) {
    auto cfg = NonEmpty(env, "XDG_CONFIG_HOME");
    if (cfg && (*cfg)[0] == '/')
        return WithoutTrailingSlash(*cfg);
    auto home = NonEmpty(env, "HOME");
    if (!home)
        return {};
    return WithoutTrailingSlash(*home) + "/.config";
}

std::optional<std::string> ParseUserDirsFile(const std::string &text, const std::string &name,
                                             const std::string &home) {
    const std::string key = "XDG_" + name + "_DIR";
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#')
            continue;
        if (line.compare(b, key.size(), key) != 0)
            continue;
        size_t eq = line.find('=', b + key.size());
        // Only blanks may stand between key and '=', so "XDG_DESKTOP_DIR_OLD=" is not taken for
        // XDG_DESKTOP_DIR.
        if (eq == std::string::npos || line.find_first_not_of(" \t", b + key.size()) != eq)
            continue;
        std::string v = line.substr(eq + 1);
        size_t q1 = v.find('"');
        size_t q2 = q1 == std::string::npos ? q1 : v.find('"', q1 + 1);
        if (q1 == std::string::npos || q2 == std::string::npos)
            continue;
        v = v.substr(q1 + 1, q2 - q1 - 1);
        // "$HOME" must end the value or be followed by '/': "$HOME/Docs" matches, "$HOMEX/Docs" is
        // skipped. The first line with an acceptable value wins.
        if (v.compare(0, 5, "$HOME") == 0 && (v.size() == 5 || v[5] == '/'))
            return WithoutTrailingSlash(home + v.substr(5));
        if (!v.empty() && v[0] == '/')
            return WithoutTrailingSlash(v);
    }
    return std::nullopt;
}

std::string XdgUserDir(const TGetEnv &env, const std::string &name,
                       const std::string &fallbackName) {
    auto homeOpt = NonEmpty(env, "HOME");
    if (!homeOpt)
        return {};
    const std::string home = WithoutTrailingSlash(*homeOpt);
    if (auto direct = NonEmpty(env, "XDG_" + name + "_DIR"); direct && (*direct)[0] == '/')
        return WithoutTrailingSlash(*direct);
    std::ifstream f(XdgConfigHome(env) + "/user-dirs.dirs");
    if (f) {
        std::ostringstream ss;
        ss << f.rdbuf();
        if (auto v = ParseUserDirsFile(ss.str(), name, home))
            return *v;
    }
    std::error_code ec;
    std::string candidate = home + "/" + fallbackName;
    if (!fallbackName.empty() && std::filesystem::is_directory(candidate, ec))
        return candidate;
    return home;
}

} // namespace rastrel
