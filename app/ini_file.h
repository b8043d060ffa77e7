// INI text files: "[Section]" lines and "key=value" lines, read whole and
// written whole. Section and key names compare ignoring ASCII letter case.
#pragma once

#include <string>
#include <vector>

namespace rastrel {

class TIniFile {
public:
    /// Reads fileName when it exists; a missing or unreadable file gives an
    /// empty set of sections.
    explicit TIniFile(std::string fileName);

    const std::string &FileName() const { return fFileName; }

    bool SectionExists(const std::string &section) const;
    bool ValueExists(const std::string &section, const std::string &key) const;
    std::string ReadString(const std::string &section, const std::string &key,
                           const std::string &def) const;
    /// def when the key is absent or its value is not a whole decimal integer
    /// that fits into 32 bits.
    int ReadInteger(const std::string &section, const std::string &key, int def) const;
    /// "1"/"true"/"yes" and "0"/"false"/"no"; def otherwise.
    bool ReadBool(const std::string &section, const std::string &key, bool def) const;

    void WriteString(const std::string &section, const std::string &key, const std::string &value);
    void WriteInteger(const std::string &section, const std::string &key, int value);
    void WriteBool(const std::string &section, const std::string &key, bool value);
    void EraseSection(const std::string &section);
    std::vector<std::string> SectionNames() const;

    /// The whole file as text.
    std::string Text() const;
    /// Reads the sections from INI text (replacing the current ones).
    void SetText(const std::string &text);

    /// Writes the file (through a temporary file that replaces it, so a
    /// failed write never leaves a truncated file). Creates no directories.
    /// Returns false and sets error when it cannot be written.
    [[nodiscard]] bool UpdateFile(std::string &error) const;

private:
    struct TEntry {
        std::string Key, Value;
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;
    };
    const TSection *FindSection(const std::string &name) const;
    TSection &GetSection(const std::string &name);
    const TEntry *FindEntry(const std::string &section, const std::string &key) const;

    std::string fFileName;
    std::vector<TSection> fSections;
};

} // namespace rastrel
