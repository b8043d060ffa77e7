// The glyph cache (outlines of one reader at one height, in pixels) and the
// layout of text along a polyline.
#include "text/vexa_text.h"

#include "raster/vexa_vector.h"

#include <algorithm>
#include <cmath>

namespace vexa {

namespace {

/// The pair value for `right` in a left glyph's sorted kerning list, or 0.
int32_t FindKern(const TArrayOfTKern &list, uint16_t right) {
    // The binary search needs the list sorted by rightGlyphIdx. On an unsorted list it can miss a
    // pair that is present, and the result would be 0.
    const auto it = std::lower_bound(list.begin(), list.end(), int32_t(right),
                                     [](const TKern &k, int32_t r) { return k.rightGlyphIdx < r; });
    return (it != list.end() && it->rightGlyphIdx == right) ? it->kernValue : 0;
}

/// Kerning between two cached glyphs in font units.
int32_t KernBetween(const TGlyphInfo *prev, const TGlyphInfo &cur) {
    // A borrowed glyph's index belongs to another font, so looking it up in this font's pairs
    // could match an unrelated glyph. The first glyph of a run has no predecessor and gets no
    // kerning.
    if (!prev || prev->kernList.empty() || prev->borrowed || cur.borrowed)
        return 0;
    return FindKern(prev->kernList, cur.glyphIdx);
}

} // namespace

TFontCache::TFontCache(TFontReader *fontReader, double fontHeight)
    : fFontHeight(std::fabs(fontHeight)) {
    SetFontReader(fontReader);
    // SetFontReader returns early when the reader is already the current one, so a null reader
    // gets its scale set here.
    if (!fontReader)
        RecalcScale();
}

TFontCache::~TFontCache() {
    // Deregistering comes first so that the reader, which may outlive the cache, keeps no pointer
    // to it. Recipients hear inDestroy last, when the glyphs are already gone.
    if (fFontReader)
        fFontReader->DeleteRecipient(this);
    fFontReader = nullptr;
    Clear();
    NotifyRecipients(inDestroy);
}

// Outlines belong to the reader that produced them, so leaving a reader also empties the cache.
// The closing RecalcScale tells the recipients, even when the new reader is null.
void TFontCache::SetFontReader(TFontReader *reader) {
    if (reader == fFontReader)
        return;
    if (fFontReader) {
        fFontReader->DeleteRecipient(this);
        Clear();
    }
    fFontReader = reader;
    if (fFontReader)
        fFontReader->AddRecipient(this);
    RecalcScale();
}

void TFontCache::SetFontHeight(double value) {
    // The sign is dropped before the comparison, so going from 12 to -12 changes nothing and
    // notifies nobody.
    value = std::fabs(value);
    if (value == fFontHeight)
        return;
    fFontHeight = value;
    // Cached outlines are stored already scaled to pixels, so a new height makes all of them
    // stale.
    Clear();
    RecalcScale();
}

void TFontCache::SetInvertY(bool value) {
    if (value == fFlipVert)
        return;
    fFlipVert = value;
    // Negation undoes itself, so glyphs already cached are flipped in place, and LoadGlyph flips
    // those loaded later. Only the outlines change; the glyf box and the advance keep the font's
    // orientation.
    for (auto &g : fGlyphInfoList)
        for (TPathD &p : g->paths)
            for (TPointD &pt : p)
                pt.Y = -pt.Y;
}

// Destroys the glyph records, so every PGlyphInfo handed out earlier dangles afterwards. Fetch
// glyphs again after any change of reader or height.
void TFontCache::Clear() {
    fGlyphInfoList.clear();
    fSorted = false;
}

void TFontCache::RecalcScale() {
    // Must be zeroed first, because GetSpaceWidth returns a nonzero stored value as it is and
    // would keep the width of the old scale.
    fSpaceWidth = 0;
    const int32_t upem = IsValidFont() ? fFontReader->GetFontInfo().unitsPerEm : 0;
    if (upem > 0 && fFontHeight > 0) {
        // Pixels per font unit: a height of 20 with 2000 units per em gives 0.01.
        fScale = fFontHeight / upem;
        // Runs after fScale is set, since it loads the space glyph and scales both its outline and
        // its advance.
        GetSpaceWidth();
    } else {
        fScale = 1;
    }
    NotifyRecipients(inStateChange);
}

void TFontCache::ReceiveNotification(void *sender, TVexaNotification notify) {
    if (sender != static_cast<void *>(fFontReader))
        throw EVexaError("TFontCache error: notification received from the wrong TFontReader");
    if (notify == inDestroy) {
        // Detaching calls DeleteRecipient on the sender, so the reader must send inDestroy while
        // its recipient list still exists.
        SetFontReader(nullptr);
    } else {
        // Any other notice may mean that the font data changed, so glyphs and scale are both
        // rebuilt from the reader.
        Clear();
        RecalcScale();
    }
}

void TFontCache::AddRecipient(INotifyRecipient *recipient) {
    fRecipientList.push_back(recipient);
}

// Searches from the newest entry and removes one registration only. A recipient added twice
// therefore needs two calls to be fully removed.
void TFontCache::DeleteRecipient(INotifyRecipient *recipient) {
    for (size_t i = fRecipientList.size(); i-- > 0;) {
        if (fRecipientList[i] == recipient) {
            fRecipientList.erase(fRecipientList.begin() + static_cast<ptrdiff_t>(i));
            return;
        }
    }
}

void TFontCache::NotifyRecipients(TVexaNotification kind) {
    // Iterates over a copy because a recipient may deregister from inside its handler, which would
    // shift the entries of the live list under the loop.
    const TRecipients recipients = fRecipientList;
    for (size_t i = recipients.size(); i-- > 0;) {
        try {
            recipients[i]->ReceiveNotification(static_cast<void *>(this), kind);
        } catch (...) {
            // A failing recipient must not stop the others from hearing.
        }
    }
}

double TFontCache::Ascent() const {
    if (!IsValidFont())
        return 0;
    const TFontInfo fi = fFontReader->GetFontInfo();
    // The larger of the declared ascent and the top of the font's box, so tall glyphs still fit
    // the line.
    return std::max(fi.ascent, fi.yMax) * fScale;
}

double TFontCache::Descent() const {
    if (!IsValidFont())
        return 0;
    const TFontInfo fi = fFontReader->GetFontInfo();
    // yMin is negative below the baseline, hence the sign change: a descent of 400 with a yMin of
    // -450 gives 450 units.
    return std::max(fi.descent, -fi.yMin) * fScale;
}

double TFontCache::LineGap() const {
    if (!IsValidFont())
        return 0;
    return fFontReader->GetFontInfo().lineGap * fScale;
}

double TFontCache::YyHeight() {
    const PGlyphInfo Y = GetGlyphInfo('Y');
    const PGlyphInfo y = Y ? GetGlyphInfo('y') : nullptr;
    if (!Y || !y)
        return 0;
    // Spans from the top of Y to the bottom of y: 1400 and -400 give 1800 units before scaling.
    return (Y->glyf.yMax - y->glyf.yMin) * fScale;
}

void TFontCache::Sort() {
    std::sort(fGlyphInfoList.begin(), fGlyphInfoList.end(),
              [](const auto &a, const auto &b) { return a->codepoint < b->codepoint; });
    fSorted = true;
}

// Sorts lazily: LoadGlyph appends and clears fSorted, and the next lookup restores the order that
// the binary search needs. The list holds unique_ptrs, so sorting or growing it moves pointers and
// not records, and a returned glyph stays valid until Clear.
PGlyphInfo TFontCache::GetGlyphInfo(uint32_t codepoint) {
    if (!IsValidFont())
        return nullptr;
    if (!fSorted)
        Sort();
    const auto it = std::lower_bound(
        fGlyphInfoList.begin(), fGlyphInfoList.end(), codepoint,
        [](const std::unique_ptr<TGlyphInfo> &g, uint32_t cp) { return g->codepoint < cp; });
    if (it != fGlyphInfoList.end() && (*it)->codepoint == codepoint)
        return it->get();
    return LoadGlyph(codepoint);
}

PGlyphInfo TFontCache::LoadGlyph(uint32_t codepoint) {
    auto entry = std::make_unique<TGlyphInfo>();
    entry->codepoint = codepoint;
    int32_t nextX = 0;
    const bool ok = fFontReader->GetGlyphInfo(codepoint, nextX, *entry);
    // Index 0 is the font's missing-glyph shape, so it counts as not found even when the read
    // succeeded.
    if (!ok || entry->glyphIdx == 0) {
        TFontManager *manager = fFontReader->FontManager();
        if (!manager)
            manager = &vexa::FontManager();
        uint16_t otherIdx = 0;
        TFontReader *other = manager->FindReaderContainingGlyph(codepoint, tfUnknown, otherIdx);
        if (other && other != fFontReader) {
            // Read into a separate record, so that a failed read leaves this font's own
            // missing-glyph entry untouched.
            TGlyphInfo borrowed;
            if (other->GetGlyphInfo(codepoint, nextX, borrowed)) {
                other->MarkUsed();
                const int32_t ownUpem = fFontReader->GetFontInfo().unitsPerEm;
                const int32_t otherUpem = other->GetFontInfo().unitsPerEm;
                if (otherUpem > 0 && ownUpem > 0 && ownUpem != otherUpem) {
                    // The cache scales by this font's em; bring the other
                    // font's outline and advance to it.
                    const double ratio = double(ownUpem) / otherUpem;
                    borrowed.paths = ScalePaths(borrowed.paths, ratio);
                    // The clamp keeps a large ratio from wrapping around in the 16-bit field; the
                    // box values below are limited in the same way.
                    borrowed.hmtx.advanceWidth = static_cast<uint16_t>(
                        std::clamp(std::lround(borrowed.hmtx.advanceWidth * ratio), 0L, 65535L));
                    auto sc = [ratio](int16_t v) {
                        return static_cast<int16_t>(
                            std::clamp(std::lround(v * ratio), long(INT16_MIN), long(INT16_MAX)));
                    };
                    borrowed.glyf.xMin = sc(borrowed.glyf.xMin);
                    borrowed.glyf.yMin = sc(borrowed.glyf.yMin);
                    borrowed.glyf.xMax = sc(borrowed.glyf.xMax);
                    borrowed.glyf.yMax = sc(borrowed.glyf.yMax);
                    borrowed.unitsPerEm = ownUpem;
                }
                borrowed.kernList.clear();
                // The flag makes KernBetween skip this glyph on either side of a pair, because its
                // index means nothing in this font.
                borrowed.borrowed = true;
                *entry = std::move(borrowed);
            }
        }
    }
    if (fFontHeight > 0) {
        // Scaling comes first, so the 0.1 tolerance is in pixels and points that fall together at
        // small sizes are dropped. With a height of 0 the outline stays in font units.
        entry->paths = PathStripDuplicates(ScalePaths(entry->paths, fScale), 0.1, true);
    }
    if (fFlipVert) {
        for (TPathD &p : entry->paths)
            for (TPointD &pt : p)
                pt.Y = -pt.Y;
    }
    fGlyphInfoList.push_back(std::move(entry));
    // The new glyph sits at the end regardless of its code point, so the order can no longer be
    // relied on.
    fSorted = false;
    return fGlyphInfoList.back().get();
}

TArrayOfCardinal TFontCache::GetTextCodePoints(const UnicodeString &text) {
    TArrayOfCardinal result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t u = text[i];
        // Only a high surrogate followed by a low one is a pair; a lone
        // half is kept as its own (glyph-less) code point instead of being
        // merged with whatever follows or read past the end.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            result.push_back(0x10000 + ((u - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            result.push_back(u);
        }
    }
    return result;
}

