// The decisions of the directory dialog: which root and folder to show for a
// requested directory, the free-space text, new folders and the recursive
// deletion of a directory.
#pragma once

#include <string>
#include <vector>

#include "app/text_utils.h"
#include "platform/mounts.h"

namespace rastrel {

/// The roots of the folder tree.
enum TRootKind { rkDesktop, rkDocuments, rkComputer, rkNetwork };

/// What to show for a requested directory.
struct TNavigation {
    TRootKind Root = rkDesktop;
    std::string Select; ///< directory to select; empty: nothing selected
};

/// Where navigating to dir leads: an empty dir uses defaultDir; still empty:
/// desktop root with nothing selected; a directory that does not exist
/// becomes documentsDir (currentDir when that is empty) under the computer
/// root; a directory on a network mount opens under the network root; any
/// other under the computer root.
TNavigation NavigateTo(const std::string &dir, const std::string &defaultDir,
                       const std::string &documentsDir, const std::string &currentDir,
                       const std::vector<std::string> &networkMounts);

/// Whether path lies on (or is) one of the mount points.
bool IsOnMount(const std::string &path, const std::vector<std::string> &mounts);

/// "<free> free of <total>" with FormatSize texts; empty when unknown.
std::string FreeSpaceText(const std::optional<TVolumeSpace> &space, const TNumberFormat &fmt = {});

/// Creates parent/name with all missing parents. False for an empty name, "."
/// or "..", or when the directory cannot be created.
bool CreateSubdirectory(const std::string &parent, const std::string &name, std::string &created);

/// What a definite deletion did.
struct TDeleteResult {
    int Dirs = 0;   ///< directories removed
    int Files = 0;  ///< files (and links) removed
    int Failed = 0; ///< files that could not be removed
    bool RootRemoved = false;
    /// True when everything went, the directory itself included.
    bool Complete() const { return Failed == 0 && RootRemoved; }
};

/// The home directories a deletion must never reach: $HOME and the home
/// directory of the user in the password database (either may be missing).
std::vector<std::string> ProtectedHomeDirs();

/// Whether dir may be deleted. Refuses an empty dir, the root directory, each
/// of homes and each directory above one of them. The decision looks at dir
/// twice: lexically normalised against the working directory ("/tmp/..",
/// "/." and "//" are the root) and through its real path with every link
/// resolved (a link to the home directory is the home directory). homes are
/// compared the same two ways. Nothing on disk is changed.
bool MayDeleteDirectory(const std::string &dir, const std::vector<std::string> &homes);

/// Deletes dir with everything in it. Subdirectories first, then files;
/// symbolic links (also those to directories) are removed as entries and
/// their targets stay untouched. A directory is removed when everything in it
/// went. Refuses (removing nothing) what MayDeleteDirectory refuses with
/// ProtectedHomeDirs() and a dir that is not a directory; a dir that is itself
/// a link loses only the link.
TDeleteResult DeleteDirectoryTree(const std::string &dir);

/// The question asked before deleting.
std::string DeleteQuestion(const std::string &dir);

/// History of the dialog: the chosen directory goes to the top, at most 15.
inline constexpr int kDirDialogHistoryMax = 15;

} // namespace rastrel
