// What a conversion run may write: never one of its input files, and never
// one PNG file twice (a.svg and a.svgz in one folder, or two folders' a.svg
// into one PNG folder).
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace rastrel {

/// The inputs and the claimed PNG files of one or more runs. Files are told
/// apart by device and inode for inputs (so a link or another spelling of a
/// path is the same file) and by their resolved path for PNG files (which may
/// not exist yet). The command line shares one between the runs of its
/// input folders. Thread-safe.
class TRunTargets {
public:
    /// Remembers an input file; a file that cannot be found is ignored.
    void AddInput(const std::string &path);
    /// Claims `target` for the input shown as `shownSource`. Returns an empty
    /// text when the PNG file may be written, else the reason it may not: the
    /// target is an input, or an earlier, other input (named) claimed it
    /// already (the same input listed twice may write its PNG again).
    std::string Claim(const std::string &target, const std::string &shownSource);
    /// Whether the file at path (following links) is one of the inputs.
    bool IsInput(const std::string &path) const;

private:
    mutable std::mutex fMutex;
    std::set<std::pair<unsigned long long, unsigned long long>> fInputs;
    std::map<std::string, std::string> fClaimed; ///< resolved target -> shown source
};

} // namespace rastrel