void TFontCache::PreloadGlyphs(const TArrayOfCardinal &codepoints) {
    // Control codes are skipped here only; the layout loops still ask GetGlyphInfo for them, which
    // loads them at that point.
    for (uint32_t cp : codepoints)
        if (cp > 31)
            GetGlyphInfo(cp);
}

TArrayOfDouble TFontCache::GetGlyphOffsets(const UnicodeString &text, double interCharSpace) {
    const TArrayOfCardinal cps = GetTextCodePoints(text);
    const size_t n = cps.size();
    // Entry i is the left edge of glyph i, and the extra last entry is the total width, so back()
    // is valid even for empty text.
    TArrayOfDouble result(n + 1, 0.0);
    if (n == 0)
        return result; // no glyph, no spacing after one
    PreloadGlyphs(cps);
    double pos = 0;
    const TGlyphInfo *prev = nullptr;
    for (size_t i = 0; i < n; ++i) {
        const PGlyphInfo g = GetGlyphInfo(cps[i]);
        if (!g)
            break;
        // Kerning moves the pen before the offset is stored, so the stored edge already includes
        // it.
        if (fUseKerning)
            pos += KernBetween(prev, *g) * fScale;
        result[i] = pos;
        pos += g->hmtx.advanceWidth * fScale + interCharSpace;
        prev = g;
    }
    // The spacing added after the last glyph is taken off again: three advances of 10 with a
    // spacing of 2 and no kerning give 0, 12, 24 and a width of 34.
    result[n] = pos - interCharSpace;
    return result;
}

