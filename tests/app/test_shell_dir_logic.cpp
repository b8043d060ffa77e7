#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/shell_dir_logic.h"

using namespace rastrel;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/rastrel_sd_XXXXXX";
        fPath = mkdtemp(tmpl);
    }
    ~TempDir() {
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
        TNavigation n = NavigateTo(c.dir, c.home, docs, "/cwd", mounts);
        EXPECT_EQ(n.Root, c.root);
        EXPECT_EQ(n.Select, c.select);
    }
    EXPECT_EQ(NavigateTo(t.Path() + "/gone", "", "", "/cwd", mounts).Select, "/cwd");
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
    ASSERT_TRUE(CreateSubdirectory(t.Path(), "new/deeper", made));
    EXPECT_EQ(made, t.Path() + "/new/deeper");
    EXPECT_TRUE(fs::is_directory(made));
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
    chmod((victim + "/a/b").c_str(), 0500); // no write permission on a subdirectory

    TDeleteResult r = DeleteDirectoryTree(victim + "/");
    EXPECT_TRUE(r.Complete());
    EXPECT_EQ(r.Files, 5); // three files and two links
    EXPECT_EQ(r.Dirs, 3);
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_TRUE(fs::exists(outside + "/keep/precious.txt"));
}

TEST(DirDialogDelete, RefusesRootsAndReportsLeftovers) {
    EXPECT_FALSE(DeleteDirectoryTree("/").RootRemoved);
    EXPECT_FALSE(DeleteDirectoryTree("").RootRemoved);
    TempDir t;
    Touch(t.Path() + "/plain");
    EXPECT_FALSE(DeleteDirectoryTree(t.Path() + "/plain").RootRemoved);
    EXPECT_TRUE(fs::exists(t.Path() + "/plain"));

    // A link to a directory loses only the link.
    fs::create_directories(t.Path() + "/target");
    Touch(t.Path() + "/target/f");
    fs::create_directory_symlink(t.Path() + "/target", t.Path() + "/link");
    EXPECT_TRUE(DeleteDirectoryTree(t.Path() + "/link").Complete());
    EXPECT_TRUE(fs::exists(t.Path() + "/target/f"));
}
