#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/trash.h"
#include "temp_dir.h"

using namespace rastrel;
namespace fs = std::filesystem;

namespace {

TGetEnv FakeEnv(std::map<std::string, std::string> vars) {
    return [vars](const std::string &name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t ModeOf(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(Trash, DataHomeAndEscaping) {
    EXPECT_EQ(XdgDataHome(FakeEnv({{"XDG_DATA_HOME", "/d/"}, {"HOME", "/h"}})), "/d");
    EXPECT_EQ(XdgDataHome(FakeEnv({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}})), "/h/.local/share");
    EXPECT_EQ(XdgDataHome(FakeEnv({})), "");
    EXPECT_EQ(EscapeTrashPath("/a b/ü%x(1).svg"), "/a%20b/%C3%BC%25x(1).svg");

    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 4;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(TrashInfoText("/x/y z", t),
              "[Trash Info]\nPath=/x/y%20z\nDeletionDate=2026-12-04T09:05:07\n");
}

// The data directory does not exist yet: the trash is made inside it (never
// below the working directory), with files/ and info/ private to the user.
TEST(Trash, MovesIntoAMissingHomeTrash) {
    rastrel::testing::TempDir t;
    const std::string dataHome = t.Path() + "/home/.local/share";
    const std::string victim = t.Path() + "/work/old dir";
    fs::create_directories(victim);
    std::ofstream(victim + "/a.svg") << "<svg/>";
    const TGetEnv env = FakeEnv({{"XDG_DATA_HOME", dataHome}, {"HOME", t.Path() + "/home"}});

    std::string error;
    ASSERT_TRUE(MoveToTrash(victim, env, error)) << error;
    EXPECT_FALSE(fs::exists(victim));
    const std::string trash = dataHome + "/Trash";
    EXPECT_EQ(ModeOf(trash), 0700u);
    EXPECT_EQ(ModeOf(trash + "/files"), 0700u);
    EXPECT_EQ(ModeOf(trash + "/info"), 0700u);
    EXPECT_TRUE(fs::exists(trash + "/files/old dir/a.svg"));
    const std::string info = ReadFile(trash + "/info/old dir.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + EscapeTrashPath(victim) + "\nDeletionDate=", 0),
              0u)
        << info;

    // A second item of the same name gets a name of its own.
    fs::create_directories(victim);
    ASSERT_TRUE(MoveToTrash(victim + "/", env, error)) << error;
    EXPECT_TRUE(fs::exists(trash + "/files/old dir.2"));
    EXPECT_TRUE(fs::exists(trash + "/info/old dir.2.trashinfo"));
}

// When the move cannot happen nothing is reported as moved and no
// .trashinfo file is left behind.
TEST(Trash, FailureLeavesNothingBehind) {
    rastrel::testing::TempDir t;
    const std::string dataHome = t.Path() + "/share";
    const TGetEnv env = FakeEnv({{"XDG_DATA_HOME", dataHome}});
    std::string error;
    EXPECT_FALSE(MoveToTrash(t.Path() + "/missing", env, error));
    EXPECT_FALSE(error.empty());

    // The trash itself cannot be moved into the trash.
    fs::create_directories(dataHome);
    std::ofstream(dataHome + "/keep") << "x";
    error.clear();
    EXPECT_FALSE(MoveToTrash(dataHome, env, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::exists(dataHome + "/keep"));
    EXPECT_TRUE(fs::is_empty(dataHome + "/Trash/info"));

    // A trash path that is a file, not a directory: refused.
    const std::string other = t.Path() + "/other";
    fs::create_directories(other);
    std::ofstream(other + "/Trash") << "x";
    fs::create_directories(t.Path() + "/victim");
    error.clear();
    EXPECT_FALSE(MoveToTrash(t.Path() + "/victim", FakeEnv({{"XDG_DATA_HOME", other}}), error));
    EXPECT_TRUE(fs::exists(t.Path() + "/victim"));
}
