// Reader of compiled gettext message catalogues (.mo files).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rastrel {

/// The messages of one .mo catalogue: English message id -> translation.
/// Plural entries are keyed by their singular id and translate to the first
/// form; FindPlural gives each form. Entries with a context are ignored.
class TMoCatalog {
public:
    /// Reads a catalogue from its bytes (either byte order). Returns false for
    /// data that is not a catalogue or whose tables point outside the data;
    /// the entries read before the first bad one are kept.
    [[nodiscard]] bool Load(std::string_view data);
    /// The translation, or nullptr when the catalogue has none (or an empty one).
    const std::string *Find(const std::string &id) const;
    /// The form of a plural entry (keyed by its singular id) for the count n,
    /// chosen by the catalogue's "Plural-Forms" rule; nullptr when the
    /// catalogue has no such entry or the form is missing or empty.
    const std::string *FindPlural(const std::string &id, unsigned long n) const;
    size_t Count() const { return fMessages.size(); }
    void Clear() {
        fMessages.clear();
        fPlurals.clear();
    }

private:
    /// Which plural rule the header names. The rules of the languages with
    /// two forms that differ only at one (German, English, Dutch, ...) and of
    /// those that use the singular for zero too (French, Portuguese), or one
    /// form only.
    enum TPluralRule { prNotOne, prAboveOne, prSingleForm };
    std::map<std::string, std::string, std::less<>> fMessages;
    std::map<std::string, std::vector<std::string>, std::less<>> fPlurals;
    TPluralRule fPluralRule = prNotOne;
};

} // namespace rastrel
