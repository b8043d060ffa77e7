// The font reader: loading, the table directory and the tables read at load
// time, character mapping, metrics and kerning. Glyph outlines are decoded in
// vexa_text_glyf.cpp.
#include "text/vexa_text.h"

#include "raster/vexa_chars.h"

#include <algorithm>
#include <atomic>
#include <istream>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

namespace vexa {

using text_detail::TCursor;
using namespace text_detail;

// ---------------------------------------------------------------------------
// Dates.
// ---------------------------------------------------------------------------

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Used only to bound the dates that are accepted: 1461 x 86400 seconds.
constexpr int64_t kFourYearCycle = 126230400; // 1461 days

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day at the very end of a year. January and
    // February therefore belong to the year before.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted by 399 first to round down to
    // the 400-year era they lie in.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year, 0 for 1 March and 306 for 1 January. The fraction 153 / 5
    // reproduces the pattern of 31- and 30-day months.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01. For
    // 1904-01-01: era 4, year 303 of the era and day 306 give 584388 + 110973 - 719468 = -24107.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. Day -24107 becomes 695361 after the shift: era 4, day 110973 of
// the era, year 303, day 306 and month number 10 counted from March, which is 1 January 1904.
void CivilFromDays(int64_t z, int32_t &y, int32_t &m, int32_t &d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The leap days passed so far are taken out before dividing by 365; without that, the last
    // days of the era would spill into a year that does not exist.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted with the year before, so they get their calendar year back
    // here.
    y = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
}

} // namespace

// Seconds are counted from 1904-01-01 00:00. Zero, negative values and those of 50 four-year
// cycles or more, about the year 2104, return a default date.
TFontDateTime FontDateFromSeconds(int64_t seconds) {
    TFontDateTime result;
    if (seconds <= 0 || seconds / kFourYearCycle >= 50)
        return result;
    // A true Gregorian calendar: the same dates as counting every fourth
    // year as a leap year up to 2100-02-28, and the right ones after it.
    const int64_t days = seconds / kSecondsPerDay + DaysFromCivil(1904, 1, 1);
    CivilFromDays(days, result.year, result.month, result.day);
    const int64_t r = seconds % kSecondsPerDay;
    result.hour = static_cast<int32_t>(r / 3600);
    result.minute = static_cast<int32_t>(r / 60 % 60);
    result.second = static_cast<int32_t>(r % 60);
    return result;
}

// ---------------------------------------------------------------------------
// Program resources.
// ---------------------------------------------------------------------------

namespace {

// The map is created on first use, so a resource can be registered during static initialization,
// in whatever order the program's files are initialized. Callers hold gResourcesMutex while they
// use the map.
std::map<std::pair<std::string, std::string>, std::vector<uint8_t>> &Resources() {
    static std::map<std::pair<std::string, std::string>, std::vector<uint8_t>> map;
    return map;
}

std::mutex gResourcesMutex;

// Shared by the readers of the program, so their marks can be compared with one another.
std::atomic<uint64_t> gUseCounter{0};

// Packs four characters with the first in the highest byte, so "name" becomes 0x6E616D65. The
// array length of 5 includes the closing zero and makes the compiler refuse a string literal of
// another length.
constexpr uint32_t Tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

// In fTblIdxes order.
constexpr uint32_t kTableTags[10] = {Tag("name"), Tag("head"), Tag("hhea"), Tag("cmap"),
                                     Tag("maxp"), Tag("loca"), Tag("glyf"), Tag("hmtx"),
                                     Tag("kern"), Tag("post")};

} // namespace

// Registering the same name and type again replaces the bytes. Readers that already loaded them
// keep their own copy.
void RegisterFontResource(const std::string &name, const std::string &type,
                          std::vector<uint8_t> data) {
    std::lock_guard lock(gResourcesMutex);
    Resources()[{name, type}] = std::move(data);
}

// ---------------------------------------------------------------------------
// Life cycle and notifications.
// ---------------------------------------------------------------------------

TFontReader::TFontReader() = default;

TFontReader::TFontReader(const std::string &fontName, const rastrel::FontFiles &files) {
    Load(fontName, files);
}

// Returns a reader even when the resource is missing or refused; it then simply holds no font.
std::unique_ptr<TFontReader> TFontReader::CreateFromResource(const std::string &resName,
                                                             const std::string &resType) {
    auto reader = std::make_unique<TFontReader>();
    reader->LoadFromResource(resName, resType);
    return reader;
}