double TFontCache::GetTextWidth(const UnicodeString &text) {
    if (!IsValidFont())
        return 0;
    return GetGlyphOffsets(text, 0).back();
}

double TFontCache::GetSpaceWidth() {
    // Zero stands for not yet measured, so a space with no advance is simply looked up on every
    // call.
    if (fSpaceWidth != 0)
        return fSpaceWidth;
    const PGlyphInfo g = GetGlyphInfo(32);
    if (!g)
        return 0;
    fSpaceWidth = g->hmtx.advanceWidth * fScale;
    return fSpaceWidth;
}

bool TFontCache::BuildGlyphOutlines(const UnicodeString &text, int32_t underlineIdx, double x,
                                    double y, double &nextX, TArrayOfDouble &offsets,
                                    TArrayOfPathsD &glyphs) {
    nextX = x;
    glyphs.clear();
    const TArrayOfCardinal cps = GetTextCodePoints(text);
    const size_t n = cps.size();
    offsets.assign(n + 1, 0.0);
    if (!IsValidFont())
        return false;
    PreloadGlyphs(cps);
    // Leaves room for the underline and strikeout entries that may follow the glyphs.
    glyphs.reserve(n + 2);
    const double lh = LineHeight();
    // With a line height of 40 the bar is 2 thick and its top lies 4.5 below the baseline.
    const double t = lh * 0.05;
    const double underTop = y + (t + 1) * 1.5;
    const TGlyphInfo *prev = nullptr;
    for (size_t i = 0; i < n; ++i) {
        offsets[i] = nextX;
        const PGlyphInfo g = GetGlyphInfo(cps[i]);
        if (!g)
            break;
        if (fUseKerning)
            nextX += KernBetween(prev, *g) * fScale;
        TPathsD outline = TranslatePaths(g->paths, nextX, y);
        const double adv = g->hmtx.advanceWidth * fScale;
        // underlineIdx counts code points from 1, so 0 marks none. It is ignored when the whole
        // text is underlined, which would draw the bar twice.
        if (!fUnderlined && static_cast<int64_t>(i) + 1 == underlineIdx)
            outline.push_back(RectanglePath(nextX, underTop, nextX + adv, underTop + t));
        glyphs.push_back(std::move(outline));
        nextX += adv;
        prev = g;
    }
    // Offsets here start at x rather than at 0, so this is the final pen position and equals the
    // width only when x is 0.
    offsets[n] = nextX;
    if (fUnderlined)
        glyphs.push_back({RectanglePath(x, underTop, nextX, underTop + t)});
    if (fStrikeOut) {
        const double top = y - lh * 0.22;
        glyphs.push_back({RectanglePath(x, top, nextX, top + lh * 0.05)});
    }
    fFontReader->MarkUsed();
    return true;
}

