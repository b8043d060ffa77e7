#include "app/run_targets.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "app/lang_utils.h"
#include "app/text_utils.h"

namespace rastrel {

namespace fs = std::filesystem;

namespace {

bool FileId(const std::string &path, std::pair<unsigned long long, unsigned long long> &id) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return false;
    id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    return true;
}

/// The target as an absolute path with the links of its existing part
/// resolved, so "png/../png/a.png" and a linked folder name the same file.
std::string ResolvedTarget(const std::string &target) {
    std::error_code ec;
    fs::path p = fs::absolute(target, ec);
    if (ec)
        return target;
    const fs::path resolved = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal().string() : resolved.string();
}

} // namespace

void TRunTargets::AddInput(const std::string &path) {
    std::pair<unsigned long long, unsigned long long> id;
    if (!FileId(path, id))
        return;
    std::lock_guard lock(fMutex);
    fInputs.insert(id);
}

bool TRunTargets::IsInput(const std::string &path) const {
    std::pair<unsigned long long, unsigned long long> id;
    if (!FileId(path, id))
        return false;
    std::lock_guard lock(fMutex);
    return fInputs.count(id) > 0;
}

std::string TRunTargets::Claim(const std::string &target, const std::string &shownSource) {
    if (IsInput(target))
        return SafeFormat(_("Not written: %s is an input of this run"), {target});
    const std::string key = ResolvedTarget(target);
    std::lock_guard lock(fMutex);
    const auto [it, added] = fClaimed.emplace(key, shownSource);
    // The same input listed twice writes the same picture twice: no loss.
    if (!added && it->second != shownSource)
        return SafeFormat(_("Not written: the same PNG file is the target of %s"), {it->second});
    return {};
}

} // namespace rastrel
