// Watching folders and files for SVG files that are written, created or
// renamed (inotify), with a quiet time that makes a burst of saves one change.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace rastrel::cli {

class TFileWatcher {
public:
    /// Changes are handed out once no event came for `quietMs` milliseconds.
    explicit TFileWatcher(int quietMs);
    ~TFileWatcher();
    TFileWatcher(const TFileWatcher &) = delete;
    TFileWatcher &operator=(const TFileWatcher &) = delete;

    /// False when inotify is not available (the reason in Error()).
    bool Ok() const { return fFd >= 0; }
    const std::string &Error() const { return fError; }

    /// Watches a folder for SVG files written, created or moved into it;
    /// recursive, its subfolders too (links to folders followed), also those
    /// made later (whose SVG files count as changed). Each folder (by device
    /// and inode) is watched once, by the first path that led to it.
    bool WatchFolder(const std::string &dir, bool recursive);
    /// Watches one file, through its folder: editors often save by writing
    /// another file and renaming it over the first.
    bool WatchFile(const std::string &path);

    /// Waits until files changed and then stayed quiet, and returns them
    /// (each once, sorted, as the watched folder's path joined with the
    /// name). Returns empty when `wakeFd` (when not -1) became readable or
    /// after `timeoutMs` (negative: no limit) without a change.
    std::vector<std::string> Wait(int wakeFd, int timeoutMs);

private:
    struct TWatch {
        std::string Dir;
        bool Recursive = false;
        bool AllSvg = false; ///< every SVG file, or only the named ones
        std::set<std::string> Names;
    };
    bool AddWatch(const std::string &dir, bool recursive, bool allSvg, const std::string &name);
    /// Reads the events waiting; adds what changed to fChanged.
    void ReadEvents();
    /// Watches the folders below `dir`, each once; with `report` their SVG
    /// files count as changed.
    void WatchTree(const std::string &dir, bool report);

    int fFd = -1;
    int fQuietMs;
    std::string fError;
    std::map<int, TWatch> fWatches;
    std::set<std::string> fChanged;
    std::set<std::pair<unsigned long, unsigned long>> fFolders; ///< device, inode
};

} // namespace rastrel::cli