// Recipients are told while the object is still whole: Clear reports the loss of the font, then
// inDestroy the end of the reader. The flag is set before the manager is called, so whatever that
// call reaches can see that destruction is already under way.
TFontReader::~TFontReader() {
    Clear();
    NotifyRecipients(inDestroy);
    fStream.clear();
    if (fFontManager) {
        fDestroying = true;
        fFontManager->Delete(this);
    }
}

// Duplicates are not filtered: a recipient added twice is told twice and has to be removed twice.
void TFontReader::AddRecipient(INotifyRecipient *recipient) {
    std::lock_guard lock(fRecipientMutex);
    fRecipientList.push_back(recipient);
}

bool TFontReader::HasRecipients() const {
    std::lock_guard lock(fRecipientMutex);
    return !fRecipientList.empty();
}

void TFontReader::DeleteRecipient(INotifyRecipient *recipient) {
    std::lock_guard lock(fRecipientMutex);
    // Searches from the last added and removes one entry at most; an unknown recipient changes
    // nothing. Testing before the decrement lets the unsigned index stop at 0 and copes with an
    // empty list.
    for (size_t i = fRecipientList.size(); i-- > 0;) {
        if (fRecipientList[i] == recipient) {
            fRecipientList.erase(fRecipientList.begin() + static_cast<ptrdiff_t>(i));
            return;
        }
    }
}

// Calls may nest, and each needs its EndUpdate. Notifications stay off until the outermost one
// ends.
void TFontReader::BeginUpdate() {
    ++fUpdateCount;
}

void TFontReader::EndUpdate() {
    // Notifications raised during the update were dropped, not queued; this single state change
    // stands for them and is sent whether or not anything changed.
    if (--fUpdateCount == 0)
        NotifyRecipients(inStateChange);
}

void TFontReader::NotifyRecipients(TVexaNotification kind) {
    if (fUpdateCount > 0)
        return;
    // A recipient may unsubscribe while being told (a cache told of the
    // reader's end detaches itself), so walk a copy from the last added.
    TRecipients recipients;
    {
        // The lock covers only the copy. A recipient that detaches itself calls DeleteRecipient,
        // which takes the same lock.
        std::lock_guard lock(fRecipientMutex);
        recipients = fRecipientList;
    }
    for (size_t i = recipients.size(); i-- > 0;) {
        recipients[i]->ReceiveNotification(static_cast<void *>(this), kind);
    }
}

// Records an order of use, not a clock time: each mark gets a higher number than the marks before
// it. Relaxed ordering is enough because no other data is published through the value.
void TFontReader::MarkUsed() {
    fLastUsedTime.store(++gUseCounter, std::memory_order_relaxed);
}

void TFontReader::Clear() {
    fTables.clear();
    // -1 marks a table as absent, which Table turns into a null pointer.
    std::fill(std::begin(fTblIdxes), std::end(fTblIdxes), -1);
    fFormat0CodeMap.clear();
    fFormat4CodeMap.clear();
    fFormat12CodeMap.clear();
    fFormat4Offset = 0;
    fKernTable.clear();
    fTbl_loca2.clear();
    fTbl_loca4.clear();
    fTbl_name = {};
    fTbl_head = {};
    fTbl_hhea = {};
    fTbl_cmap = {};
    fTbl_maxp = {};
    fTbl_post = {};
    fFontInfo = {};
    fFontWeight = 0;
    fStream.clear();
    // Sent last, so recipients find the reader already empty. Inside a load it is held back by the
    // update count.
    NotifyRecipients(inStateChange);
}

// ---------------------------------------------------------------------------
// Loading.
// ---------------------------------------------------------------------------

bool TFontReader::LoadFromBytes(const uint8_t *data, size_t size) {
    // The whole load is one update: recipients hear of it once, when the reader holds either the
    // complete new font or nothing. The bytes are copied, so the caller's buffer may go
    // afterwards.
    BeginUpdate();
    Clear();
    if (data && size)
        fStream.assign(data, data + size);
    // LoadTables can fail after filling some of the tables, so a failure clears once more to leave
    // nothing half loaded.
    const bool ok = LoadTables();
    if (!ok)
        Clear();
    EndUpdate();
    return ok;
}

