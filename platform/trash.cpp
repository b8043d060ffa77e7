/*
 * Moves a file or directory to the trash, in the freedesktop.org layout of files/ and info/.
 * MoveToTrash has PrepareTrash pick a trash directory on the same device as the file, since rename
 * cannot cross file systems. It then reserves a name by creating the .trashinfo file, writes that
 * file, and moves the original last. A failure leaves its reason in `error`, and a reserved info
 * file is removed again if a later step fails.
 */
#include "platform/trash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace rastrel {

namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// The size test keeps the root "/" from becoming an empty string.
std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

/// An absolute, lexically normal form of `path` (links are not resolved: the
/// link itself is what goes to the trash).
std::string AbsoluteNormal(const std::string &path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec)
        p = fs::path(path);
    return WithoutTrailingSlash(p.lexically_normal().string());
}

// "/a/b" gives "/a"; "/a" and a name without a slash give "/", so the loops that climb with it
// come to an end.
std::string ParentOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

/// The device of the nearest existing directory on the way up from `path`.
bool DeviceOfNearest(std::string path, dev_t &dev) {
    // The data directory may not have been created yet; its nearest existing ancestor tells which
    // device it would be on.
    for (;;) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            dev = st.st_dev;
            return true;
        }
        if (path == "/")
            return false;
        path = ParentOf(path);
    }
}

/// Creates `dir` and its missing parents; directories made here get `mode`.
bool MakeDirs(const std::string &dir, mode_t mode, std::string &error) {
    struct stat st {};
    // lstat does not follow links, so a link at `dir` is refused with ENOTDIR even if it points to
    // a directory.
    if (lstat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        error = dir + ": " + ErrnoText(ENOTDIR);
        return false;
    }
    if (dir != "/" && !MakeDirs(ParentOf(dir), 0700, error))
        return false;
    // EEXIST is accepted because another process may have made the directory since the lstat
    // above.
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
        error = dir + ": " + ErrnoText(errno);
        return false;
    }
    return true;
}

/// files/ and info/ inside a trash directory that exists or can be made.
bool MakeTrashDir(const std::string &trashDir, std::string &error) {
    return MakeDirs(trashDir, 0700, error) && MakeDirs(trashDir + "/files", 0700, error) &&
           MakeDirs(trashDir + "/info", 0700, error);
}

/// The mount point holding `path`: the highest directory on the way up that
/// is still on the same device.
std::string TopDirOf(const std::string &path, dev_t dev) {
    // With a volume mounted at /mnt/usb, /mnt/usb/a/b climbs to /mnt/usb and stops, as /mnt is on
    // another device. A path that is itself a mount point comes back unchanged, which PrepareTrash
    // checks for.
    std::string top = path;
    while (top != "/") {
        const std::string parent = ParentOf(top);
        struct stat st {};
        if (stat(parent.c_str(), &st) != 0 || st.st_dev != dev)
            break;
        top = parent;
    }
    return top;
}

// `path` must lie below `top`: "/mnt/usb/a/b" under "/mnt/usb" gives "a/b". The root is a separate
// case because it already ends in the slash to be skipped.
std::string RelativeTo(const std::string &path, const std::string &top) {
    if (top == "/")
        return path.substr(1);
    return path.substr(top.size() + 1);
}

/// The top-directory trash of `top` for user `uid`: $top/.Trash/$uid when
/// $top/.Trash is a real directory with the sticky bit, else $top/.Trash-$uid
/// (which must be a real directory of the user when it exists).
bool TopDirTrash(const std::string &top, uid_t uid, std::string &trashDir, std::string &error) {
    const std::string base = top == "/" ? "" : top;
    const std::string shared = base + "/.Trash";
    struct stat st {};
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        trashDir = shared + "/" + std::to_string(uid);
        // Failure in the shared directory is not final, so its message is dropped and the user's
        // own directory is tried next.
        std::string ignored;
        if (MakeTrashDir(trashDir, ignored))
            return true;
    }
    trashDir = base + "/.Trash-" + std::to_string(uid);
    // A directory that does not exist yet passes this test and is created below.
    if (lstat(trashDir.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != uid)) {
        error = trashDir + ": not a trash directory of this user";
        return false;
    }
    return MakeTrashDir(trashDir, error);
}

