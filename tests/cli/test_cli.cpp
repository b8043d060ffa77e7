#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string out;
};

Result RunCli(const std::string& args) {
    Result r;
    const std::string cmd = std::string(RASTREL_CLI) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("rastrel-cli-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(Cli, RejectsBadUsage) {
    for (const char* args : {"", "--size 15 x.svg", "--size 2000 x.svg", "--size abc x.svg",
                             "--fixed diagonal x.svg", "--bogus x.svg", "--output"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(RunCli(args).status, 2);
    }
    const auto help = RunCli("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: rastrel-cli"), std::string::npos);
}

TEST_F(Cli, ReportsEachFileAndFailsOnBadInput) {
    std::ofstream(dir / "broken.svg") << "this is not svg";
    const auto r = RunCli("-o " + (dir / "out").string() + " " + dir.string());
    EXPECT_EQ(r.status, 1);
    const std::string expected = "Converting: broken.svg -> " + (dir / "out").string() +
                                 "/broken.png -> *** Error ***\n  *** Not a valid SVG document\n"
                                 "  *** No images selected\n => Done\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_FALSE(fs::exists(dir / "out" / "broken.png"));
}
