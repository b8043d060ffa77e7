/*
 * Tests the logic behind a folder dialog on real directories: where it opens, the texts it shows,
 * and how it creates and deletes folders. Each test that needs files builds them in a TempDir of
 * its own, which is removed when the test ends. The deletion tests look at both sides of each
 * rule: the guard's answer and the returned counts, and also whether files that must survive are
 * still there. One test changes HOME for the whole process and has to restore it before it ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/shell_dir_logic.h"

using namespace rastrel;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // made.
        char tmpl[] = "/tmp/rastrel_sd_XXXXXX";
        fPath = mkdtemp(tmpl);
    }
    ~TempDir() {
        // The error_code overloads report instead of throwing, which a destructor must not do.
        // Owner rights are added first because entries cannot be removed from a directory without
        // write permission.
        std::error_code ec;
        fs::permissions(fPath, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(fPath, ec);
    }
    const std::string &Path() const { return fPath; }

private:
    std::string fPath;
};

void Touch(const std::string &p) {
    std::ofstream(p) << "x";
}

} // namespace

TEST(DirDialogNavigation, RootAndSelection) {
    TempDir t;
    const std::string docs = t.Path() + "/docs";
    const std::string share = t.Path() + "/share";
    fs::create_directories(docs);
    fs::create_directories(share + "/sub");
    const std::vector<std::string> mounts = {share};
    const struct {
        std::string dir, home;
        TRootKind root;
        std::string select;
    } cases[] = {
        {"", "", rkDesktop, ""},
        {"", docs, rkComputer, docs},
        {t.Path() + "/gone", "", rkComputer, docs},
        {"relative", "", rkComputer, docs},
        {share + "/sub/", "", rkNetwork, share + "/sub/"},
        {t.Path(), docs, rkComputer, t.Path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir);
        // An empty dir with an empty home opens the desktop with nothing selected. A missing or
        // relative dir falls back to docs, and a folder on a mount switches the root to the
        // network. The selection keeps the spelling of dir, closing slash included.
        TNavigation n = NavigateTo(c.dir, c.home, docs, "/cwd", mounts);
        EXPECT_EQ(n.Root, c.root);
        EXPECT_EQ(n.Select, c.select);
    }
    // With docs empty as well, the working directory is the last resort.
    EXPECT_EQ(NavigateTo(t.Path() + "/gone", "", "", "/cwd", mounts).Select, "/cwd");
    // "sharex" only begins with the same letters as "share"; a match has to end at a path
    // boundary. "/" in the mount list must not count, or every absolute path would be on a mount.
    EXPECT_FALSE(IsOnMount(share + "x", mounts));
    EXPECT_FALSE(IsOnMount("/anything", {"/"}));
}

TEST(DirDialogTexts, FreeSpaceAndQuestion) {
    EXPECT_EQ(FreeSpaceText(TVolumeSpace{1536, 3221225472ULL}), "1.50 KiB free of 3.00 GiB");
    EXPECT_EQ(FreeSpaceText(std::nullopt), "");
    EXPECT_EQ(DeleteQuestion("/a b"), "Delete \"/a b\"");
    EXPECT_TRUE(VolumeSpace("/tmp").has_value());
    EXPECT_FALSE(VolumeSpace("/no/such/dir/rastrel").has_value());
}

TEST(DirDialogFolders, CreateSubdirectory) {
    TempDir t;
    std::string made;
    // Both missing levels are created, and made receives the full path.
    ASSERT_TRUE(CreateSubdirectory(t.Path(), "new/deeper", made));
    EXPECT_EQ(made, t.Path() + "/new/deeper");
    EXPECT_TRUE(fs::is_directory(made));
    // These names lead to directories that already exist, so nothing new could be made.
    for (const char *bad : {"", ".", ".."})
        EXPECT_FALSE(CreateSubdirectory(t.Path(), bad, made));
    Touch(t.Path() + "/file");
    EXPECT_FALSE(CreateSubdirectory(t.Path(), "file", made));
}

TEST(DirDialogDelete, RecursiveWithoutFollowingLinks) {
    TempDir t;
    const std::string outside = t.Path() + "/outside";
    fs::create_directories(outside + "/keep");
    Touch(outside + "/keep/precious.txt");
    const std::string victim = t.Path() + "/victim";
    fs::create_directories(victim + "/a/b");
    Touch(victim + "/1.txt");
    Touch(victim + "/a/2.txt");
    Touch(victim + "/a/b/3.txt");
    fs::create_directory_symlink(outside + "/keep", victim + "/a/dirlink");
    fs::create_symlink(outside + "/keep/precious.txt", victim + "/filelink");
    // Without the write bit "3.txt" cannot be unlinked by an ordinary user, so the delete has to
    // change the mode first. Root is not stopped by this.
    chmod((victim + "/a/b").c_str(), 0500); // no write permission on a subdirectory

    TDeleteResult r = DeleteDirectoryTree(victim + "/");
    EXPECT_TRUE(r.Complete());
    // 1.txt, 2.txt and 3.txt plus dirlink and filelink make five; victim, a and b make the three
    // directories.
    EXPECT_EQ(r.Files, 5); // three files and two links
    EXPECT_EQ(r.Dirs, 3);
    EXPECT_FALSE(fs::exists(victim));
    // dirlink leads to the folder of this file, so a delete that went through the link would have
    // removed it.
    EXPECT_TRUE(fs::exists(outside + "/keep/precious.txt"));
}

TEST(DirDialogDelete, GuardRefusesRootAndHomeHoweverNamed) {
    TempDir t;
    const std::string home = t.Path() + "/home/user";
    fs::create_directories(home + "/work");
    fs::create_directories(t.Path() + "/other/sub");
    fs::create_directory_symlink("/", t.Path() + "/to_root");
    fs::create_directory_symlink(home, t.Path() + "/to_home");
    fs::create_directory_symlink(t.Path() + "/other", t.Path() + "/to_other");
    const std::vector<std::string> homes = {home + "/"};
    // The guard judges the place a path leads to, not its spelling: "/tmp/./../." is "/", and
    // "to_home/work/.." is the home directory. A directory above a home is refused because it
    // holds it; one below is allowed. A missing path is allowed too, so the guard is no check for
    // existence.
    struct {
        std::string dir;
        bool allowed;
    } cases[] = {
        {"", false},
        {"/", false},
        {"//", false},
        {"/.", false},
        {"/..", false},
        {"/./", false},
        {"/tmp/..", false},
        {"/tmp/../", false},
        {"/tmp/./../.", false},
        {t.Path() + "/../..", false},
        {t.Path() + "/to_root", false},
        {t.Path() + "/to_root/", false},
        {t.Path() + "/to_root/.", false},
        {t.Path() + "/other/sub/../../to_root", false},
        {home, false},
        {home + "/", false},
        {home + "/work/..", false},
        {home + "/./", false},
        {t.Path() + "/to_home", false},
        {t.Path() + "/to_home/work/..", false},
        {t.Path() + "/home", false}, // holds the home directory
        {t.Path(), false},
        {home + "/work", true},
        {t.Path() + "/to_home/work", true},
        {t.Path() + "/other", true},
        {t.Path() + "/other/sub/..", true},
        {t.Path() + "/to_other", true},
        {t.Path() + "/missing", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MayDeleteDirectory(c.dir, homes), c.allowed) << c.dir;
    // The real home directories are protected however this process sees them.
    for (const auto &h : ProtectedHomeDirs())
        EXPECT_FALSE(MayDeleteDirectory(h, ProtectedHomeDirs())) << h;
    // The root is refused without any help from the list of homes.
    EXPECT_FALSE(MayDeleteDirectory("/", {}));
}

TEST(DirDialogDelete, RefusedDirectoriesAndPlainFilesStay) {
    TempDir t;
    // With $HOME inside the temporary directory, the delete itself refuses
    // the home directory under any of its names and keeps every file.
    const std::string home = t.Path() + "/home";
    fs::create_directories(home + "/work");
    Touch(home + "/work/f");
    fs::create_directory_symlink(home, t.Path() + "/to_home");
    const char *oldHome = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    // EXPECT, not ASSERT: a failing ASSERT would leave the test before HOME is restored, and later
    // tests in the process would see the temporary one.
    for (const std::string &d : {home, home + "/work/..", t.Path() + "/to_home/.", t.Path() + "/"})
        EXPECT_FALSE(DeleteDirectoryTree(d).RootRemoved) << d;
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_TRUE(fs::exists(home + "/work/f"));

    Touch(t.Path() + "/plain");
    EXPECT_FALSE(DeleteDirectoryTree(t.Path() + "/plain").RootRemoved);
    EXPECT_TRUE(fs::exists(t.Path() + "/plain"));

    // A link to a directory loses only the link.
    fs::create_directories(t.Path() + "/target");
    Touch(t.Path() + "/target/f");
    fs::create_directory_symlink(t.Path() + "/target", t.Path() + "/link");
    // Complete() is true although the target remains, since removing the link is the whole job.
    EXPECT_TRUE(DeleteDirectoryTree(t.Path() + "/link").Complete());
    EXPECT_TRUE(fs::exists(t.Path() + "/target/f"));
}
