/*
 * Compares directory paths, finds existing folders, lists SVG files in a folder tree and keeps
 * lists of recent entries in an INI section. The comparisons work on text alone, while the folder
 * search and the listing ask the file system through calls that report errors by code instead of
 * throwing. A history is a plain vector owned by the caller: LoadHistory fills it,
 * AddToHistoryList reorders it and SaveHistory writes it back under the same numbered keys.
 */
#include "app/dir_utils.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include "app/ini_file.h"
#include "app/path_utils.h"
#include "app/text_utils.h"
#include "svgdoc/svg_file_bytes.h"

namespace rastrel {

namespace fs = std::filesystem;

bool StartsWithDir(const std::string &base, const std::string &path) {
    if (base.empty())
        return false;
    std::string b = DirWithDelimiter(base);
    // The delimiter on both sides keeps a sibling out: "/a/bc/" does not begin with "/a/b/". A
    // path shorter than the base simply compares unequal.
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
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return path;
    // Climbs one parent at a time: for "/data/a/b" with just "/data" present, "/data/a" is tried
    // first and then "/data" is returned.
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

std::vector<std::string> ListSvgFilesBelow(const std::string &dirName, bool recursive,
                                           std::vector<std::string> &skipped) {
    const fs::path dir(dirName);
    std::vector<std::string> names;
    std::set<std::pair<dev_t, ino_t>> seen;
    // True the first time a directory is met. stat follows links, so a link and its target give
    // the same device and inode pair.
    auto enter = [&seen](const fs::path &p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 && seen.insert({st.st_dev, st.st_ino}).second;
    };
    std::vector<fs::path> links; // links to directories, in the order met
    auto walk = [&](const fs::path &top) {
        std::vector<fs::path> pending{top};
        while (!pending.empty()) {
            const fs::path current = pending.back();
            pending.pop_back();
            std::vector<fs::directory_entry> entries;
            std::error_code ec;
            // An error ends the loop, and the entries read up to then are still used.
            for (fs::directory_iterator
                     it(current, fs::directory_options::skip_permission_denied, ec),
                 end;
                 !ec && it != end; it.increment(ec))
                entries.push_back(*it);
            std::sort(entries.begin(), entries.end());
            // Subdirectories pushed last-first, so that they are walked in order.
            for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
                std::error_code ec2;
                const fs::path &p = e->path();
                // is_directory follows links, so links to directories arrive here too and are put
                // off until the real tree has been walked.
                if (recursive && e->is_directory(ec2)) {
                    if (e->is_symlink(ec2))
                        links.push_back(p);
                    else if (enter(p))
                        pending.push_back(p);
                } else if (vexa::IsSvgFileName(p.filename().string()) && e->is_regular_file(ec2)) {
                    // Relative by text alone, so a file reached through a link keeps the link's
                    // path, not its target's.
                    names.push_back(p.lexically_relative(dir).generic_string());
                }
            }
        }
    };
    // Marks the top itself as seen, so a link back to it is skipped.
    enter(dir);
    walk(dir);
    for (size_t i = 0; i < links.size(); ++i) {
        // A walk may append links, so the part not yet handled is sorted again before the next is
        // taken.
        std::sort(links.begin() + std::ptrdiff_t(i), links.end());
        const fs::path link = links[i]; // a copy: walk() may add more
        if (enter(link))
            walk(link);
        else
            skipped.push_back(link.lexically_relative(dir).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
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
        list.erase(it);
    } else if (max > 0) {
        // Makes room before the insertion: with max 3 and three entries, one is dropped. A max of
        // 0 or less sets no limit.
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
    list.clear();
    for (int i = 0; i < n; ++i) {
        std::string v = ini.ReadString(section, pre + std::to_string(i), "");
        // Gaps close up: values under 0 and 2 become the first two entries.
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
    // Without erase, keys beyond the new count stay: saving three entries over five leaves 3 and 4
    // in place.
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
