#include "svg/vexa_svg_links.h"

#include "raster/vexa_chars.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vexa {

namespace fs = std::filesystem;

// Held through a shared_ptr, so copying a TLinkedFiles shares this list instead of duplicating it.
struct TLinkedFiles::TShared {
    std::vector<std::string> notes;
};

namespace {

// Only `text` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view s) {
    // The unsigned cast keeps UTF-8 bytes above 127 from counting as negative and being trimmed.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

/// A folder with ".." and symbolic links resolved (as far as it exists).
std::string ResolvedFolder(const std::string &dir) {
    std::error_code ec;
    fs::path p = fs::absolute(dir.empty() ? "." : dir, ec);
    if (ec)
        return {};
    p = fs::weakly_canonical(p, ec);
    // A failure gives an empty string, which IsWithin matches with nothing.
    return ec ? std::string() : p.lexically_normal().string();
}

/// True when `path` is `root` or lies below it (both resolved).
bool IsWithin(const std::string &path, const std::string &root) {
    if (root.empty() || path.compare(0, root.size(), root) != 0)
        return false;
    // The match must end at a folder boundary: root "/a/b" accepts "/a/b/c.svg" but not
    // "/a/bc.svg", where the next character is "c". A root such as "/" already ends in the
    // separator.
    return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

/// A descriptor closed when it goes.
struct TFd {
    int fd;
    explicit TFd(int f) : fd(f) {}
    ~TFd() {
        if (fd >= 0)
            close(fd);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
};

// Not blocking: a FIFO put in the file's place must not hang the open.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
constexpr const char *kReplacedByLink = "a folder or file on the way is a link";

/// Opens `relative` (a resolved name below the folder `rootFd`, without
/// "." or "..") by descending from that folder, no part of the way a
/// symbolic link: a folder swapped for a link to elsewhere after the name
/// was judged leads nowhere. -1 with the reason when it cannot.
int OpenBeneath(int rootFd, const std::string &relative, std::string &reason) {
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = int(syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
        // A kernel without openat2 (or a sandbox that forbids it): one
        // part at a time, each opened without following a link.
        int dir = dup(rootFd);
        size_t start = 0;
        fd = -1;
        while (dir >= 0) {
            const size_t slash = relative.find('/', start);
            const bool last = slash == std::string::npos;
            const std::string part = relative.substr(start, last ? slash : slash - start);
            const int next =
                last ? openat(dir, part.c_str(), kReadFlags | O_NOFOLLOW)
                     : openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int error = errno;
            close(dir);
            errno = error;
            if (last) {
                fd = next;
                break;
            }
            dir = next;
            start = slash + 1;
        }
    }
    if (fd < 0)
        reason = errno == ELOOP || errno == EXDEV || errno == ENOTDIR ? kReplacedByLink
                                                                      : std::strerror(errno);
    return fd;
}

/// Reads the regular file open as `fd`, of at most `limit` bytes; the reason
/// when it cannot.
bool ReadRegularFile(int fd, size_t limit, std::string &bytes, std::string &reason) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    const std::string tooLarge = "larger than " + std::to_string(limit >> 20) + " MB";
    if (uint64_t(st.st_size) > limit) {
        reason = tooLarge;
        return false;
    }
    // Some files report no size (those of /proc): read up to the limit.
    bytes.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = std::strerror(errno);
            bytes.clear();
            return false;
        }
        if (n == 0)
            return true;
        if (bytes.size() + size_t(n) > limit) {
            reason = tooLarge;
            bytes.clear();
            return false;
        }
        bytes.append(buf, size_t(n));
    }
}

} // namespace

TLinkedFiles::TLinkedFiles() : fShared(std::make_shared<TShared>()) {}

void TLinkedFiles::SetDocumentFile(const std::string &fileName) {
    std::error_code ec;
    fs::path p = fs::absolute(fileName, ec);
    if (ec)
        p = fileName;
    fBaseDir = p.lexically_normal().parent_path().string();
    // fBaseDir keeps symbolic links as written, while the root is resolved, because Resolve
    // compares it with canonical paths.
    fDocumentRoot = ResolvedFolder(fBaseDir);
    fEmbedded = false;
}

void TLinkedFiles::SetNoDocumentFile() {
    fBaseDir.clear();
    fDocumentRoot.clear();
    fEmbedded = false;
}

void TLinkedFiles::SetTrustedFolders(const std::vector<std::string> &dirs) {
    fTrustedGiven = dirs;
    fTrustedRoots.clear();
    for (const std::string &d : dirs) {
        // A folder that cannot be resolved is left out of the roots but stays in the list that
        // TrustedFolders returns.
        const std::string r = ResolvedFolder(d);
        if (!r.empty())
            fTrustedRoots.push_back(r);
    }
}

TLinkedFiles TLinkedFiles::ForLinkedDocument(const std::string &path) const {
    TLinkedFiles links = *this;
    // Only the base changes: the copy keeps the roots, so a picture in a subfolder can still reach
    // files elsewhere in the document's folder.
    links.fBaseDir = fs::path(path).parent_path().string();
    return links;
}

