// Style sheets: the selector table and the reader for simple selectors.
#include <algorithm>

#include "svg/vexa_svg_core.h"

namespace vexa {

namespace {

// Reads style sheet text into a hash table that maps each selector to its collected declarations.
// ParseStyleSheet clears the table, gathers comma-separated selectors up to a brace, then passes
// each one with the trimmed rule body to AddAppendStyle. Entries stay in insertion order in FItems
// and are chained by index through FBuckets, so enlarging the vector breaks no links.
// FindItemIndex leaves the hash of the name in FNameHash, and AddAppendStyle stores that value in
// a new entry, so the lookup must come before the insertion.
bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (detail::LowerAscii(static_cast<uint8_t>(a[i])) !=
            detail::LowerAscii(static_cast<uint8_t>(b[i])))
            return false;
    }
    return true;
}

} // namespace

const TClassStyleListItem &TClassStylesList::Item(int index) const {
    if (index < 0 || index >= FCount)
        throw EVexaError("TClassStylesList.Item range error");
    return FItems[static_cast<size_t>(index)];
}

void TClassStylesList::Clear() {
    FCount = 0;
    FMod = 0;
    FItems = {};
    FBuckets = {};
}

// Zero asks for automatic growth, from 0 to 5 and then by doubling to 10 and 20; a request at or
// below the present capacity changes nothing.
void TClassStylesList::Grow(int NewCapacity) {
    const int oldCapacity = static_cast<int>(FItems.size());
    if (NewCapacity == 0)
        NewCapacity = oldCapacity <= 4 ? 5 : oldCapacity * 2;
    else if (NewCapacity <= oldCapacity)
        return;
    FItems.resize(static_cast<size_t>(NewCapacity));
    // The bucket count is kept odd, so 10 slots get 11 buckets.
    FMod = NewCapacity % 2 == 0 ? NewCapacity + 1 : NewCapacity;
    FBuckets.assign(static_cast<size_t>(FMod), -1);
    // A bucket index depends on FMod, so every stored entry has to be chained again from its saved
    // hash.
    for (int i = 0; i < FCount; ++i) {
        auto &item = FItems[static_cast<size_t>(i)];
        const size_t b = (item.Hash & 0x7FFFFFFFu) % static_cast<uint32_t>(FMod);
        item.Next = FBuckets[b];
        FBuckets[b] = i;
    }
}

void TClassStylesList::Preallocate(int AdditionalItemCount) {
    if (AdditionalItemCount < 3)
        return;
    Grow(static_cast<int>(FItems.size()) + AdditionalItemCount);
}

int TClassStylesList::FindItemIndex(std::string_view Name) {
    FNameHash = GetHash(Name);
    if (FMod == 0)
        return -1;
    int i = FBuckets[(FNameHash & 0x7FFFFFFFu) % static_cast<uint32_t>(FMod)];
    while (i >= 0) {
        const auto &item = FItems[static_cast<size_t>(i)];
        if (item.Hash == FNameHash && SameNameIgnoringAsciiCase(item.Name, Name))
            return i;
        i = item.Next;
    }
    return -1;
}

void TClassStylesList::AddAppendStyle(std::string_view Name, std::string_view Style) {
    const int idx = FindItemIndex(Name);
    if (idx >= 0) {
        auto &item = FItems[static_cast<size_t>(idx)];
        // Repeated selectors accumulate: "fill:red" followed by "stroke:blue" becomes
        // "fill:red;stroke:blue". The semicolon keeps the two declarations apart.
        if (!item.Style.empty() && item.Style.back() != ';')
            item.Style += ';';
        item.Style.append(Style);
        return;
    }
    if (FCount == static_cast<int>(FItems.size()))
        Grow();
    // This reference is taken after Grow(), since resizing may move the items.
    auto &item = FItems[static_cast<size_t>(FCount)];
    item.Hash = FNameHash;
    item.Name.assign(Name);
    item.Style.assign(Style);
    const size_t b = (item.Hash & 0x7FFFFFFFu) % static_cast<uint32_t>(FMod);
    item.Next = FBuckets[b];
    FBuckets[b] = FCount;
    ++FCount;
}

const UTF8String *TClassStylesList::FindStyle(std::string_view Name) {
    if (FCount == 0)
        return nullptr;
    const int idx = FindItemIndex(Name);
    return idx < 0 ? nullptr : &FItems[static_cast<size_t>(idx)].Style;
}

UTF8String TClassStylesList::GetStyle(std::string_view Name) {
    const UTF8String *s = FindStyle(Name);
    return s ? *s : UTF8String();
}

void ParseStyleSheet(std::string_view text, TClassStylesList &list) {
    list.Clear();
    const char *c = text.data();
    const char *end = c + text.size();
    SkipBlanks(c, end);
    if (MatchesPrefix(c, end, "<![cdata["))
        c += 9;
    std::vector<std::string> selectors;
    for (;;) {
        if (!SkipBlanksAndComments(c, end))
            return;
        const char ch = *c;
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        // Any other start, such as "@" or the "]" of a closing CDATA mark, ends the reading; rules
        // stored earlier remain.
        if (ch != '#' && ch != '.' && !letter)
            return;
        const char *s = c++;
        ScanName(c, end);
        std::string sel(s, c);
        for (char &k : sel)
            k = static_cast<char>(detail::LowerAscii(static_cast<uint8_t>(k)));
        selectors.push_back(std::move(sel));
        if (!SkipBlanksAndComments(c, end))
            return;
        if (*c == ',') {
            ++c;
            continue;
        }
        // Only a comma or a brace may follow a selector, so "a > b" stops the whole reading here.
        if (*c != '{')
            return;
        const char *bodyStart = c + 1;
        const char *bodyEnd = std::find(bodyStart, end, '}');
        if (bodyEnd == end)
            return; // a rule without its closing brace is dropped
        const std::string_view body = TrimmedView(std::string_view(bodyStart, bodyEnd));
        if (!body.empty()) {
            list.Preallocate(static_cast<int>(selectors.size()));
            for (const auto &pending : selectors)
                list.AddAppendStyle(pending, body);
        }
        selectors.clear();
        c = bodyEnd + 1;
    }
}

} // namespace vexa
