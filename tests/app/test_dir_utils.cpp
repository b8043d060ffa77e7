/*
 * Drives the directory helpers with literal paths and a temporary folder, and the history list
 * with short in-memory lists. Path comparison works on the text, while the search for an existing
 * folder needs a real one on disk. The history tests follow a list from inserting entries to
 * saving it in INI settings and loading it back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/dir_utils.h"
#include "app/ini_file.h"

#include "temp_dir.h"

using namespace rastrel;
using rastrel::testing::TempDir;
namespace fs = std::filesystem;

TEST(DirUtils, StartsWithAndRelativeDirs) {
    EXPECT_TRUE(StartsWithDir("/img", "/img/png"));
    EXPECT_TRUE(StartsWithDir("/img/", "/img"));
    // The match must end at a separator: "/images" begins with the letters of "/img" but is not
    // inside it.
    EXPECT_FALSE(StartsWithDir("/img", "/images"));
    EXPECT_FALSE(StartsWithDir("", "/img"));
    EXPECT_FALSE(StartsWithDir("/Img", "/img/png")); // names are case-sensitive

    EXPECT_EQ(MakeRelativeDir("/img", "/img/png"), "png/");
    EXPECT_EQ(MakeRelativeDir("/img/", "/img/a/b/"), "a/b/");
    EXPECT_EQ(MakeRelativeDir("/img", "/img/"), "");
    // A path outside the base comes back untouched, without the trailing slash that a relative
    // result gets.
    EXPECT_EQ(MakeRelativeDir("/img", "/other/png"), "/other/png");
    EXPECT_EQ(MakeRelativeDir("/img", "/imgx"), "/imgx");
}

TEST(DirUtils, FindExistingDirFallsBackToNearestParent) {
    TempDir t;
    const std::string x = t.Path() + "/x";
    fs::create_directories(x);
    const std::string fb = "/fallback/";
    // Both z and y are missing, so the search climbs two levels to x.
    EXPECT_EQ(FindExistingDir(x + "/y/z", fb), x);
    EXPECT_EQ(FindExistingDir(x, fb), x);
    EXPECT_EQ(FindExistingDir("", fb), fb);
    EXPECT_EQ(FindExistingDir("relative/dir", fb), fb);
    // Nothing below the root exists: the root itself is not taken.
    EXPECT_EQ(FindExistingDir("/no_such_dir_rastrel/a/b", fb), fb);
}

TEST(DirUtils, HistoryListKeepsNewestFirst) {
    THistory h = {"/a", "/b", "/c"};
    AddToHistoryList(h, "", 3);
    EXPECT_EQ(h, (THistory{"/a", "/b", "/c"}));
    AddToHistoryList(h, "/d", 3); // full: the oldest goes
    EXPECT_EQ(h, (THistory{"/d", "/a", "/b"}));
    AddToHistoryList(h, "/b", 3); // present: moves up, nothing drops
    EXPECT_EQ(h, (THistory{"/b", "/d", "/a"}));
    AddToHistoryList(h, "/A", 3); // same ignoring case: takes the new case
    EXPECT_EQ(h, (THistory{"/A", "/b", "/d"}));
    AddToHistoryList(h, "/B", 3, false); // case-sensitive lists keep both
    EXPECT_EQ(h, (THistory{"/B", "/A", "/b"}));
}

TEST(DirUtils, HistoryRoundTripThroughSettings) {
    TIniFile ini("/nonexistent/never_written.ini");
    // The INI text is set in memory, so the path given above need not exist.
    ini.SetText("[Dirs]\nHistory0=/x\nHistory2=/z\nHistory3=\n[Other]\n");
    THistory h = {"keep"};
    LoadHistory(ini, "Missing", "", false, 20, h);
    EXPECT_EQ(h, (THistory{"keep"})); // no section: unchanged
    LoadHistory(ini, "Dirs", "", false, 20, h);
    EXPECT_EQ(h, (THistory{"/x", "/z"})); // gap and empty value skipped

    THistory quoted = {"a\"b", "c", "d"};
    // The limit of 2 drops "d", so H2 is not written. The double quote is stored as '#' and turned
    // back on loading.
    SaveHistory(ini, "Dirs", "H", true, 2, quoted, true);
    EXPECT_FALSE(ini.ValueExists("Dirs", "History0")); // erased first
    EXPECT_EQ(ini.ReadString("Dirs", "H0", ""), "a#b");
    EXPECT_FALSE(ini.ValueExists("Dirs", "H2"));
    THistory back;
    LoadHistory(ini, "Dirs", "H", true, 5, back);
    EXPECT_EQ(back, (THistory{"a\"b", "c"}));
}
