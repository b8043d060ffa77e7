/*
 * Parses a compiled gettext catalogue held in memory and answers lookups from the maps it fills.
 * Load settles the byte order from the first word, walks the id and translation tables in step
 * through TReader, and copies what it keeps into fMessages and fPlurals. The entry with the empty
 * id sets fPluralRule, which FindPlural later uses to turn a count into a form index.
 */
#include "app/mo_catalog.h"

#include <cstdint>
#include <optional>

namespace rastrel {

namespace {

constexpr uint32_t kMagic = 0x950412de;

class TReader {
public:
    TReader(std::string_view data, bool swap) : fData(data), fSwap(swap) {}
    // Assembles the value byte by byte, so the result does not depend on the host's byte order.
    // Bytes DE 12 04 95 give 0x950412de without swap; with it the first byte becomes the highest.
    std::optional<uint32_t> U32(uint64_t offset) const {
        if (offset + 4 > fData.size())
            return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t b = static_cast<unsigned char>(fData[offset + uint64_t(i)]);
            v |= fSwap ? b << (8 * (3 - i)) : b << (8 * i);
        }
        return v;
    }
    /// The string of table entry i (length, offset pairs at tableOffset).
    std::optional<std::string_view> Entry(uint32_t tableOffset, uint32_t i) const {
        auto len = U32(uint64_t(tableOffset) + uint64_t(i) * 8);
        auto off = U32(uint64_t(tableOffset) + uint64_t(i) * 8 + 4);
        // The sum is taken in 64 bits: offset 0xFFFFFFFF plus length 2 would wrap to 1 in 32 bits
        // and pass the check.
        if (!len || !off || uint64_t(*off) + uint64_t(*len) > fData.size())
            return std::nullopt;
        // A view into the caller's data, valid only as long as that data; Load copies what it
        // stores.
        return fData.substr(*off, *len);
    }

private:
    std::string_view fData;
    bool fSwap;
};

std::string_view FirstPart(std::string_view s) {
    size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

/// The NUL-separated parts of a plural entry's translation.
std::vector<std::string> Parts(std::string_view s) {
    std::vector<std::string> parts;
    for (;;) {
        const size_t nul = s.find('\0');
        // Without a further NUL, substr takes the whole rest, so "a\0b" gives "a" and "b", and
        // empty input gives one empty part.
        parts.emplace_back(s.substr(0, nul));
        if (nul == std::string_view::npos)
            return parts;
        s.remove_prefix(nul + 1);
    }
}

std::string WithoutBlanks(std::string_view s) {
    std::string out;
    for (const char c : s)
        if (c != ' ' && c != '\t')
            out += c;
    return out;
}

} // namespace

bool TMoCatalog::Load(std::string_view data) {
    TReader le(data, false);
    auto magic = le.U32(0);
    if (!magic)
        return false;
    bool swap = false;
    if (*magic != kMagic) {
        TReader be(data, true);
        if (be.U32(0) != kMagic)
            return false;
        swap = true;
    }
    TReader r(data, swap);
    auto count = r.U32(8), origTable = r.U32(12), transTable = r.U32(16);
    if (!count || !origTable || !transTable)
        return false;
    for (uint32_t i = 0; i < *count; ++i) {
        auto id = r.Entry(*origTable, i);
        auto tr = r.Entry(*transTable, i);
        if (!id || !tr)
            return false;
        std::string_view key = FirstPart(*id);
        if (key.empty()) {
            // The header: "Plural-Forms: nplurals=2; plural=(n != 1);".
            const std::string header = WithoutBlanks(*tr);
            // Blanks are already gone, so "plural=(n > 1)" matches too. A header that matches
            // neither test leaves fPluralRule as it was, prNotOne in a new object.
            if (header.find("nplurals=1;") != std::string::npos)
                fPluralRule = prSingleForm;
            else if (header.find("plural=(n>1)") != std::string::npos ||
                     header.find("plural=n>1;") != std::string::npos)
                fPluralRule = prAboveOne;
            continue;
        }
        // Context entries hold an EOT separator.
        if (key.find('\x04') != std::string_view::npos)
            continue;
        // Bytes after the first NUL of the id mean a plural entry. Its forms are stored before the
        // empty check below, so later forms stay reachable when the first is empty.
        if (id->size() > key.size())
            fPlurals[std::string(key)] = Parts(*tr);
        std::string_view value = FirstPart(*tr);
        if (value.empty())
            continue;
        fMessages[std::string(key)] = std::string(value);
    }
    return true;
}

const std::string *TMoCatalog::Find(const std::string &id) const {
    auto it = fMessages.find(id);
    return it == fMessages.end() ? nullptr : &it->second;
}

const std::string *TMoCatalog::FindPlural(const std::string &id, unsigned long n) const {
    auto it = fPlurals.find(id);
    if (it == fPlurals.end())
        return nullptr;
    // Form 0 also serves prSingleForm. For n = 0, prNotOne picks form 1 and prAboveOne form 0.
    size_t form = 0;
    switch (fPluralRule) {
    case prNotOne:
        form = n != 1 ? 1 : 0;
        break;
    case prAboveOne:
        form = n > 1 ? 1 : 0;
        break;
    case prSingleForm:
        break;
    }
    if (form >= it->second.size() || it->second[form].empty())
        return nullptr;
    return &it->second[form];
}

} // namespace rastrel
