#include "app/mo_catalog.h"

#include <cstdint>
#include <optional>

namespace rastrel {

namespace {

constexpr uint32_t kMagic = 0x950412de;

class TReader {
public:
    TReader(std::string_view data, bool swap) : fData(data), fSwap(swap) {}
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
        if (!len || !off || uint64_t(*off) + uint64_t(*len) > fData.size())
            return std::nullopt;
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
        // The header has the empty id; context entries hold an EOT separator.
        if (key.empty() || key.find('\x04') != std::string_view::npos)
            continue;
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

} // namespace rastrel