bool TFontReader::LoadFromStream(std::istream &stream) {
    // Drops an end-of-file or error state left by earlier reading, which would make the seek fail.
    // If the seek still fails, the empty byte list makes the load fail and clears the former font.
    stream.clear();
    stream.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes;
    if (stream) {
        bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    return LoadFromBytes(bytes.data(), bytes.size());
}

bool TFontReader::LoadFromResource(const std::string &resName, const std::string &resType) {
    std::vector<uint8_t> copy;
    {
        // The bytes are copied under the lock and parsed after it is released, so recipients told
        // of the load do not run while the lock is held. A missing resource leaves the current
        // font as it was.
        std::lock_guard lock(gResourcesMutex);
        const auto it = Resources().find({resName, resType});
        if (it == Resources().end())
            return false;
        copy = it->second;
    }
    return LoadFromBytes(copy.data(), copy.size());
}

bool TFontReader::LoadFromFile(const std::string &fileName) {
    std::vector<uint8_t> bytes;
    if (!rastrel::ReadWholeFile(fileName, bytes)) {
        // An unreadable file drops the current font; the update turns the two notifications of
        // Clear and EndUpdate into one.
        BeginUpdate();
        Clear();
        EndUpdate();
        return false;
    }
    return LoadFromBytes(bytes.data(), bytes.size());
}

// Returns the index of the best face or -1. Bit 1 asks for bold and bit 2 for italic; both must
// match, there is no fallback to another style. Among the matches the width nearest 100 wins, then
// the nearest weight, then the earlier face.
int32_t SelectFontFace(const std::vector<rastrel::FontFace> &faces, int32_t styleBits) {
    const bool wantBold = (styleBits & 1) != 0, wantItalic = (styleBits & 2) != 0;
    const int targetWeight = wantBold ? 700 : 400;
    int32_t best = -1;
    int bestWidth = 0, bestWeight = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        const rastrel::FontFace &f = faces[i];
        // Weight 500 still counts as regular and 600 as bold.
        if (f.italic != wantItalic || (f.weight > 500) != wantBold)
            continue;
        const int dw = std::abs(f.width - 100), dg = std::abs(f.weight - targetWeight);
        // Width goes before weight: for bold, a face of weight 600 and width 100 beats one of
        // weight 700 and width 75, as a width distance of 0 is below 25.
        if (best < 0 || dw < bestWidth || (dw == bestWidth && dg < bestWeight)) {
            best = static_cast<int32_t>(i);
            bestWidth = dw;
            bestWeight = dg;
        }
    }
    return best;
}

bool TFontReader::Load(const std::string &fontName, const rastrel::FontFiles &files) {
    if (fontName.empty())
        return false;
    const std::vector<rastrel::FontFace> faces = files.FindFamily(fontName);
    // Style 0 asks for the upright regular face, so a family with only bold or italic faces is not
    // loaded by name. The current font stays when nothing is found.
    const int32_t idx = SelectFontFace(faces, 0);
    if (idx < 0)
        return false;
    return Load(faces[static_cast<size_t>(idx)], files);
}

bool TFontReader::Load(const rastrel::FontFace &face, const rastrel::FontFiles &files) {
    std::vector<uint8_t> bytes;
    if (!files.ReadFile(face.path, bytes))
        return false;
    return LoadFromBytes(bytes.data(), bytes.size());
}

// Null for an absent table. The pointer leads into fTables and holds until the next load or Clear.
const TFontTable *TFontReader::Table(int idx) const {
    const int32_t i = fTblIdxes[idx];
    return i < 0 ? nullptr : &fTables[static_cast<size_t>(i)];
}

bool TFontReader::TableFits(int idx) const {
    const TFontTable *t = Table(idx);
    // The sum is made in 64 bits: in 32 bits an offset of 0xFFFFFFF0 plus a length of 0x20 would
    // wrap to 0x10 and seem to fit.
    return t && uint64_t(t->offset) + t->length <= fStream.size();
}

