// Replays the inputs kept in folders (reproducers of mended faults and seed
// corpora) through the code a fuzz target runs; shared by the replay tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace rastrel_fuzz {

/// Runs `exercise` on every file of `dirs` (in name order, .txt files left
/// out) and returns how many it ran.
template <typename Exercise>
size_t ReplayKeptInputs(std::initializer_list<std::filesystem::path> dirs, Exercise exercise) {
    size_t count = 0;
    for (const std::filesystem::path &dir : dirs) {
        std::vector<std::filesystem::path> files;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() != ".txt")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto &f : files) {
            SCOPED_TRACE(f.string());
            std::ifstream in(f, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            exercise(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
            ++count;
        }
    }
    return count;
}

} // namespace rastrel_fuzz
