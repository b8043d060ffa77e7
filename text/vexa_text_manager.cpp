// The font manager: owns the readers, loads installed families, matches
// requests to readers and finds fallback fonts for missing characters.
#include "text/vexa_text.h"
#include "text/vexa_text_shared.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace vexa {

namespace {

/// UTF-16 length of UTF-8 text (the family-name limit counts UTF-16 units).
size_t Utf16Length(const std::string &s) {
    size_t n = 0;
    for (unsigned char ch : s) {
        if ((ch & 0xC0) == 0x80)
            continue; // continuation byte
        // A lead byte of F0 or above starts a code point beyond U+FFFF, which takes a surrogate
        // pair in UTF-16. A four-byte emoji therefore counts 2, while a two-byte accented letter
        // counts 1.
        n += ch >= 0xF0 ? 2 : 1;
    }
    return n;
}

constexpr size_t kMaxFamilyNameLength = 32;

} // namespace

// The one shared manager, built on the first call; C++ makes that initialisation thread-safe.
TFontManager &FontManager() {
    static TFontManager manager;
    return manager;
}

void FreezeFontManagerReaders() {
    FontManager().FreezeReaders();
}

TFontManager::TFontManager(const rastrel::FontFiles &files) : fFiles(files) {}

TFontManager::~TFontManager() {
    {
        // Clear returns early while frozen, so the freeze is lifted first. The inner scope
        // releases the mutex before Clear locks it again.
        std::unique_lock lock(fListMutex);
        fFrozen = false;
    }
    Clear();
}

void TFontManager::Clear() {
    std::vector<std::unique_ptr<TFontReader>> list;
    {
        std::unique_lock lock(fListMutex);
        if (fFrozen)
            return;
        // Swapping under the lock empties the list for other threads at once, while the readers
        // themselves are destroyed after the lock is released.
        list.swap(fFontList);
    }
    for (auto &r : list)
        r->fFontManager = nullptr;
    list.clear();
}

// From here until the manager's destructor runs, Clear and DropLeastRecentlyUsed do nothing and
// Delete refuses, except for a reader already being destroyed. Adding readers still works.
void TFontManager::FreezeReaders() {
    std::unique_lock lock(fListMutex);
    fFrozen = true;
}

bool TFontManager::ReadersFrozen() const {
    std::shared_lock lock(fListMutex);
    return fFrozen;
}

int32_t TFontManager::Count() const {
    std::shared_lock lock(fListMutex);
    return static_cast<int32_t>(fFontList.size());
}

TFontReader *TFontManager::Reader(int32_t index) const {
    std::shared_lock lock(fListMutex);
    // at() throws std::out_of_range for a bad index; a negative one becomes a huge size_t and
    // throws as well. The manager keeps ownership of the result.
    return fFontList.at(static_cast<size_t>(index)).get();
}

void TFontManager::SetMaxFonts(int32_t value) {
    // Negative values count as 0, which empties the list right away unless it is frozen. Any other
    // limit takes effect at the next family load.
    fMaxFonts = std::max(value, 0);
    if (fMaxFonts == 0)
        Clear();
}

// Hands ownership of a listed reader to the caller, or null when it is not in the list. The caller
// must hold fListMutex exclusively, as this takes no lock itself.
std::unique_ptr<TFontReader> TFontManager::Unlist(TFontReader *fontReader) {
    const auto it = std::find_if(fFontList.begin(), fFontList.end(),
                                 [fontReader](const auto &p) { return p.get() == fontReader; });
    if (it == fFontList.end())
        return nullptr;
    std::unique_ptr<TFontReader> owned = std::move(*it);
    fFontList.erase(it);
    return owned;
}

bool TFontManager::Delete(TFontReader *fontReader) {
    std::unique_ptr<TFontReader> owned;
    {
        std::unique_lock lock(fListMutex);
        // A reader whose destructor is running must leave the list even when frozen, or the list
        // would keep a pointer to a dead object.
        if (fFrozen && fontReader && !fontReader->fDestroying)
            return false;
        owned = Unlist(fontReader);
    }
    if (!owned)
        return false;
    if (fontReader->fDestroying) {
        // Its destructor is already running; whoever deletes it owns it now.
        (void)owned.release();
    } else {
        fontReader->fFontManager = nullptr;
        owned.reset();
    }
    return true;
}

