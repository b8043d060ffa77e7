// Reader of compiled gettext message catalogues (.mo files).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace rastrel {

/// The messages of one .mo catalogue: English message id -> translation.
/// Plural entries are keyed by their singular id and translate to the first
/// form; entries with a context are ignored.
class TMoCatalog {
public:
    /// Reads a catalogue from its bytes (either byte order). Returns false for
    /// data that is not a catalogue or whose tables point outside the data;
    /// the entries read before the first bad one are kept.
    [[nodiscard]] bool Load(std::string_view data);
    /// The translation, or nullptr when the catalogue has none (or an empty one).
    const std::string *Find(const std::string &id) const;
    size_t Count() const { return fMessages.size(); }
    void Clear() { fMessages.clear(); }

private:
    std::map<std::string, std::string, std::less<>> fMessages;
};

} // namespace rastrel
