/*
 * Reads INI text into a list of sections with their entries, answers lookups from that list and
 * writes it back as a whole. The constructor passes the file's bytes to SetText, and UpdateFile
 * stores what Text builds, so the Write calls and EraseSection change memory alone until
 * UpdateFile runs. Comment lines, blank lines and lines without '=' are not kept in the list and
 * so do not appear in a rewritten file. Sections and entries keep their order of first appearance.
 */
#include "app/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/text_utils.h"

namespace rastrel {

namespace {

// The reader trims blanks around a value and drops one pair of enclosing
// quotes; a value that would lose either is written inside double quotes.
std::string QuotedValue(const std::string &value) {
    // An empty value is written as "key=" and reads back empty; front() and back() below need at
    // least one character.
    if (value.empty())
        return value;
    const bool blankEnds = value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                           value.back() == '\t';
    // A value that is itself enclosed in quotes gets a second pair: "abc" with its quotes goes out
    // as ""abc"", and the reader takes off just the outer one.
    const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                        (value.front() == '"' || value.front() == '\'');
    return blankEnds || quoted ? '"' + value + '"' : value;
}

} // namespace

// The name is kept even if the file cannot be opened, so a later UpdateFile can create it.
TIniFile::TIniFile(std::string fileName) : fFileName(std::move(fileName)) {
    std::ifstream in(fFileName, std::ios::binary);
    if (!in)
        return;
    std::ostringstream ss;
    ss << in.rdbuf();
    SetText(ss.str());
}

void TIniFile::SetText(const std::string &text) {
    fSections.clear();
    // Points into fSections, which may reallocate when a section is added; that is harmless
    // because the pointer is set anew by the same GetSection call that adds one.
    TSection *current = nullptr;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // With a UTF-8 byte order mark left in front, a header on the first line would not start
        // with '[' and its section would be missed.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        first = false;
        // A ';' or '#' starts a comment just at the beginning of a line; further on it belongs to
        // the value.
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t[0] == '[') {
            // Text after ']' is ignored, and without a ']' the rest of the line is the name:
            // "[Main] x" and "[Main" both give "Main". A repeated header continues the section
            // that already exists.
            size_t close = t.find(']');
            std::string name = Trim(t.substr(1, close == std::string::npos ? close : close - 1));
            current = &GetSection(name);
            continue;
        }
        // The first '=' separates, so "a=b=c" gives key "a" and value "b=c". Entries ahead of the
        // first header have no section and are dropped.
        size_t eq = t.find('=');
        if (!current || eq == std::string::npos)
            continue;
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        // Runs after the trimming, so blanks inside the quotes survive. The size test keeps a lone
        // quote character from counting as both ends.
        if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                  (value.front() == '\'' && value.back() == '\'')))
            value = value.substr(1, value.size() - 2);
        if (key.empty())
            continue;
        bool seen = false;
        for (auto &e : current->Entries) {
            if (SameTextAscii(e.Key, key)) {
                // The first occurrence of a key is the one that counts.
                seen = true;
                break;
            }
        }
        if (!seen)
            current->Entries.push_back({key, value});
    }
}

std::string TIniFile::Text() const {
    std::string out;
    for (const auto &s : fSections) {
        if (!out.empty())
            out += "\n";
        out += "[" + s.Name + "]\n";
        for (const auto &e : s.Entries)
            out += e.Key + "=" + QuotedValue(e.Value) + "\n";
    }
    return out;
}

const TIniFile::TSection *TIniFile::FindSection(const std::string &name) const {
    for (const auto &s : fSections)
        if (SameTextAscii(s.Name, name))
            return &s;
    return nullptr;
}

// The reference stays valid until a section is added or erased.
TIniFile::TSection &TIniFile::GetSection(const std::string &name) {
    for (auto &s : fSections)
        if (SameTextAscii(s.Name, name))
            return s;
    fSections.push_back({name, {}});
    return fSections.back();
}