bool TFontReader::LoadTables() {
    TCursor c(fStream.data(), fStream.size(), 0);
    if (!c.Fits(12))
        return false;
    uint32_t sfntVersion = 0;
    uint16_t numTables = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
    c.Read(sfntVersion);
    c.Read(numTables);
    c.Read(searchRange);
    c.Read(entrySelector);
    c.Read(rangeShift);
    // Each directory record takes 16 bytes. Checking them all here means the list is sized only
    // for records that are present.
    if (!c.Fits(uint64_t(numTables) * 16))
        return false;

    std::fill(std::begin(fTblIdxes), std::end(fTblIdxes), -1);
    fTables.resize(numTables);
    for (uint16_t i = 0; i < numTables; ++i) {
        TFontTable &t = fTables[i];
        c.Read(t.tag);
        c.Read(t.checkSum);
        c.Read(t.offset);
        c.Read(t.length);
        for (int k = 0; k < 10; ++k) {
            // If a tag occurs twice, the later record wins. Tables with other tags stay in fTables
            // without an index.
            if (t.tag == kTableTags[k])
                fTblIdxes[k] = i;
        }
    }

    if (fTblIdxes[tblName] < 0)
        fFontInfo.fontFormat = ffInvalid;
    else if (fTblIdxes[tblGlyf] < 0)
        fFontInfo.fontFormat = ffCompact;
    else
        fFontInfo.fontFormat = ffTrueType;

    // The order matters: loca needs the offset format from head and the glyph count from maxp. The
    // chain stops at the first table that is missing or refused, and a font without glyf outlines
    // does not get past the first test.
    const bool ok = fFontInfo.fontFormat == ffTrueType && GetTable_name() && Table(tblHead) &&
                    GetTable_head() && Table(tblHhea) && GetTable_hhea() && Table(tblMaxp) &&
                    GetTable_maxp() && Table(tblLoca) && GetTable_loca() && Table(tblCmap) &&
                    GetTable_cmap() && TableFits(tblHmtx);
    if (!ok)
        return false;
    // kern and post are optional, so their results are ignored: a damaged one costs the font its
    // kerning or its post values, not the load.
    if (Table(tblKern))
        GetTable_kern();
    if (Table(tblPost))
        GetTable_post();
    // Comes last because it looks up characters, widths and an outline, and reads the post values.
    GetFontFamily();
    return true;
}

// ---------------------------------------------------------------------------
// Tables read at load time.
// ---------------------------------------------------------------------------