/// Reserves a unique name in the trash by creating its .trashinfo file
/// exclusively; returns the open descriptor or -1.
int ReserveName(const std::string &trashDir, const std::string &baseName, std::string &name,
                std::string &error) {
    // The names tried are "a.txt", "a.txt.2", "a.txt.3" and so on up to ".9999".
    for (int n = 1; n < 10000; ++n) {
        name = n == 1 ? baseName : baseName + "." + std::to_string(n);
        const std::string info = trashDir + "/info/" + name + ".trashinfo";
        struct stat st {};
        // An entry in files/ may lack its info file; taking its name would let the later rename
        // replace it.
        if (lstat((trashDir + "/files/" + name).c_str(), &st) == 0)
            continue;
        // O_EXCL makes test and creation one step, so two processes cannot reserve the same name.
        // EEXIST moves on to the next number; other errors end the search.
        const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            error = info + ": " + ErrnoText(errno);
            return -1;
        }
    }
    error = trashDir + ": no free name for " + baseName;
    return -1;
}

// write may take just part of the text, so the loop continues from `done`. An interrupted call is
// repeated, while a result of 0 counts as failure and cannot loop forever.
bool WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

std::string XdgDataHome(const TGetEnv &env) {
    auto data = env("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of HOME. If that is missing too, the empty
    // result makes PrepareTrash use the volume's trash.
    if (data && !data->empty() && (*data)[0] == '/')
        return WithoutTrailingSlash(*data);
    auto home = env("HOME");
    if (!home || home->empty())
        return {};
    return WithoutTrailingSlash(*home) + "/.local/share";
}

std::string EscapeTrashPath(const std::string &path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    // Works byte by byte: "a b" becomes "a%20b", and a UTF-8 letter of two bytes becomes two
    // escapes. Slashes stay readable.
    for (unsigned char c : path) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || std::strchr("/-_.!~*'()", c) != nullptr;
        // strchr also finds the terminating zero of its list, so a zero byte needs its own test to
        // be escaped.
        if (keep && c != 0) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string TrashInfoText(const std::string &pathField, const std::tm &deletionTime) {
    char date[64];
    // tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", deletionTime.tm_year + 1900,
                  deletionTime.tm_mon + 1, deletionTime.tm_mday, deletionTime.tm_hour,
                  deletionTime.tm_min, deletionTime.tm_sec);
    return "[Trash Info]\nPath=" + EscapeTrashPath(pathField) + "\nDeletionDate=" + date + "\n";
}

bool PrepareTrash(const std::string &path, const TGetEnv &env, TTrashPlace &place,
                  std::string &error) {
    const std::string abs = AbsoluteNormal(path);
    struct stat st {};
    // lstat accepts a dangling link, since the link itself is what gets moved.
    if (abs == "/" || lstat(abs.c_str(), &st) != 0) {
        error = path + ": " + ErrnoText(abs == "/" ? EPERM : errno);
        return false;
    }
    const std::string dataHome = XdgDataHome(env);
    dev_t homeDev = 0;
    // The home trash serves only files on its own device and records the absolute path. Other
    // files go to the trash at the top of their volume, recorded relative to it, so the entry
    // still fits when the volume is mounted elsewhere.
    if (!dataHome.empty() && DeviceOfNearest(dataHome, homeDev) && homeDev == st.st_dev) {
        place.TrashDir = dataHome + "/Trash";
        place.PathField = abs;
        return MakeTrashDir(place.TrashDir, error);
    }
    const std::string top = TopDirOf(abs, st.st_dev);
    if (top == abs) {
        error = path + ": a mount point cannot go to the trash";
        return false;
    }
    if (!TopDirTrash(top, getuid(), place.TrashDir, error))
        return false;
    place.PathField = RelativeTo(abs, top);
    return true;
}

bool MoveToTrash(const std::string &path, const TGetEnv &env, std::string &error) {
    TTrashPlace place;
    if (!PrepareTrash(path, env, place, error))
        return false;
    const std::string abs = AbsoluteNormal(path);
    const std::string baseName = abs.substr(abs.find_last_of('/') + 1);
    std::string name;
    const int fd = ReserveName(place.TrashDir, baseName, name, error);
    if (fd < 0)
        return false;
    const std::string info = place.TrashDir + "/info/" + name + ".trashinfo";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const bool written = WriteAll(fd, TrashInfoText(place.PathField, local));
    // Saved at once, because close may overwrite errno.
    const int writeErr = errno;
    // close comes first in the test so that the descriptor is released even after a failed write;
    // it can also report a write error of its own.
    if (close(fd) != 0 || !written) {
        error = info + ": " + ErrnoText(written ? errno : writeErr);
        unlink(info.c_str());
        return false;
    }
    const std::string target = place.TrashDir + "/files/" + name;
    if (rename(abs.c_str(), target.c_str()) != 0) {
        error = path + ": " + ErrnoText(errno);
        // Without its file the info entry would describe something that never reached the trash.
        unlink(info.c_str());
        return false;
    }
    return true;
}

} // namespace rastrel
