/*
 * Maps a requested directory to a tree root and a selection, creates folders, and deletes
 * directory trees behind a guard. A deletion runs in a fixed order: ProtectedHomeDirs gathers the
 * homes, MayDeleteDirectory compares the normalised forms of both sides, and only then does
 * DeleteContents recurse, adding to one TDeleteResult passed by reference. The filesystem calls
 * take an error_code, so a failing one does not throw and the code carries on or returns early.
 */
#include "app/shell_dir_logic.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/dir_utils.h"
#include "app/lang_utils.h"
#include "app/path_utils.h"

namespace rastrel {

namespace fs = std::filesystem;

bool IsOnMount(const std::string &path, const std::vector<std::string> &mounts) {
    // "/" is skipped because every absolute path lies below it, which would put local folders
    // under the network root in NavigateTo.
    for (const auto &m : mounts)
        if (m != "/" && StartsWithDir(m, path))
            return true;
    return false;
}

TNavigation NavigateTo(const std::string &dir, const std::string &defaultDir,
                       const std::string &documentsDir, const std::string &currentDir,
                       const std::vector<std::string> &networkMounts) {
    std::string d = dir.empty() ? defaultDir : dir;
    if (d.empty())
        return {rkDesktop, {}};
    std::error_code ec;
    // The default directory has to pass the same test as a requested one. The fallback is returned
    // as it stands, without a look at the disk or the mounts.
    if (!ContainsFullPath(d) || !fs::is_directory(d, ec))
        return {rkComputer, documentsDir.empty() ? currentDir : documentsDir};
    if (IsOnMount(d, networkMounts))
        return {rkNetwork, d};
    return {rkComputer, d};
}

std::string FreeSpaceText(const std::optional<TVolumeSpace> &space, const TNumberFormat &fmt) {
    if (!space)
        return {};
    return FormatSize(false, int64_t(space->Free), fmt) + DomainText(kDomainDialogs, " free of ") +
           FormatSize(false, int64_t(space->Total), fmt);
}

bool CreateSubdirectory(const std::string &parent, const std::string &name, std::string &created) {
    if (name.empty() || !IsValidEntryName(name))
        return false;
    created = JoinPath(parent, name);
    std::error_code ec;
    // The return value is ignored because it is false for a directory that already exists. Asking
    // the disk instead lets an existing folder count as success, while a plain file of that name
    // does not. created is already set even when the result is false.
    fs::create_directories(created, ec);
    return fs::is_directory(created, ec);
}

namespace {

void DeleteContents(const fs::path &dir, TDeleteResult &r) {
    std::error_code ec;
    // Like clearing read-only attributes: entries of a directory without
    // write permission could not be removed.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    // Entries are collected before any is removed, since it is unspecified whether an iterator
    // still reports entries that change during the walk.
    std::vector<fs::path> subdirs, files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // symlink_status: a link to a directory is an entry, never descended into.
        if (it->symlink_status(e2).type() == fs::file_type::directory)
            subdirs.push_back(it->path());
        else
            files.push_back(it->path());
    }
    if (ec)
        ++r.Failed; // an unreadable directory cannot be emptied
    for (const auto &sub : subdirs) {
        DeleteContents(sub, r);
        std::error_code e3;
        // A subdirectory that stays adds nothing to Failed, but it keeps the directories above it
        // from being removed, so RootRemoved stays false and Complete() still reports it.
        if (fs::remove(sub, e3))
            ++r.Dirs;
    }
    for (const auto &f : files) {
        std::error_code e4;
        if (fs::remove(f, e4))
            ++r.Files;
        else
            ++r.Failed;
    }
}

} // namespace

namespace {

// The ways one directory can be named: the lexically normal absolute form and
// the real path (links resolved; the lexical form when that fails). Trailing
// separators are dropped, so "/a/b/" and "/a/b" compare equal.
std::vector<fs::path> DirForms(const std::string &dir) {
    std::vector<fs::path> forms;
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(dir), ec);
    if (ec)
        abs = fs::path(dir);
    auto add = [&forms](fs::path p) {
        p = p.lexically_normal();
        // has_relative_path ends the loop at "/", whose parent is "/" again.
        while (p.has_relative_path() && p.filename().empty())
            p = p.parent_path();
        forms.push_back(p);
    };
    add(abs);
    // The two forms can differ: if /t/l links to /x/y, "/t/l/.." is /t lexically but /x on disk.
    fs::path real = fs::weakly_canonical(abs, ec);
    if (!ec)
        add(real);
    return forms;
}

// Whether inner is outer or lies below it (both normal, absolute).
bool IsSameOrBelow(const fs::path &inner, const fs::path &outer) {
    // Whole components are compared, so /home/ab does not count as below /home/a.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o)
            return false;
    return true;
}

} // namespace

std::vector<std::string> ProtectedHomeDirs() {
    std::vector<std::string> homes;
    if (const char *h = std::getenv("HOME"); h && *h)
        homes.push_back(h);
    // The name is copied at once because a later getpwuid call may overwrite its storage. A
    // duplicate of $HOME only repeats a comparison.
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        homes.push_back(pw->pw_dir);
    return homes;
}

bool MayDeleteDirectory(const std::string &dir, const std::vector<std::string> &homes) {
    if (dir.empty())
        return false;
    const std::vector<fs::path> forms = DirForms(dir);
    for (const auto &f : forms)
        if (f == f.root_path() || !f.has_relative_path())
            return false;
    for (const auto &home : homes) {
        if (home.empty())
            continue;
        // The home is passed as inner: for home /home/u, both /home and /home/u are refused, while
        // /home/u/x passes.
        for (const auto &h : DirForms(home))
            for (const auto &f : forms)
                if (IsSameOrBelow(h, f))
                    return false; // f is the home directory or holds it
    }
    return true;
}

TDeleteResult DeleteDirectoryTree(const std::string &dir) {
    TDeleteResult r;
    std::error_code ec;
    if (!MayDeleteDirectory(dir, ProtectedHomeDirs()))
        return r;
    fs::path p(dir);
    // This must come before symlink_status, because "link/" would be followed to its target and
    // taken for a directory.
    while (p.has_relative_path() && p.filename().empty())
        p = p.parent_path(); // trailing '/'
    auto st = fs::symlink_status(p, ec);
    if (ec)
        return r;
    if (st.type() == fs::file_type::symlink) {
        // Dirs and Files stay 0 for a link; RootRemoved alone tells the outcome.
        r.RootRemoved = fs::remove(p, ec);
        return r;
    }
    if (st.type() != fs::file_type::directory)
        return r;
    DeleteContents(p, r);
    if (fs::remove(p, ec)) {
        ++r.Dirs;
        r.RootRemoved = true;
    }
    return r;
}

std::string DeleteQuestion(const std::string &dir) {
    return SafeFormat(DomainText(kDomainDialogs, "Delete \"%s\""), {dir});
}

} // namespace rastrel