const TIniFile::TEntry *TIniFile::FindEntry(const std::string &section,
                                            const std::string &key) const {
    const TSection *s = FindSection(section);
    if (!s)
        return nullptr;
    for (const auto &e : s->Entries)
        if (SameTextAscii(e.Key, key))
            return &e;
    return nullptr;
}

bool TIniFile::SectionExists(const std::string &section) const {
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string &section, const std::string &key) const {
    return FindEntry(section, key) != nullptr;
}

std::string TIniFile::ReadString(const std::string &section, const std::string &key,
                                 const std::string &def) const {
    const TEntry *e = FindEntry(section, key);
    return e ? e->Value : def;
}

// from_chars accepts no leading '+', so it is skipped first. The whole value must be used up:
// "+12" gives 12, while "12px", an empty value and a number too large for int give def.
int TIniFile::ReadInteger(const std::string &section, const std::string &key, int def) const {
    const TEntry *e = FindEntry(section, key);
    if (!e)
        return def;
    const std::string &v = e->Value;
    const char *b = v.data();
    const char *end = v.data() + v.size();
    if (b != end && *b == '+')
        ++b;
    int result = 0;
    auto [p, ec] = std::from_chars(b, end, result);
    if (ec != std::errc() || p != end || b == end)
        return def;
    return result;
}

// An absent key reads as empty text, which matches none of the words and so ends at def too.
bool TIniFile::ReadBool(const std::string &section, const std::string &key, bool def) const {
    std::string v = LowerAscii(ReadString(section, key, ""));
    if (v == "1" || v == "true" || v == "yes")
        return true;
    if (v == "0" || v == "false" || v == "no")
        return false;
    return def;
}

void TIniFile::WriteString(const std::string &section, const std::string &key,
                           const std::string &value) {
    // Line breaks would split the entry into lines of their own.
    std::string clean;
    for (char c : value)
        clean += (c == '\n' || c == '\r') ? ' ' : c;
    TSection &s = GetSection(section);
    // An existing entry is changed in place and keeps its position and the spelling of its key.
    for (auto &e : s.Entries) {
        if (SameTextAscii(e.Key, key)) {
            e.Value = clean;
            return;
        }
    }
    s.Entries.push_back({key, clean});
}

void TIniFile::WriteInteger(const std::string &section, const std::string &key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string &section, const std::string &key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(const std::string &section) {
    // Stopping at the first match is enough, since GetSection never adds a name twice.
    for (auto it = fSections.begin(); it != fSections.end(); ++it) {
        if (SameTextAscii(it->Name, section)) {
            fSections.erase(it);
            return;
        }
    }
}

std::vector<std::string> TIniFile::SectionNames() const {
    std::vector<std::string> names;
    for (const auto &s : fSections)
        names.push_back(s.Name);
    return names;
}

bool TIniFile::UpdateFile(std::string &error) const {
    // A temporary file of a unique name in the same directory (so that two
    // running programs cannot write into one), renamed over the file.
    std::string tmp = fFileName + ".XXXXXX";
    // mkstemp replaces the X's inside tmp, so from here on tmp is the real name that rename and
    // unlink need.
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        error = "Cannot create file \"" + fFileName + "\". " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; an existing file keeps its own mode.
    struct stat old {};
    if (stat(fFileName.c_str(), &old) == 0)
        (void)fchmod(fd, old.st_mode & 07777);
    const std::string text = Text();
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        // write may take just part of the text, so the loop goes on from done; an interrupted call
        // is repeated, and a result of 0 counts as failure.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    // Some file systems report a failed write at close, so its result decides too whether the old
    // file may be replaced.
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        error = "Cannot write file \"" + fFileName + "\".";
        unlink(tmp.c_str());
        return false;
    }
    // The target is replaced in one step, so a reader finds either the old or the new contents.
    if (std::rename(tmp.c_str(), fFileName.c_str()) != 0) {
        // The message is built before unlink, which could change errno.
        error = "Cannot write file \"" + fFileName + "\". " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace rastrel
