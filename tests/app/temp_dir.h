// A fresh directory under /tmp, removed with everything in it at the end of
// its scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace rastrel::testing {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/rastrel_test_XXXXXX";
        const char *made = mkdtemp(tmpl);
        fPath = made ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!fPath.empty())
            std::filesystem::remove_all(fPath, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const { return fPath; }

private:
    std::string fPath;
};

} // namespace rastrel::testing
