/*
 * Turns inotify events on folders into batches of changed SVG paths. Watches are added first,
 * folder by folder, and kept by watch descriptor. Wait() then sleeps in poll, lets ReadEvents()
 * match each event to its watch and gather paths in fChanged, and hands the set out after a quiet
 * spell. Folders that appear later are watched from within ReadEvents(), so the tree grows while
 * waiting.
 */
#include "cli/cli_watch.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "svgdoc/svg_file_bytes.h"

namespace fs = std::filesystem;

namespace rastrel::cli {

namespace {

// IN_CREATE is needed for new subfolders and links, which bring no close-after-write event of
// their own.
constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;

std::string Join(const std::string &dir, const std::string &name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

} // namespace

TFileWatcher::TFileWatcher(int quietMs) : fQuietMs(quietMs) {
    // Non-blocking, because ReadEvents() reads until nothing is left and would otherwise hang on
    // its last read.
    fFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd < 0)
        fError = std::strerror(errno);
}

TFileWatcher::~TFileWatcher() {
    if (fFd >= 0)
        close(fFd);
}

bool TFileWatcher::AddWatch(const std::string &dir, bool recursive, bool allSvg,
                            const std::string &name) {
    if (fFd < 0)
        return false;
    // A watch descriptor names the folder: adding it again returns the same.
    const int wd = inotify_add_watch(fFd, dir.c_str(), kFileEvents | IN_ONLYDIR);
    if (wd < 0) {
        fError = dir + ": " + std::strerror(errno);
        return false;
    }
    TWatch &w = fWatches[wd];
    if (w.Dir.empty())
        w.Dir = dir;
    // A repeated watch only widens: a folder first watched for one named file and then as a whole
    // reports both, whatever the order of the calls.
    w.Recursive = w.Recursive || recursive;
    w.AllSvg = w.AllSvg || allSvg;
    if (!name.empty())
        w.Names.insert(name);
    return true;
}

bool TFileWatcher::WatchFolder(const std::string &dir, bool recursive) {
    if (!AddWatch(dir, recursive, true, {}))
        return false;
    // Files already there are not changes, hence no report.
    if (recursive)
        WatchTree(dir, false);
    return true;
}

bool TFileWatcher::WatchFile(const std::string &path) {
    const fs::path p(path);
    // A bare "a.svg" is watched through ".", so its change is reported as "./a.svg".
    const std::string dir = p.parent_path().empty() ? "." : p.parent_path().string();
    return AddWatch(dir, false, false, p.filename().string());
}

void TFileWatcher::WatchTree(const std::string &top, bool report) {
    // stat follows links, so a link has the identity of its target folder; a loop of links
    // therefore ends at the second visit.
    auto firstVisit = [this](const fs::path &p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 &&
               fFolders.insert({(unsigned long)st.st_dev, (unsigned long)st.st_ino}).second;
    };
    firstVisit(top);
    std::vector<fs::path> pending{top};
    while (!pending.empty()) {
        const fs::path dir = pending.back();
        pending.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code ec2;
            const fs::path &p = it->path();
            if (it->is_directory(ec2)) {
                // The watch is added before the folder is listed: a file arriving in between is
                // seen by an event, the listing or both, and the set keeps it once.
                if (firstVisit(p) && AddWatch(p.string(), true, true, {}))
                    pending.push_back(p);
            } else if (report && vexa::IsSvgFileName(p.filename().string()) &&
                       it->is_regular_file(ec2)) {
                fChanged.insert(p.string());
            }
        }
    }
}

void TFileWatcher::ReadEvents() {
    alignas(inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = read(fFd, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t pos = 0; pos < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buf + pos);
            // Advance before any continue below, or the loop would stay on the same event. The
            // length covers the name with its padding.
            pos += ssize_t(sizeof(inotify_event) + ev->len);
            const auto it = fWatches.find(ev->wd);
            if (it == fWatches.end() || ev->len == 0)
                continue;
            const TWatch &w = it->second;
            const std::string name = ev->name;
            const std::string path = Join(w.Dir, name);
            if (ev->mask & IN_ISDIR) {
                // Files it brought along (a folder moved in, or written
                // before its watch was added) count as changed.
                if (w.Recursive && (ev->mask & (IN_CREATE | IN_MOVED_TO)) &&
                    AddWatch(path, true, true, {}))
                    WatchTree(path, true);
                continue;
            }
            // A file created empty is written next: its close counts. A
            // link or a file moved in is whole at once.
            if ((ev->mask & IN_CREATE) && !fs::is_symlink(path))
                continue;
            // A file watched by name counts whatever its extension.
            const bool wanted = w.Names.count(name) > 0 || (w.AllSvg && vexa::IsSvgFileName(name));
            if (wanted)
                fChanged.insert(path);
        }
    }
}

std::vector<std::string> TFileWatcher::Wait(int wakeFd, int timeoutMs) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // With changes pending, the quiet time replaces the caller's limit. With 200 ms, saves at
        // 0, 150 and 300 ms come out together at about 500 ms. The remaining time is held at 0 or
        // more, since a negative value makes poll wait without limit.
        int wait = -1;
        if (!fChanged.empty())
            wait = fQuietMs;
        else if (timeoutMs >= 0)
            wait = int(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now())
                       .count()));
        pollfd fds[2] = {{fFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int r = poll(fds, wakeFd >= 0 ? 2 : 1, wait);
        if (r < 0 && errno != EINTR)
            return {};
        // Waking wins over pending changes, which stay in fChanged for the next call.
        if (wakeFd >= 0 && r > 0 && (fds[1].revents & (POLLIN | POLLHUP)))
            return {};
        if (r > 0 && (fds[0].revents & POLLIN)) {
            ReadEvents();
            continue; // quiet time starts again
        }
        if (r == 0) {
            if (!fChanged.empty()) {
                std::vector<std::string> out(fChanged.begin(), fChanged.end());
                fChanged.clear();
                return out;
            }
            if (timeoutMs >= 0)
                return {};
        }
    }
}

} // namespace rastrel::cli
