/*
 * Directory path helpers, and a newest-first text history kept in an ini file. The prefix
 * functions work on path text alone, while the search for an existing folder asks the file system.
 * AddToHistoryList changes a history in memory; SaveHistory and LoadHistory move it to and from
 * numbered keys, and need the same section, prefix and escaping choice to match.
 */
#include "app/dir_utils.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/ini_file.h"
#include "app/path_utils.h"
#include "app/text_utils.h"

namespace rastrel {

namespace fs = std::filesystem;

bool StartsWithDir(const std::string &base, const std::string &path) {
    if (base.empty())
        return false;
    std::string b = DirWithDelimiter(base);
    // Comparing both in delimited form keeps "/a/bc" from counting as below "/a/b".
    return DirWithDelimiter(path).compare(0, b.size(), b) == 0;
}

std::string MakeRelativeDir(const std::string &base, const std::string &dir) {
    std::string b = DirWithDelimiter(base);
    std::string d = DirWithDelimiter(dir);
    if (!b.empty() && b == d)
        return {};
    if (StartsWithDir(base, dir))
        return d.substr(b.size());
    return dir;
}

std::string FindExistingDir(const std::string &path, const std::string &fallback) {
    if (path.empty() || !ContainsFullPath(path))
        return fallback;
    // With an error code the check does not throw: a folder that cannot be examined counts as
    // missing and the climb goes on.
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return path;
    std::string p = path;
    for (;;) {
        std::string parent = ParentDir(p);
        // The root itself is never the answer: a path with nothing left
        // above the root falls back like a missing drive does.
        if (parent == p || parent.empty() || parent == "/")
            return fallback;
        if (fs::is_directory(parent, ec))
            return parent;
        p = parent;
    }
}

bool IsValidEntryName(const std::string &name) {
    return name != "." && name != "..";
}

void AddToHistoryList(THistory &list, const std::string &text, int max, bool ignoreCase) {
    if (text.empty())
        return;
    auto same = [&](const std::string &e) {
        return ignoreCase ? SameTextAscii(e, text) : e == text;
    };
    auto it = std::find_if(list.begin(), list.end(), same);
    if (it != list.end()) {
        // A repeated text moves to the front in its new spelling; the insert below restores the
        // length, so nothing is trimmed.
        list.erase(it);
    } else if (max > 0) {
        // Makes room before the insert: with max 3, adding d to a, b, c drops c and gives d, a, b.
        while (int(list.size()) >= max)
            list.pop_back();
    }
    list.insert(list.begin(), text);
}

void LoadHistory(const TIniFile &ini, const std::string &section, const std::string &prefix,
                 bool unescape, int n, THistory &list) {
    if (!ini.SectionExists(section))
        return;
    const std::string pre = prefix.empty() ? "History" : prefix;
    // Cleared only after the section is found, so a missing section leaves the caller's list as it
    // was.
    list.clear();
    for (int i = 0; i < n; ++i) {
        std::string v = ini.ReadString(section, pre + std::to_string(i), "");
        if (v.empty())
            continue;
        if (unescape)
            std::replace(v.begin(), v.end(), '#', '"');
        list.push_back(v);
    }
}

void SaveHistory(TIniFile &ini, const std::string &section, const std::string &prefix, bool escape,
                 int n, const THistory &list, bool erase) {
    const std::string pre = prefix.empty() ? "History" : prefix;
    // Without erase, higher-numbered keys of an earlier, longer save stay in the section.
    if (erase)
        ini.EraseSection(section);
    int count = std::min<int>(n, int(list.size()));
    for (int i = 0; i < count; ++i) {
        std::string v = list[size_t(i)];
        if (escape)
            std::replace(v.begin(), v.end(), '"', '#');
        ini.WriteString(section, pre + std::to_string(i), v);
    }
}

} // namespace rastrel
