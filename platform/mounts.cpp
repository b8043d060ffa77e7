/*
 * Finds mounted network file systems and measures the space of a volume. NetworkMounts reads
 * /proc/mounts and hands the text to ParseNetworkMounts, which keeps the lines whose type
 * IsNetworkFsType knows. VolumeSpace stands apart and asks the file system directly.
 */
#include "platform/mounts.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace rastrel {

namespace {

std::string DecodeMountField(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte. "\040" gives 0 * 64 + 4 * 8 +
        // 0 = 32, a blank; a backslash without three such digits is copied as it is.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

bool IsNetworkFsType(const std::string &t) {
    static const char *const kTypes[] = {"nfs",       "nfs4",   "cifs", "smb3",  "smbfs",
                                         "ncpfs",     "afs",    "coda", "9p",    "ceph",
                                         "glusterfs", "lustre", "gfs2", "ocfs2", "davfs"};
    for (const char *k : kTypes)
        if (t == k)
            return true;
    // FUSE systems carry the helper's name after "fuse.".
    static const char *const kFuse[] = {"fuse.sshfs",  "fuse.glusterfs", "fuse.rclone",
                                        "fuse.davfs2", "fuse.s3fs",      "fuse.curlftpfs"};
    for (const char *k : kFuse)
        if (t == k)
            return true;
    // Types outside both lists, other FUSE helpers included, count as not network.
    return false;
}

std::vector<std::string> ParseNetworkMounts(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        if (!(fields >> device >> mountPoint >> type))
            continue;
        // Decoding has to wait until the fields are split, or a blank in a mount point would cut
        // it in two.
        if (IsNetworkFsType(type))
            result.push_back(DecodeMountField(mountPoint));
    }
    return result;
}

std::vector<std::string> NetworkMounts() {
    std::ifstream f("/proc/mounts");
    if (!f)
        return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    return ParseNetworkMounts(ss.str());
}

std::optional<TVolumeSpace> VolumeSpace(const std::string &path) {
    std::error_code ec;
    // The error_code form reports failure through ec instead of throwing.
    auto info = std::filesystem::space(path, ec);
    if (ec || info.capacity == static_cast<std::uintmax_t>(-1))
        return std::nullopt;
    return TVolumeSpace{uint64_t(info.available), uint64_t(info.capacity)};
}

} // namespace rastrel
