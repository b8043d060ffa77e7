// Mounted network file systems and the free space of a volume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rastrel {

/// The mount points of network file systems (NFS, SMB/CIFS, sshfs and other
/// network FUSE systems, ...) in the text of /proc/mounts, in file order, with
/// the octal escapes of the file ("\040" for a blank) decoded.
std::vector<std::string> ParseNetworkMounts(const std::string &procMountsText);

/// Whether a file system type names a network file system.
bool IsNetworkFsType(const std::string &fsType);

/// ParseNetworkMounts over the system's /proc/mounts (empty when unreadable).
std::vector<std::string> NetworkMounts();

struct TVolumeSpace {
    uint64_t Free = 0;  ///< bytes available to the user
    uint64_t Total = 0; ///< size of the volume
};

/// The space of the volume holding path; nothing when the system cannot tell.
std::optional<TVolumeSpace> VolumeSpace(const std::string &path);

} // namespace rastrel
