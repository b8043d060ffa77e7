// Linked files: which files a document may read (images, filter images and
// imported style sheets), reading them, and the notes about links that were
// not read. A document reads files in its own folder and below it (after
// ".." and symbolic links are resolved) and in folders its user trusts; a
// document without a folder (standard input, a data URL, a string) reads
// none.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexa {

class TLinkedFiles {
public:
    TLinkedFiles();

    /// The document's own file: its folder becomes the base of relative
    /// names and a folder that may be read.
    void SetDocumentFile(const std::string &fileName);
    /// No folder of its own: only the trusted folders may be read, by
    /// absolute names.
    void SetNoDocumentFile();
    /// Further folders whose files (and those below them) every document may
    /// read; kept through SetDocumentFile.
    void SetTrustedFolders(const std::vector<std::string> &dirs);
    const std::vector<std::string> &TrustedFolders() const { return fTrustedGiven; }

    /// The folder relative names resolve against (empty: none).
    const std::string &BaseDir() const { return fBaseDir; }
    /// True when the document has a folder of its own.
    bool HasDocumentFolder() const { return !fDocumentRoot.empty(); }

    /// The access of a picture read from `path` (a file this one was allowed
    /// to read): relative names from its folder, the same folders readable,
    /// the same notes.
    TLinkedFiles ForLinkedDocument(const std::string &path) const;
    /// The access of a picture embedded as a data URL: it reads no file.
    TLinkedFiles ForEmbeddedDocument() const;

    /// Reads the local file `href` names (a relative name, an absolute path
    /// or a file: URL; relative to `baseDir`, or to BaseDir() when that is
    /// empty) into `bytes`, at most `limit` bytes. False, with a note saying
    /// why, when the name is not a local file, lies outside the readable
    /// folders, or the file cannot be read; an empty name or a fragment
    /// ("#id") is no file and gives no note. `path` receives the file's
    /// resolved name.
    bool Read(std::string_view href, size_t limit, std::string &bytes, std::string *path = nullptr,
              const std::string &baseDir = {});
    /// The first half of Read: the resolved name of the file `href` names,
    /// when it may be read and exists (else false and a note).
    bool Resolve(std::string_view href, std::string &path, const std::string &baseDir = {});
    /// The second half of Read: the bytes of a file Resolve gave.
    bool ReadResolved(std::string_view href, const std::string &path, size_t limit,
                      std::string &bytes);

    /// Notes about links that were not read, each once, in order (shared
    /// with the pictures made by ForLinkedDocument and ForEmbeddedDocument).
    std::vector<std::string> Notes() const;
    void ClearNotes();
    void Note(std::string_view href, std::string_view reason);

private:
    struct TShared;
    std::string fBaseDir;
    std::string fDocumentRoot; ///< resolved folder of the document (empty: none)
    bool fEmbedded = false;    ///< a data URL's picture: no file at all
    std::vector<std::string> fTrustedGiven;
    std::vector<std::string> fTrustedRoots; ///< resolved
    std::shared_ptr<TShared> fShared;
};

} // namespace vexa