void TFontManager::SortFontListOnLastUse() {
    std::unique_lock lock(fListMutex);
    // Most recently used first, with ties keeping their order. List order matters elsewhere: it
    // settles equal ranks in GetBestMatchFont and decides which reader FindReaderContainingGlyph
    // tries first.
    std::stable_sort(fFontList.begin(), fFontList.end(), [](const auto &a, const auto &b) {
        return a->LastUsedTime() > b->LastUsedTime();
    });
}

void TFontManager::DropLeastRecentlyUsed(int32_t keep) {
    std::vector<std::unique_ptr<TFontReader>> dropped;
    {
        std::unique_lock lock(fListMutex);
        if (fFrozen)
            return;
        // With MaxFonts below 4 the limit is negative; an empty list ends the
        // loop rather than spinning on a count it can never reach.
        while (!fFontList.empty() && static_cast<int32_t>(fFontList.size()) > keep) {
            // Sorting newest first puts the least recently used reader at the back, where it can
            // be popped.
            std::stable_sort(fFontList.begin(), fFontList.end(), [](const auto &a, const auto &b) {
                return a->LastUsedTime() > b->LastUsedTime();
            });
            dropped.push_back(std::move(fFontList.back()));
            fFontList.pop_back();
        }
    }
    // Freed outside the lock: a reader tells its caches that it goes.
    for (auto &r : dropped) {
        r->fFontManager = nullptr;
        r.reset();
    }
}

// Takes ownership in every case. On success `listed` is the new reader, on a duplicate the one
// already held with the same full face name and styles, and on an invalid font null.
TLoadFontResult TFontManager::AddReader(std::unique_ptr<TFontReader> reader, TFontReader *&listed) {
    listed = nullptr;
    if (!reader || !reader->IsValidFontFormat())
        return lfrInvalid;
    const TFontInfo info = reader->GetFontInfo();
    std::unique_lock lock(fListMutex);
    for (const auto &r : fFontList) {
        const TFontInfo other = r->GetFontInfo();
        if (other.fullFaceName == info.fullFaceName && other.macStyles == info.macStyles) {
            listed = r.get();
            lock.unlock(); // the duplicate is freed outside the lock
            return lfrDuplicate;
        }
    }
    reader->fFontManager = this;
    // Taken before the move below, which leaves `reader` empty.
    listed = reader.get();
    fFontList.push_back(std::move(reader));
    return lfrSuccess;
}

TLoadFontResult TFontManager::AddFontReader(std::unique_ptr<TFontReader> reader,
                                            TFontReader *&listed) {
    return AddReader(std::move(reader), listed);
}

TLoadFontResult TFontManager::LoadFontReaderFamily(const std::string &fontFamily) {
    TFontReaderFamily family;
    return LoadFontReaderFamily(fontFamily, family);
}

TLoadFontResult TFontManager::LoadFontReaderFamily(const std::string &fontFamily,
                                                   TFontReaderFamily &family) {
    family = {};
    if (fontFamily.empty() || Utf16Length(fontFamily) > kMaxFamilyNameLength)
        return lfrInvalid;
    const std::vector<rastrel::FontFace> faces = fFiles.FindFamily(fontFamily);
    const int32_t regularIdx = SelectFontFace(faces, 0);
    if (regularIdx < 0)
        return lfrInvalid;

    // Makes room for the regular face and up to three styled ones: with a limit of 10, at most 6
    // readers stay, so a full family brings the list back to 10.
    DropLeastRecentlyUsed(fMaxFonts - 4);

    auto regular = std::make_unique<TFontReader>();
    regular->Load(faces[static_cast<size_t>(regularIdx)], fFiles);
    // The regular face alone decides the result. A style that is absent or fails to load just
    // leaves its member null.
    const TLoadFontResult result = AddReader(std::move(regular), family.regularFR);
    TFontReader **members[3] = {&family.boldFR, &family.italicFR, &family.boldItalicFR};

    if (result == lfrDuplicate) {
        // The family is already listed: find its other members there.
        const TFontInfo regInfo = family.regularFR->GetFontInfo();
        for (int32_t style = 1; style <= 3; ++style) {
            TFontInfo q = regInfo;
            q.macStyles = static_cast<TMacStyles>(style);
            TFontReader *r = GetBestMatchFont(q);
            if (!r)
                continue;
            const TFontInfo ri = r->GetFontInfo();
            // GetBestMatchFont returns the nearest face, not necessarily the wanted one, so face
            // name and both style bits must match exactly before it is accepted.
            if (ri.faceName == q.faceName && (ri.macStyles & 3) == style)
                *members[style - 1] = r;
        }
    } else if (result == lfrSuccess) {
        for (int32_t style = 1; style <= 3; ++style) {
            const int32_t idx = SelectFontFace(faces, style);
            if (idx < 0)
                continue;
            auto reader = std::make_unique<TFontReader>();
            reader->Load(faces[static_cast<size_t>(idx)], fFiles);
            AddReader(std::move(reader), *members[style - 1]);
        }
    }
    return result;
}