bool TFontReader::GetTable_name() {
    fFontInfo.faceName.clear();
    fFontInfo.fullFaceName.clear();
    fFontInfo.style.clear();
    fFontInfo.copyright.clear();
    fFontInfo.manufacturer.clear();
    if (!TableFits(tblName))
        return false;
    const TFontTable &t = *Table(tblName);
    if (t.length < 6)
        return false;
    TCursor c(fStream.data(), fStream.size(), t.offset);
    c.Read(fTbl_name.format);
    c.Read(fTbl_name.count);
    c.Read(fTbl_name.stringOffset);
    // String offsets in the records count from this position, not from the start of the table.
    const uint64_t storage = uint64_t(t.offset) + fTbl_name.stringOffset;
    for (uint16_t i = 0; i < fTbl_name.count; ++i) {
        uint16_t platformID = 0, encodingID = 0, languageID = 0, nameID = 0, length = 0, offset = 0;
        c.Read(platformID);
        c.Read(encodingID);
        c.Read(languageID);
        c.Read(nameID);
        c.Read(length);
        c.Read(offset);
        std::string *target = nullptr;
        // Picks the names that are kept. When several records carry the same one, for instance in
        // different languages, the last one read replaces the others.
        switch (nameID) {
        case 0:
            target = &fFontInfo.copyright;
            break;
        case 1:
            target = &fFontInfo.faceName;
            break;
        case 2:
            target = &fFontInfo.style;
            break;
        case 4:
            target = &fFontInfo.fullFaceName;
            break;
        case 8:
            target = &fFontInfo.manufacturer;
            break;
        default:
            break;
        }
        if (!target)
            continue;
        std::string s;
        // A second cursor reads the string, so that c stays at the next record.
        TCursor sc(fStream.data(), fStream.size(), storage + offset);
        if (platformID == 0 || platformID == 3) {
            // UTF-16 big-endian; an unpaired surrogate becomes U+FFFD.
            const uint16_t units = length / 2;
            for (uint16_t k = 0; k < units; ++k) {
                uint16_t u = 0;
                if (!sc.Read(u) || u == 0)
                    break;
                uint32_t cp = u;
                if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
                    // The next unit is tried on a copy of the cursor. If it is no low surrogate it
                    // stays unread and becomes the next character. The pair D83D DE00 gives
                    // 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    TCursor peek = sc;
                    uint16_t lo = 0;
                    if (peek.Read(lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                        cp = 0x10000 + (uint32_t(u - 0xD800) << 10) + (lo - 0xDC00);
                        sc = peek;
                        ++k;
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (u >= 0xD800 && u <= 0xDFFF) {
                    // A low surrogate without a high one before it, or a high one that is the last
                    // unit.
                    cp = 0xFFFD;
                }
                AppendUtf8(s, cp);
            }
        } else {
            // Strings of other platforms are taken byte for byte, without conversion, up to the
            // first zero.
            for (uint16_t k = 0; k < length; ++k) {
                uint8_t b = 0;
                if (!sc.Read(b) || b == 0)
                    break;
                s += static_cast<char>(b);
            }
        }
        *target = std::move(s);
    }
    return true;
}

bool TFontReader::GetTable_head() {
    if (!TableFits(tblHead))
        return false;
    const TFontTable &t = *Table(tblHead);
    if (t.length < 54)
        return false;
    TCursor c(fStream.data(), fStream.size(), t.offset);
    TFontTable_Head &h = fTbl_head;
    // The reads follow the layout of the table, so their order cannot change. Values are stored
    // before the last check; if that fails, LoadFromBytes clears them again.
    c.Read(h.majorVersion);
    c.Read(h.minorVersion);
    c.ReadFixed(h.fontRevision);
    c.Read(h.checkSumAdjust);
    c.Read(h.magicNumber);
    c.Read(h.flags);
    c.Read(h.unitsPerEm);
    c.Read(h.dateCreated);
    c.Read(h.dateModified);
    c.Read(h.xMin);
    c.Read(h.yMin);
    c.Read(h.xMax);
    c.Read(h.yMax);
    c.Read(h.macStyle);
    c.Read(h.lowestRecPPEM);
    c.Read(h.fontDirHint);
    c.Read(h.indexToLocFmt);
    c.Read(h.glyphDataFmt);
    fFontInfo.macStyles = static_cast<TMacStyles>(h.macStyle & 0xFF);
    fFontInfo.dateCreated = FontDateFromSeconds(static_cast<int64_t>(h.dateCreated));
    fFontInfo.dateModified = FontDateFromSeconds(static_cast<int64_t>(h.dateModified));
    // Everything scales by 1 / unitsPerEm; a font without it is unusable.
    return h.magicNumber == 0x5F0F3CF5 && h.unitsPerEm != 0;
}

bool TFontReader::GetTable_hhea() {
    if (!TableFits(tblHhea))
        return false;
    const TFontTable &t = *Table(tblHhea);
    if (t.length < 36)
        return false;
    TCursor c(fStream.data(), fStream.size(), t.offset);
    TFontTable_Hhea &h = fTbl_hhea;
    c.ReadFixed(h.version);
    c.Read(h.ascent);
    c.Read(h.descent);
    c.Read(h.lineGap);
    c.Read(h.advWidthMax);
    c.Read(h.minLSB);
    c.Read(h.minRSB);
    c.Read(h.xMaxExtent);
    c.Read(h.caretSlopeRise);
    c.Read(h.caretSlopeRun);
    c.Read(h.caretOffset);
    // Read to move the cursor on: numLongHorMets, which GetGlyphHorzMetrics depends on, comes
    // after it.
    c.Read(h.reserved);
    c.Read(h.metricDataFmt);
    c.Read(h.numLongHorMets);
    return true;
}

bool TFontReader::GetTable_maxp() {
    if (!TableFits(tblMaxp))
        return false;
    const TFontTable &t = *Table(tblMaxp);
    if (t.length < 6)
        return false;
    TCursor c(fStream.data(), fStream.size(), t.offset);
    c.ReadFixed(fTbl_maxp.version);
    c.Read(fTbl_maxp.numGlyphs);
    // Tables below version 1.0 end after the glyph count, without the two maxima read next.
    if (fTbl_maxp.version < 1.0f)
        return false;
    c.Read(fTbl_maxp.maxPoints);
    c.Read(fTbl_maxp.maxContours);
    fFontInfo.glyphCount = fTbl_maxp.numGlyphs;
    return true;
}

bool TFontReader::GetTable_loca() {
    if (!TableFits(tblLoca))
        return false;
    const TFontTable &t = *Table(tblLoca);
    TCursor c(fStream.data(), fStream.size(), t.offset);
    // One entry more than there are glyphs, because a glyph's data ends where the next entry
    // begins. Only one of the two lists is filled, according to the format in head.
    const size_t n = size_t(fTbl_maxp.numGlyphs) + 1;
    if (fTbl_head.indexToLocFmt != 0) {
        fTbl_loca4.assign(n, 0);
        for (size_t i = 0; i < n; ++i)
            c.Read(fTbl_loca4[i]);
    } else {
        fTbl_loca2.assign(n, 0);
        for (size_t i = 0; i < n; ++i)
            c.Read(fTbl_loca2[i]);
    }
    return true;
}

bool TFontReader::GetTable_cmap() {
    if (!TableFits(tblCmap))
        return false;
    const TFontTable &t = *Table(tblCmap);
    const uint64_t size = fStream.size();
    TCursor c(fStream.data(), size, t.offset);
    c.Read(fTbl_cmap.version);
    c.Read(fTbl_cmap.numTables);
    // The records are read first and the subtables afterwards, each through its own cursor at its
    // offset from the start of the table.
    std::vector<TCmapTblRec> recs(fTbl_cmap.numTables);
    for (TCmapTblRec &r : recs) {
        c.Read(r.platformID);
        c.Read(r.encodingID);
        c.Read(r.offset);
    }
    for (const TCmapTblRec &r : recs) {
        if (r.platformID != 0 && r.platformID != 3)
            continue;
        TCursor s(fStream.data(), size, uint64_t(t.offset) + r.offset);
        uint16_t format = 0;
        if (!s.Read(format))
            continue;
        if (format == 0) {
            // The first subtable of each format is kept; later ones of the same format are
            // skipped.
            if (!fFormat0CodeMap.empty())
                continue;
            uint16_t length = 0, language = 0;
            s.Read(length);
            s.Read(language);
            fFormat0CodeMap.assign(256, 0);
            for (uint8_t &g : fFormat0CodeMap)
                s.Read(g);
        } else if (format == 4) {
            if (fFormat4CodeMap.empty()) {
                uint16_t length = 0, language = 0, segCountX2 = 0, searchRange = 0,
                         entrySelector = 0, rangeShift = 0, pad = 0;
                s.Read(length);
                s.Read(language);
                s.Read(segCountX2);
                const size_t segCount = segCountX2 / 2;
                s.Read(searchRange);
                s.Read(entrySelector);
                s.Read(rangeShift);
                // Collected in a local list and moved to the member only when valid, so a refused
                // subtable leaves room for a later one of this format.
                std::vector<TFormat4Rec> map(segCount);
                for (TFormat4Rec &seg : map)
                    s.Read(seg.endCode);
                // The last segment has to end at 0xFFFF, so the search for a segment that ends at
                // or after the character finds one. The reads go on after a failed test to keep
                // the cursor in step.
                bool valid = segCount > 0 && map.back().endCode == 0xFFFF;
                s.Read(pad);
                valid = valid && pad == 0;
                for (TFormat4Rec &seg : map)
                    s.Read(seg.startCode);
                valid = valid && map.back().startCode == 0xFFFF;
                for (TFormat4Rec &seg : map)
                    s.Read(seg.idDelta);
                if (valid) {
                    // Positions are checked on every later read; offsets past
                    // 2 GiB cannot be real and are dropped with the map.
                    valid = s.pos <= uint64_t(INT32_MAX);
                }
                if (valid) {
                    // Remembers where the range offsets begin: GetGlyphIdxFromCodePoint counts
                    // glyph positions from each segment's own entry in this array.
                    fFormat4Offset = static_cast<int32_t>(s.pos);
                    for (TFormat4Rec &seg : map)
                        s.Read(seg.rangeOffset);
                    fFormat4CodeMap = std::move(map);
                }
            }
            // With both a format 4 and a format 12 map there is nothing left to look for.
            if (!fFormat12CodeMap.empty())
                break;
        } else if (format == 12) {
            if (fFormat12CodeMap.empty()) {
                uint16_t reserved = 0;
                uint32_t length = 0, language = 0, nGroups = 0;
                s.Read(reserved);
                s.Read(length);
                s.Read(language);
                s.Read(nGroups);
                // The count comes from the file: allocate only what the data
                // can hold.
                const uint64_t fit = s.Fits(0) ? (s.limit - s.pos) / 12 : 0;
                // A count of 0xFFFFFFFF with 1200 bytes left gives 1200 / 12 = 100 groups instead
                // of a huge allocation.
                fFormat12CodeMap.resize(static_cast<size_t>(std::min<uint64_t>(nGroups, fit)));
                for (TFormat12Group &g : fFormat12CodeMap) {
                    s.Read(g.startCharCode);
                    s.Read(g.endCharCode);
                    s.Read(g.startGlyphCode);
                }
            }
            if (!fFormat4CodeMap.empty())
                break;
        }
    }
    // A format 0 map alone covers just 256 codes and does not make the font usable.
    return !fFormat4CodeMap.empty() || !fFormat12CodeMap.empty();
}

bool TFontReader::GetTable_kern() {
    if (!TableFits(tblKern))
        return false;
    const TFontTable &t = *Table(tblKern);
    TCursor c(fStream.data(), fStream.size(), t.offset);
    uint16_t version = 0, nTables = 0;
    c.Read(version);
    c.Read(nTables);
    if (nTables == 0)
        return true;
    uint16_t subVersion = 0, length = 0, coverage = 0;
    c.Read(subVersion);
    c.Read(length);
    c.Read(coverage);
    // Only the first subtable is looked at, and only with the coverage value 1, horizontal pairs
    // in format 0. Others leave the font without kerning, which is no error.
    if (coverage != 1)
        return true;
    uint16_t nPairs = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
    c.Read(nPairs);
    c.Read(searchRange);
    c.Read(entrySelector);
    c.Read(rangeShift);
    // The number of whole 6-byte pairs that the data can still hold. Fits is asked first so that
    // the subtraction is not made from a position past the limit.
    const uint64_t fit = c.Fits(0) ? (c.limit - c.pos) / 6 : 0;
    fKernTable.resize(static_cast<size_t>(std::min<uint64_t>(nPairs, fit)));
    // The pairs keep the order of the file, and the binary search in GetGlyphKernList relies on
    // their being sorted by left glyph.
    for (TFormat0KernRec &k : fKernTable) {
        c.Read(k.left);
        c.Read(k.right);
        c.Read(k.value);
    }
    return true;
}

bool TFontReader::GetTable_post() {
    if (!TableFits(tblPost))
        return false;
    TCursor c(fStream.data(), fStream.size(), Table(tblPost)->offset);
    c.Read(fTbl_post.majorVersion);
    c.Read(fTbl_post.minorVersion);
    c.ReadFixed(fTbl_post.italicAngle);
    c.Read(fTbl_post.underlinePos);
    c.Read(fTbl_post.underlineWidth);
    c.Read(fTbl_post.isFixedPitch);
    return true;
}

// Guesses the family from the strongest sign to the weakest: the fixed pitch flag of post, then
// equal widths of "i" and "m", then the shape of "T". If one of the three letters has no glyph,
// the family stays unknown.
void TFontReader::GetFontFamily() {
    fFontInfo.family = tfUnknown;
    if (fTbl_post.majorVersion != 0 && fTbl_post.isFixedPitch != 0) {
        fFontInfo.family = tfMonospace;
        return;
    }
    const uint16_t gT = GetGlyphIdxFromCodePoint(0x54);
    const uint16_t gi = GetGlyphIdxFromCodePoint(0x69);
    const uint16_t gm = GetGlyphIdxFromCodePoint(0x6D);
    if (gT == 0 || gi == 0 || gm == 0)
        return;
    if (GetGlyphHorzMetrics(gi).advanceWidth == GetGlyphHorzMetrics(gm).advanceWidth) {
        fFontInfo.family = tfMonospace;
        return;
    }
    const TGlyphInfo t = GetGlyphData(gT);
    // A plain "T" is drawn with 8 corners and serifs add more, so more than 10 points in its first
    // contour count as serif.
    fFontInfo.family = (!t.paths.empty() && t.paths[0].size() > 10) ? tfSerif : tfSansSerif;
}

// ---------------------------------------------------------------------------
// Lookups.
// ---------------------------------------------------------------------------

uint16_t TFontReader::GetGlyphIdxFromCodePoint(uint32_t cp) const {
    uint32_t g = 0;
    // The first map that applies decides alone: format 0 for codes below 256, then format 12, then
    // format 4. A code it does not know gives glyph 0 without asking the next map.
    if (cp < 256 && !fFormat0CodeMap.empty()) {
        g = fFormat0CodeMap[cp];
    } else if (!fFormat12CodeMap.empty()) {
        for (const TFormat12Group &grp : fFormat12CodeMap) {
            // Groups are taken to be in ascending order, so the first one ending at or after the
            // code is the only candidate; a code before its start lies in a gap. With a group from
            // "A" to "Z", "C" gets the start glyph plus 2.
            if (grp.endCharCode < cp)
                continue;
            if (cp >= grp.startCharCode)
                g = (cp - grp.startCharCode + grp.startGlyphCode) & 0xFFFF;
            break;
        }
    } else if (cp < 0xFFFF && !fFormat4CodeMap.empty()) {
        for (size_t i = 0; i < fFormat4CodeMap.size(); ++i) {
            const TFormat4Rec &seg = fFormat4CodeMap[i];
            if (seg.endCode < cp)
                continue;
            if (cp < seg.startCode)
                break;
            if (seg.rangeOffset == 0) {
                // The sum wraps at 16 bits, which lets a delta act as a negative number: 0x41 +
                // 0xFFC2 = 0x10003 gives glyph 3.
                g = (cp + seg.idDelta) & 0xFFFF;
            } else {
                // The segment's own idRangeOffset entry is the base the
                // offset counts from.
                const uint64_t pos = uint64_t(fFormat4Offset) + seg.rangeOffset +
                                     2 * (uint64_t(i) + (cp - seg.startCode));
                // For segment 2, a range offset of 8 and the second character of the segment, the
                // position is the base + 8 + 2 x (2 + 1) = base + 14. The cursor checks it against
                // the font's bytes.
                TCursor c(fStream.data(), fStream.size(), pos);
                uint16_t v = 0;
                c.Read(v);
                // A stored 0 means no glyph, so the delta must not be added to it.
                if (v != 0)
                    g = (uint32_t(v) + seg.idDelta) & 0xFFFF;
            }
            break;
        }
    }
    // Whatever map produced it, an index past the glyph count names no glyph
    // (and would index past the location table).
    return g < fTbl_maxp.numGlyphs ? static_cast<uint16_t>(g) : 0;
}

TFontTable_Hmtx TFontReader::GetGlyphHorzMetrics(uint16_t g) const {
    TFontTable_Hmtx m;
    const TFontTable *t = Table(tblHmtx);
    const uint16_t n = fTbl_hhea.numLongHorMets;
    if (!t || n == 0)
        return m;
    // Reads stay inside the hmtx table.
    const uint64_t limit = uint64_t(t->offset) + t->length;
    // The first n glyphs have 4 bytes each, advance and bearing. Later glyphs share the advance of
    // entry n - 1 and have just a 2-byte bearing after the full entries. With n = 3, glyph 5 takes
    // its advance at offset 8 and its bearing at 12 + 4 = 16.
    if (g < n) {
        TCursor c(fStream.data(), limit, t->offset + 4 * uint64_t(g));
        c.Read(m.advanceWidth);
        c.Read(m.leftSideBearing);
    } else {
        TCursor c(fStream.data(), limit, t->offset + 4 * uint64_t(n - 1));
        c.Read(m.advanceWidth);
        TCursor l(fStream.data(), limit, t->offset + 4 * uint64_t(n) + 2 * uint64_t(g - n));
        l.Read(m.leftSideBearing);
    }
    return m;
}

TArrayOfTKern TFontReader::GetGlyphKernList(uint16_t g) const {
    TArrayOfTKern result;
    const auto it =
        std::lower_bound(fKernTable.begin(), fKernTable.end(), g,
                         [](const TFormat0KernRec &k, uint16_t left) { return k.left < left; });
    // Starts at the first pair with this left glyph and stops at the first with another, so a
    // glyph without kerning gives an empty list.
    for (auto k = it; k != fKernTable.end() && k->left == g; ++k)
        result.push_back({k->right, k->value});
    return result;
}

TFontInfo TFontReader::GetFontInfo() const {
    if (!IsValidFontFormat())
        return {};
    TFontInfo info = fFontInfo;
    // The measures of head and hhea are filled into the returned copy at each call; fFontInfo
    // itself keeps only what was gathered at load time.
    if (info.unitsPerEm <= 0) {
        info.unitsPerEm = fTbl_head.unitsPerEm;
        info.xMin = fTbl_head.xMin;
        info.xMax = fTbl_head.xMax;
        info.yMin = fTbl_head.yMin;
        info.yMax = fTbl_head.yMax;
        info.ascent = fTbl_hhea.ascent;
        // The descent is returned as a positive distance, so -200 becomes 200. Widening it first
        // lets even -32768 change its sign.
        info.descent = std::abs(int32_t(fTbl_hhea.descent));
        info.lineGap = fTbl_hhea.lineGap;
        info.advWidthMax = fTbl_hhea.advWidthMax;
        info.minLSB = fTbl_hhea.minLSB;
        info.minRSB = fTbl_hhea.minRSB;
        info.xMaxExtent = fTbl_hhea.xMaxExtent;
    }
    return info;
}

} // namespace vexa
