// Directory helpers and the histories of the directory combo boxes. Paths use
// '/' and compare case-sensitively, as the file system does.
#pragma once

#include <string>
#include <vector>

namespace rastrel {

class TIniFile;

/// False for an empty base; else whether DirWithDelimiter(path) begins with
/// DirWithDelimiter(base).
bool StartsWithDir(const std::string &base, const std::string &path);

/// Empty when base and dir name the same directory; the path of dir below
/// base, with a trailing '/', when it lies inside base; else dir unchanged.
std::string MakeRelativeDir(const std::string &base, const std::string &dir);

/// fallback when path is empty or not absolute; path when it is an existing
/// directory; else its nearest existing parent below the root; else fallback.
std::string FindExistingDir(const std::string &path, const std::string &fallback);

/// The SVG files of a directory (".svg" and ".svgz" in any letter case;
/// regular files and links to them), as paths relative to it with '/',
/// sorted by their bytes; with `recursive` those of its subdirectories too.
/// Links to directories are followed after the tree itself, each directory
/// once (by device and inode): a link to one already listed, which a loop
/// would be, is skipped and named in `skipped`.
std::vector<std::string> ListSvgFilesBelow(const std::string &dir, bool recursive,
                                           std::vector<std::string> &skipped);

/// False for "." and "..".
bool IsValidEntryName(const std::string &name);

/// A history list: newest first.
using THistory = std::vector<std::string>;

/// Nothing for an empty text; an entry equal to text moves to the top and
/// takes the new text; otherwise the text is inserted at the top, dropping
/// the last entry when the list already holds max entries. ignoreCase makes
/// entries that differ only in ASCII letter case count as equal.
void AddToHistoryList(THistory &list, const std::string &text, int max, bool ignoreCase = true);

/// If the section exists the list is replaced by the values of prefix0 ...
/// prefix(n-1) (prefix "History" when empty), skipping empty values; with
/// unescape every '#' becomes '"'. A missing section leaves the list as it is.
void LoadHistory(const TIniFile &ini, const std::string &section, const std::string &prefix,
                 bool unescape, int n, THistory &list);

/// Writes the first min(n, size) entries to prefix0, prefix1, ...; with erase
/// the section is erased first; with escape every '"' becomes '#'.
void SaveHistory(TIniFile &ini, const std::string &section, const std::string &prefix, bool escape,
                 int n, const THistory &list, bool erase);

} // namespace rastrel