int32_t MatchScore(const TFontInfo &q, const TFontInfo &r) {
    // Lower is better. Each of the two low style bits not set on both sides costs 256 times its
    // value: a request of 1 scores 512 against a face with 1, but 768 against a face with 0.
    int32_t score = 256 * (3 & ~(q.macStyles & r.macStyles));
    if (q.family != tfUnknown)
        score += 8 * std::abs(int32_t(q.family) - int32_t(r.family));
    // The two name checks add at most 6 together, so a single step of family distance, worth 8,
    // outweighs them.
    if (!q.faceName.empty() && q.faceName != r.faceName)
        score += 4;
    if (!q.familyNames.empty()) {
        const bool any = std::find(q.familyNames.begin(), q.familyNames.end(), r.fullFaceName) !=
                         q.familyNames.end();
        score += any ? 0 : 2;
    } else {
        score += q.faceName == r.fullFaceName ? 0 : 2;
    }
    return score;
}

TFontReader *TFontManager::GetBestMatchFont(const TFontInfo &fontInfo) const {
    std::shared_lock lock(fListMutex);
    // The score rewards requested style bits that a face has but never
    // penalises bits it has unasked, so a plain request would rank a bold
    // face level with the regular one and take whichever is listed first.
    // Every score is scaled by 4 and the count of unrequested bold/italic
    // bits breaks such ties; all other comparisons are unchanged.
    TFontReader *best = nullptr;
    int32_t bestRank = 0;
    for (const auto &r : fFontList) {
        const TFontInfo ri = r->GetFontInfo();
        const int32_t extra = std::popcount(unsigned(ri.macStyles & ~fontInfo.macStyles & 3));
        // `extra` is at most 2, so it cannot overturn a score difference, which is worth at least
        // 4. With all else equal, a plain request ranks a regular face 768 * 4 = 3072 and a bold
        // one 3073.
        const int32_t rank = MatchScore(fontInfo, ri) * 4 + extra;
        // Nothing can beat 0, so the search stops. That takes both style bits in request and face,
        // as well as matching names.
        if (rank == 0)
            return r.get();
        if (!best || rank < bestRank) {
            best = r.get();
            bestRank = rank;
        }
    }
    return best;
}

TFontReader *TFontManager::FindReaderContainingGlyph(uint32_t codepoint, TFontFamily fntFamily,
                                                     uint16_t &glyphIdx) const {
    std::shared_lock lock(fListMutex);
    glyphIdx = 0;
    for (const auto &r : fFontList) {
        const uint16_t g = r->GetGlyphIdxFromCodePoint(codepoint);
        // Glyph 0 means the font lacks the character.
        if (g == 0)
            continue;
        const TFontFamily fam = r->FontFamily();
        // An unknown family on either side counts as a match; only two known, different families
        // rule a reader out.
        if (fntFamily != tfUnknown && fam != tfUnknown && fam != fntFamily)
            continue;
        glyphIdx = g;
        return r.get();
    }
    return nullptr;
}

} // namespace vexa
