// Watching folders and files: what counts as a change, and a burst of saves
// handed out once. Waits are bounded; nothing here measures time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/cli_watch.h"

namespace fs = std::filesystem;

namespace rastrel::cli {
namespace {

/// Long enough for any machine; a change arrives far sooner.
constexpr int kPatienceMs = 10000;

class Watch : public ::testing::Test {
protected:
    void SetUp() override {
        dir =
            fs::temp_directory_path() / ("rastrel-watch-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const fs::path &p, const std::string &text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string P(const fs::path &p) const { return (dir / p).string(); }
    fs::path dir;
};

TEST_F(Watch, BurstsOfSavesRenamesAndNewFoldersEachCountOnce) {
    TFileWatcher w(50);
    ASSERT_TRUE(w.Ok()) << w.Error();
    ASSERT_TRUE(w.WatchFolder(dir.string(), true));
    // Three saves of one file and a text file: one change.
    for (int i = 0; i < 3; ++i)
        Write(dir / "a.svg", "<svg/>" + std::to_string(i));
    Write(dir / "notes.txt", "x");
    EXPECT_EQ(w.Wait(-1, kPatienceMs), std::vector<std::string>{P("a.svg")});
    // An editor's save: a temporary file renamed over the name.
    Write(dir / ".b.svg.tmp", "<svg/>");
    fs::rename(dir / ".b.svg.tmp", dir / "B.SVG");
    EXPECT_EQ(w.Wait(-1, kPatienceMs), std::vector<std::string>{P("B.SVG")});
    // A folder made later, and one moved in with a file.
    fs::create_directory(dir / "new");
    Write(dir / "new" / "c.svgz", "x");
    fs::create_directories(dir.string() + "-moved" + "/deep");
    Write(fs::path(dir.string() + "-moved") / "deep" / "d.svg", "<svg/>");
    fs::rename(dir.string() + "-moved", dir / "moved");
    const std::vector<std::string> got = w.Wait(-1, kPatienceMs);
    EXPECT_EQ(got, (std::vector<std::string>{P("moved/deep/d.svg"), P("new/c.svgz")}));
    // Nothing more: the wait ends at its limit with nothing.
    EXPECT_TRUE(w.Wait(-1, 100).empty());
}

TEST_F(Watch, LinksToFoldersAreWatchedOnceAndLoopsEnd) {
    const fs::path outside = dir.string() + "-outside";
    fs::create_directories(outside);
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(outside, dir / "linked");
    fs::create_directory_symlink("..", dir / "real" / "loop");
    TFileWatcher w(50);
    ASSERT_TRUE(w.WatchFolder(dir.string(), true));
    Write(outside / "e.svg", "<svg/>");
    Write(dir / "real" / "f.svg", "<svg/>");
    EXPECT_EQ(w.Wait(-1, kPatienceMs),
              (std::vector<std::string>{P("linked/e.svg"), P("real/f.svg")}));
    fs::remove_all(outside);
}

TEST_F(Watch, NamedFilesOnlyAndAWakeUpEndsTheWait) {
    fs::create_directory(dir / "sub");
    TFileWatcher w(50);
    ASSERT_TRUE(w.WatchFile(P("one.svg")));
    ASSERT_TRUE(w.WatchFolder(P("sub"), false));
    Write(dir / "other.svg", "<svg/>");
    Write(dir / "one.svg", "<svg/>");
    fs::create_directory(dir / "sub" / "deeper");
    Write(dir / "sub" / "deeper" / "x.svg", "<svg/>"); // not recursive: not seen
    Write(dir / "sub" / "y.svg", "<svg/>");
    EXPECT_EQ(w.Wait(-1, kPatienceMs), (std::vector<std::string>{P("one.svg"), P("sub/y.svg")}));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(w.Wait(fds[0], -1).empty());
    close(fds[0]);
    close(fds[1]);
}

} // namespace
} // namespace rastrel::cli