TLinkedFiles TLinkedFiles::ForEmbeddedDocument() const {
    TLinkedFiles links = *this;
    links.fBaseDir.clear();
    // Later copies inherit the flag, so documents nested deeper stay barred too.
    links.fEmbedded = true;
    return links;
}

bool TLinkedFiles::Read(std::string_view href, size_t limit, std::string &bytes, std::string *path,
                        const std::string &baseDir) {
    std::string resolved;
    // `path` is written only when both steps succeed.
    if (!Resolve(href, resolved, baseDir) || !ReadResolved(href, resolved, limit, bytes))
        return false;
    if (path)
        *path = std::move(resolved);
    return true;
}

bool TLinkedFiles::Resolve(std::string_view href, std::string &path, const std::string &baseDir) {
    href = Trimmed(href);
    if (href.empty() || href.front() == '#')
        return false;
    std::string name;
    if (StartsWithNoCase(href, "file:")) {
        std::string_view rest = href.substr(5);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            if (StartsWithNoCase(rest, "localhost/"))
                rest.remove_prefix(9);
        }
        if (rest.empty() || rest.front() != '/') {
            Note(href, "not a file of this computer");
            return false;
        }
        // The query and fragment are cut before decoding, so an encoded "%23" stays part of the
        // name as "#".
        const size_t end = rest.find_first_of("?#");
        name = PercentDecoded(rest.substr(0, end));
    } else {
        // Any other scheme ("http:", "ftp:", "//host/...") is not fetched.
        const size_t colon = href.find(':');
        const size_t slash = href.find('/');
        if ((colon != std::string_view::npos &&
             (slash == std::string_view::npos || colon < slash)) ||
            href.substr(0, 2) == "//") {
            Note(href, "network addresses are not read");
            return false;
        }
        name = std::string(href);
    }
    if (fEmbedded) {
        Note(href, "a picture embedded in a data URL reads no files");
        return false;
    }
    const std::string &base = baseDir.empty() ? fBaseDir : baseDir;
    fs::path p(name);
    if (p.is_relative()) {
        if (base.empty()) {
            Note(href, "a document without a folder reads no files by relative names");
            return false;
        }
        p = fs::path(base) / p;
    }
    // ".." and symbolic links are resolved before the folder is judged.
    std::error_code ec;
    const fs::path resolved = fs::canonical(p, ec);
    // canonical fails for a missing file, so the name is then normalised as text and still judged.
    // As the folder check comes before the "no such file" note, a name outside the folders gets
    // the same note whether or not it exists.
    const std::string judged = ec ? p.lexically_normal().string() : resolved.string();
    const bool allowed =
        IsWithin(judged, fDocumentRoot) ||
        std::any_of(fTrustedRoots.begin(), fTrustedRoots.end(),
                    [&](const std::string &root) { return IsWithin(judged, root); });
    if (!allowed) {
        Note(href, fDocumentRoot.empty() ? "a document without a folder reads no files"
                                         : "outside the document's folder");
        return false;
    }
    if (ec) {
        Note(href, "no such file");
        return false;
    }
    path = judged;
    return true;
}

bool TLinkedFiles::ReadResolved(std::string_view href, const std::string &path, size_t limit,
                                std::string &bytes) {
    // The file is opened below the readable folder its resolved name lies
    // in, and what was opened is judged (a regular file), not the name
    // again.
    std::string root = IsWithin(path, fDocumentRoot) ? fDocumentRoot : std::string();
    for (const std::string &r : fTrustedRoots)
        if (root.empty() && IsWithin(path, r))
            root = r;
    std::string reason = "outside the document's folder";
    bool read = false;
    if (!root.empty() && path.size() > root.size() + 1) {
        const std::string relative = path.substr(root.size() + (root.back() == '/' ? 0 : 1));
        const TFd rootFd(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const TFd fd(rootFd.fd >= 0 ? OpenBeneath(rootFd.fd, relative, reason) : -1);
        if (rootFd.fd < 0)
            reason = std::strerror(errno);
        read = fd.fd >= 0 && ReadRegularFile(fd.fd, limit, bytes, reason);
    } else if (!root.empty()) {
        reason = "not a regular file";
    }
    if (!read) {
        Note(Trimmed(href), reason);
        return false;
    }
    return true;
}

std::vector<std::string> TLinkedFiles::Notes() const {
    return fShared->notes;
}

void TLinkedFiles::ClearNotes() {
    // Empties the list for all copies that share it.
    fShared->notes.clear();
}

void TLinkedFiles::Note(std::string_view href, std::string_view reason) {
    // The name as written, without line breaks and cut short, so that a
    // hostile name cannot forge log lines.
    std::string shown;
    for (const char c : href.substr(0, 160))
        shown.push_back(static_cast<unsigned char>(c) < ' ' ? ' ' : c);
    if (href.size() > 160)
        shown += "...";
    std::string note = "linked file \"" + shown + "\" not read: " + std::string(reason);
    // Duplicates are compared in their shortened form, so long names alike in their first 160
    // bytes, with the same reason, count once. Past 100 notes, further ones are dropped, which
    // bounds both memory and this linear search.
    if (std::find(fShared->notes.begin(), fShared->notes.end(), note) == fShared->notes.end() &&
        fShared->notes.size() < 100)
        fShared->notes.push_back(std::move(note));
}

} // namespace vexa