TPathsD TFontCache::GetTextOutline(double x, double y, const UnicodeString &text,
                                   int32_t underlineIdx, double &nextX) {
    TArrayOfDouble offsets;
    TArrayOfPathsD glyphs;
    TPathsD result;
    if (!BuildGlyphOutlines(text, underlineIdx, x, y, nextX, offsets, glyphs))
        return result;
    // Flattens the per-glyph groups into one list; the outlines are moved, which leaves the
    // temporary groups empty.
    for (TPathsD &g : glyphs)
        for (TPathD &p : g)
            result.push_back(std::move(p));
    return result;
}

// ---------------------------------------------------------------------------
// Text along a polyline.
// ---------------------------------------------------------------------------

void TextAlongPath(const UnicodeString &text, const TPathD &path, TFontCache &cache,
                   double interCharSpace, double y, double x, int32_t align, TPathsD &paths,
                   double &nextX, int32_t &charsDone) {
    paths.clear();
    nextX = x;
    charsDone = static_cast<int32_t>(text.size());
    if (path.size() < 2 || text.empty())
        return;

    // Glyphs are placed per code point; charsDone counts UTF-16 units so the
    // caller can cut its string, and a surrogate pair counts as two.
    const TArrayOfCardinal cps = TFontCache::GetTextCodePoints(text);
    auto unitsOf = [&cps](size_t count) {
        int32_t units = 0;
        for (size_t i = 0; i < count && i < cps.size(); ++i)
            units += cps[i] > 0xFFFF ? 2 : 1;
        return units;
    };

    const TArrayOfDouble offsets = cache.GetGlyphOffsets(text, interCharSpace);
    const double w = offsets.back();
    // d[k] is the distance along the polyline from its start to point k, so the last entry is its
    // full length.
    std::vector<double> d(path.size(), 0.0);
    for (size_t k = 1; k < path.size(); ++k)
        d[k] = d[k - 1] + std::hypot(path[k].X - path[k - 1].X, path[k].Y - path[k - 1].Y);
    const double L = d.back();

    size_t count = cps.size();
    if (w > L) {
        // Finds the last glyph edge that still lies on the path. With a length of 50 and offsets
        // 0, 20, 40, 60, fit is 2, so two glyphs ending at 40 are kept.
        size_t fit = 0;
        for (size_t i = 0; i < offsets.size(); ++i)
            if (offsets[i] <= L)
                fit = i;
        count = std::min(fit, cps.size());
        // Prefer a word boundary: cut after the last space before that point.
        for (size_t i = count; i-- > 0;) {
            if (cps[i] == 32) {
                // The space counts as done, so the caller's remaining text begins with the next
                // word. Without a space the cut stays inside the word.
                count = i + 1;
                break;
            }
        }
    }
    charsDone = unitsOf(count);

    // Both alignments replace the caller's x. A path of 100 and a text of 60 start at 40 for 1 and
    // at 20 for 2.
    if (align == 1)
        x = L - w;
    else if (align == 2)
        x = (L - w) / 2;

    const double scale = cache.Scale();
    size_t seg = 0;
    for (size_t i = 0; i < count; ++i) {
        const PGlyphInfo g = cache.GetGlyphInfo(cps[i]);
        if (!g) {
            charsDone = unitsOf(i);
            break;
        }
        // Half the width of the glyph's box. The glyph is placed by its middle, at distance m, so
        // that it sits evenly on a bend.
        const double h = (g->glyf.xMax - g->glyf.xMin) * scale / 2;
        const double m = x + h;
        // Glyphs only move forward along the path, so the segment search
        // resumes where the previous glyph was placed.
        if (m > L) {
            charsDone = unitsOf(i);
            break;
        }
        // A negative interCharSpace can move the middle backwards, in which case the search
        // restarts from the first segment.
        if (m <= d[seg])
            seg = 0;
        // The bound keeps seg + 1 a valid point, so the last segment also takes whatever lies
        // beyond its start.
        while (seg + 2 < path.size() && d[seg + 1] < m)
            ++seg;
        const TPointD u = UnitVectorOf(path[seg], path[seg + 1]);
        const double angle = LineAngle(ZeroPointD, u);
        // The pivot (h, -y) is the point that the translation below puts exactly on the path. The
        // baseline therefore stays y away from the path, measured across the direction of the
        // segment.
        TPathsD glyph = RotatePaths(g->paths, TPointD(h, -y), angle);
        const double along = m - d[seg];
        glyph = TranslatePaths(glyph, path[seg].X + along * u.X - h, path[seg].Y + along * u.Y + y);
        for (TPathD &p : glyph)
            paths.push_back(std::move(p));
        x += g->hmtx.advanceWidth * scale + interCharSpace;
    }
    nextX = x;
}

} // namespace vexa
