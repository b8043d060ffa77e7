// Builds small TrueType files in memory so tests can state exact glyph data,
// character maps and metrics, and damage any table on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontbuild {

using Bytes = std::vector<uint8_t>;

// Appends big-endian integers to a byte vector and builds a whole font file from that.
// SimpleGlyph() and CompositeGlyph() encode outlines, which go into a TestFont beside the metrics,
// character maps and kerning that refer to them by position in `glyphs`. Build() settles the list
// of tags, takes each table's bytes from `replace` or from Table(), and lays them out behind a
// directory. Table() works from the current fields on each call and checks nothing, so counts,
// bounds and glyph indexes that disagree are written as they stand. StandardFont() and
// InstallableFont() return filled TestFonts that can still be altered before Build().
struct Writer {
    Bytes b;
    void U8(uint32_t v) { b.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    // Narrows to 16 bits of two's complement, so -80 is written as FF B0. Values outside the
    // int16_t range lose their upper bits without any error.
    void S16(int32_t v) { U16(uint32_t(uint16_t(int16_t(v)))); }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void U64(uint64_t v) {
        U32(uint32_t(v >> 32));
        U32(uint32_t(v));
    }
    void Append(const Bytes &x) { b.insert(b.end(), x.begin(), x.end()); }
    // Counts from the start of this Writer, so it aligns file offsets only in a Writer that holds
    // the file from byte 0. Six bytes grow to eight; eight stay eight.
    void Pad4() {
        while (b.size() % 4)
            b.push_back(0);
    }
};

struct Pt {
    int x, y;
    bool on = true;
};
using Contour = std::vector<Pt>;

/// A simple glyph, coordinates written in the most compact TrueType forms
/// (byte deltas with sign bits, "same as before", repeated flags) so the
/// decoder's every branch is used.
inline Bytes SimpleGlyph(const std::vector<Contour> &contours, int xMin = 0, int yMin = 0,
                         int xMax = 0, int yMax = 0) {
    Writer w;
    w.S16(int(contours.size()));
    // The bounds are written as passed, not worked out from the points, so a caller that changes
    // an outline has to change them too.
    w.S16(xMin);
    w.S16(yMin);
    w.S16(xMax);
    w.S16(yMax);
    int count = 0;
    for (const Contour &c : contours) {
        count += int(c.size());
        // The format stores the index of each contour's last point, counted over the whole glyph:
        // contours of 4 and 3 points give 3 and 6.
        w.U16(uint32_t(count - 1));
    }
    w.U16(0); // no instructions
    std::vector<uint8_t> flags;
    Writer xs, ys;
    // The pen is not reset between contours: the first point of a contour is a delta from the last
    // point of the one before.
    int px = 0, py = 0;
    for (const Contour &c : contours) {
        for (const Pt &p : c) {
            uint8_t f = p.on ? 1 : 0;
            const int dx = p.x - px, dy = p.y - py;
            // Bit 0x10 has two meanings. Without 0x02 it says x is unchanged and no bytes follow;
            // with 0x02 it is the sign of a one-byte delta. So 100 gives flags 0x12 and byte 100,
            // -250 gives 0x02 and byte 250, and 300 sets neither bit and writes 01 2C.
            if (dx == 0) {
                f |= 0x10;
            } else if (dx > -256 && dx < 256) {
                f |= 0x02;
                if (dx > 0)
                    f |= 0x10;
                xs.U8(uint32_t(dx > 0 ? dx : -dx));
            } else {
                xs.S16(dx);
            }
            // The same scheme for y, with 0x04 for a one-byte delta and 0x20 for "unchanged" or
            // "positive".
            if (dy == 0) {
                f |= 0x20;
            } else if (dy > -256 && dy < 256) {
                f |= 0x04;
                if (dy > 0)
                    f |= 0x20;
                ys.U8(uint32_t(dy > 0 ? dy : -dy));
            } else {
                ys.S16(dy);
            }
            flags.push_back(f);
            px = p.x;
            py = p.y;
        }
    }
    for (size_t i = 0; i < flags.size();) {
        size_t run = 1;
        // The repeat count is a single byte holding run - 1, so a run stops at 256 flags.
        while (i + run < flags.size() && flags[i + run] == flags[i] && run < 256)
            ++run;
        // Two equal flags take two bytes either way, so only three or more are packed: three flags
        // 0x01 become 09 02.
        if (run > 2) {
            w.U8(flags[i] | 0x08);
            w.U8(uint32_t(run - 1));
        } else {
            for (size_t k = 0; k < run; ++k)
                w.U8(flags[i]);
        }
        i += run;
    }
    // All x deltas come before all y deltas, which is why they were gathered in separate writers.
    w.Append(xs.b);
    w.Append(ys.b);
    return w.b;
}

// `scale` wins over `xscale` and `yscale` when both are set. With `xyValues` false, dx and dy are
// still written, but the format reads them as point numbers to match instead of an offset.
struct Component {
    uint16_t glyph = 0;
    int dx = 0, dy = 0;
    bool xyValues = true;          ///< flag bit 1
    double scale = 0;              ///< bit 3 when nonzero
    double xscale = 0, yscale = 0; ///< bit 6 when either is nonzero (and scale is 0)
};

inline Bytes CompositeGlyph(const std::vector<Component> &comps, int xMin = 0, int yMin = 0,
                            int xMax = 0, int yMax = 0) {
    Writer w;
    // A negative contour count is what marks a glyph as composite.
    w.S16(-1);
    w.S16(xMin);
    w.S16(yMin);
    w.S16(xMax);
    w.S16(yMax);
    for (size_t i = 0; i < comps.size(); ++i) {
        const Component &c = comps[i];
        uint16_t flags = 0x01; // word arguments
        if (c.xyValues)
            flags |= 0x02;
        if (c.scale != 0)
            flags |= 0x08;
        else if (c.xscale != 0 || c.yscale != 0)
            flags |= 0x40;
        // "More components follow" is set on all but the last entry; a reader uses it to find the
        // end, as no count is stored.
        if (i + 1 < comps.size())
            flags |= 0x20;
        w.U16(flags);
        w.U16(c.glyph);
        w.S16(c.dx);
        w.S16(c.dy);
        // Fixed point with 14 fraction bits, cut toward zero: 0.5 becomes 8192. The range runs
        // from -2 to just under 2.
        auto f2 = [&](double v) { w.S16(int(v * 16384)); };
        // These conditions must match the ones that chose the flags above, or a reader would
        // expect a different number of bytes here.
        if (c.scale != 0) {
            f2(c.scale);
        } else if (c.xscale != 0 || c.yscale != 0) {
            f2(c.xscale);
            f2(c.yscale);
        }
    }
    return w.b;
}

// Its position in TestFont::glyphs is its glyph index. Advance and side bearing go into hmtx as
// given, with no link to the outline in `data`.
struct Glyph {
    Bytes data; ///< empty = no outline
    uint16_t advance = 500;
    int16_t lsb = 0;
};

/// A format 4 segment; glyphIds empty = mapped by idDelta alone.
struct Seg4 {
    // Both ends are included, so a non-empty `glyphIds` needs end - start + 1 entries.
    uint16_t start, end;
    // Added modulo 65536 to the character code, or, when `glyphIds` is used, to each nonzero
    // entry; an entry of 0 stays "missing".
    int16_t idDelta = 0;
    std::vector<uint16_t> glyphIds;
};

// Both ends are included, and glyphs run on from `startGlyph`: {'A', 'Z', 2} maps 'C' to 4.
struct Group12 {
    uint32_t start, end, startGlyph;
};

// Holds glyph indexes, not characters. Pairs are written in list order, and the format wants them
// sorted by left, then right.
struct KernPair {
    uint16_t left, right;
    int16_t value;
};

struct NameRec {
    uint16_t platform, nameId;
    std::string text; ///< UTF-8 for platform 1, ASCII widened to UTF-16 for 0 and 3
};

/// Every table of a minimal font; tests change fields before Build().
struct TestFont {
    uint16_t unitsPerEm = 1000;
    uint32_t magic = 0x5F0F3CF5;
    uint16_t macStyle = 0;
    uint64_t created = 0, modified = 0;
    int16_t xMin = 0, yMin = -200, xMax = 1000, yMax = 800;
    bool longLoca = false;
    int16_t ascent = 800, descent = -200, lineGap = 90;
    int numLongHorMets = -1; ///< -1 = one per glyph
    uint32_t maxpVersion = 0x00010000;
    std::vector<Glyph> glyphs{Glyph{}}; ///< glyph 0 = .notdef
    std::vector<Seg4> cmap4;            ///< empty = no format 4 subtable
    std::vector<Group12> cmap12;        ///< empty = no format 12 subtable
    std::vector<uint8_t> cmap0;         ///< empty = no format 0 subtable
    std::vector<KernPair> kern;
    uint16_t kernCoverage = 1;
    bool post = true;
    uint32_t isFixedPitch = 0;
    std::vector<NameRec> names{{3, 1, "Test Sans"}, {3, 2, "Regular"}, {3, 4, "Test Sans"}};
    std::vector<std::string> omit;        ///< tags left out
    std::map<std::string, Bytes> replace; ///< tags written as given

    Bytes Table(const std::string &tag) const;
    Bytes Build() const;
};

// Returns the unpadded bytes of one table, and an empty vector for a tag it has no branch for. It
// ignores `replace` and `omit`, which Build() applies.
inline Bytes TestFont::Table(const std::string &tag) const {
    Writer w;
    if (tag == "head") {
        w.U16(1);
        w.U16(0);
        w.U32(0x00010000);
        w.U32(0);
        w.U32(magic);
        w.U16(0);
        w.U16(unitsPerEm);
        w.U64(created);
        w.U64(modified);
        w.S16(xMin);
        w.S16(yMin);
        w.S16(xMax);
        w.S16(yMax);
        w.U16(macStyle);
        w.U16(8);
        w.S16(2);
        // Tells the reader the width of the loca entries, so it has to follow the same `longLoca`
        // that the loca branch uses.
        w.S16(longLoca ? 1 : 0);
        w.S16(0);
    } else if (tag == "hhea") {
        w.U32(0x00010000);
        w.S16(ascent);
        w.S16(descent);
        w.S16(lineGap);
        w.U16(2000);
        w.S16(0);
        w.S16(0);
        w.S16(1000);
        w.S16(1);
        w.S16(0);
        w.S16(0);
        w.U64(0);
        w.S16(0);
        // Written even when it exceeds the number of glyphs, while hmtx still holds entries for
        // the existing glyphs only.
        w.U16(uint32_t(numLongHorMets < 0 ? glyphs.size() : size_t(numLongHorMets)));
    } else if (tag == "maxp") {
        w.U32(maxpVersion);
        w.U16(uint32_t(glyphs.size()));
        if (maxpVersion >= 0x00010000) {
            w.U16(100);
            w.U16(10);
            for (int i = 0; i < 10; ++i)
                w.U16(0);
        }
    } else if (tag == "hmtx") {
        // Glyphs from index n on write just their side bearing; a reader gives them the last
        // advance stored. Nine glyphs with n = 3 take 3 * 4 + 6 * 2 = 24 bytes.
        const size_t n = numLongHorMets < 0 ? glyphs.size() : size_t(numLongHorMets);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            if (i < n)
                w.U16(glyphs[i].advance);
            w.S16(glyphs[i].lsb);
        }
    } else if (tag == "glyf" || tag == "loca") {
        // Both tables are built in the same pass whichever is asked for, so the offsets in loca
        // fit the padded data in glyf.
        Writer glyf, loca;
        for (const Glyph &g : glyphs) {
            if (longLoca)
                loca.U32(uint32_t(glyf.b.size()));
            else
                loca.U16(uint32_t(glyf.b.size() / 2));
            glyf.Append(g.data);
            // Short loca entries store half the offset, so each glyph must start on an even byte.
            if (glyf.b.size() % 2)
                glyf.U8(0);
        }
        // One entry more than there are glyphs: a glyph's length is the next offset minus its own,
        // and equal offsets mean no outline.
        if (longLoca)
            loca.U32(uint32_t(glyf.b.size()));
        else
            loca.U16(uint32_t(glyf.b.size() / 2));
        return tag == "glyf" ? glyf.b : loca.b;
    } else if (tag == "cmap") {
        std::vector<Bytes> subs;
        if (!cmap0.empty()) {
            Writer s;
            s.U16(0);
            s.U16(262);
            s.U16(0);
            // A shorter `cmap0` is filled up with glyph 0, and entries past 256 are dropped, so
            // the length of 262 (6 + 256) holds.
            for (int i = 0; i < 256; ++i)
                s.U8(i < int(cmap0.size()) ? cmap0[size_t(i)] : 0);
            subs.push_back(s.b);
        }
        if (!cmap4.empty()) {
            std::vector<Seg4> segs = cmap4;
            // The format requires a last segment ending at 0xFFFF. Its delta of 1 wraps 0xFFFF
            // round to glyph 0. The test's own segments must already be in ascending order.
            segs.push_back({0xFFFF, 0xFFFF, 1, {}});
            const size_t n = segs.size();
            Writer s;
            s.U16(4);
            s.U16(0); // length, not read
            s.U16(0);
            s.U16(uint32_t(n * 2));
            s.U16(0);
            s.U16(0);
            s.U16(0);
            for (const Seg4 &g : segs)
                s.U16(g.end);
            s.U16(0);
            for (const Seg4 &g : segs)
                s.U16(g.start);
            for (const Seg4 &g : segs)
                s.S16(g.idDelta);
            size_t arrayPos = 0;
            std::vector<uint16_t> glyphIdArray;
            for (size_t i = 0; i < n; ++i) {
                if (segs[i].glyphIds.empty()) {
                    s.U16(0);
                } else {
                    // The offset counts from this entry's own position: over the n - i entries
                    // left in this array, then over the glyph ids already placed. In
                    // StandardFont() the CJK segment is number 8 of 10, giving 2 * (10 - 8) + 0 =
                    // 4.
                    s.U16(uint32_t(2 * (n - i) + 2 * arrayPos));
                    arrayPos += segs[i].glyphIds.size();
                    glyphIdArray.insert(glyphIdArray.end(), segs[i].glyphIds.begin(),
                                        segs[i].glyphIds.end());
                }
            }
            for (uint16_t id : glyphIdArray)
                s.U16(id);
            subs.push_back(s.b);
        }
        if (!cmap12.empty()) {
            Writer s;
            s.U16(12);
            s.U16(0);
            s.U32(uint32_t(16 + 12 * cmap12.size()));
            s.U32(0);
            s.U32(uint32_t(cmap12.size()));
            for (const Group12 &g : cmap12) {
                s.U32(g.start);
                s.U32(g.end);
                s.U32(g.startGlyph);
            }
            subs.push_back(s.b);
        }
        w.U16(0);
        w.U16(uint32_t(subs.size()));
        uint32_t off = uint32_t(4 + 8 * subs.size());
        for (size_t i = 0; i < subs.size(); ++i) {
            w.U16(3);
            // Byte 1 of a subtable is the low byte of its format number. Format 12 is listed as
            // full Unicode (10), the others as the basic plane (1).
            w.U16(subs[i][1] == 12 ? 10 : 1);
            w.U32(off);
            off += uint32_t(subs[i].size());
        }
        for (const Bytes &s : subs)
            w.Append(s);
    } else if (tag == "kern") {
        w.U16(0);
        w.U16(1);
        w.U16(0);
        w.U16(uint32_t(14 + 6 * kern.size()));
        w.U16(kernCoverage);
        w.U16(uint32_t(kern.size()));
        w.U16(0);
        w.U16(0);
        w.U16(0);
        for (const KernPair &k : kern) {
            w.U16(k.left);
            w.U16(k.right);
            w.S16(k.value);
        }
    } else if (tag == "post") {
        // Version 3 carries no glyph names, which makes the table 32 bytes long; the truncation
        // test relies on that size.
        w.U32(0x00030000);
        w.U32(0);
        w.S16(-100);
        w.S16(50);
        w.U32(isFixedPitch);
        for (int i = 0; i < 4; ++i)
            w.U32(0);
    } else if (tag == "name") {
        Writer storage;
        w.U16(0);
        w.U16(uint32_t(names.size()));
        w.U16(uint32_t(6 + 12 * names.size()));
        for (const NameRec &r : names) {
            Bytes text;
            if (r.platform == 0 || r.platform == 3) {
                // Each byte gets a zero in front, which is right for ASCII only; a multi-byte
                // UTF-8 character would become several units.
                for (char ch : r.text) {
                    text.push_back(0);
                    text.push_back(uint8_t(ch));
                }
            } else {
                text.assign(r.text.begin(), r.text.end());
            }
            w.U16(r.platform);
            w.U16(r.platform == 3 ? 1 : 0);
            w.U16(r.platform == 3 ? 0x409 : 0);
            w.U16(r.nameId);
            w.U16(uint32_t(text.size()));
            // Counted from the start of the string storage, so it must be read before this text is
            // appended.
            w.U16(uint32_t(storage.b.size()));
            storage.Append(text);
        }
        w.Append(storage.b);
    }
    return w.b;
}

inline Bytes TestFont::Build() const {
    std::vector<std::string> tags = {"cmap", "glyf", "head", "hhea", "hmtx",
                                     "loca", "maxp", "name", "post"};
    if (!kern.empty())
        tags.push_back("kern");
    // The erase needs a tag that is found, which holds because `omit` has not been applied yet. A
    // "post" entry in `replace` puts the tag back in the next step.
    if (!post)
        tags.erase(std::find(tags.begin(), tags.end(), "post"));
    for (const auto &[tag, data] : replace)
        if (std::find(tags.begin(), tags.end(), tag) == tags.end())
            tags.push_back(tag);
    // Applied last, so a tag in both `replace` and `omit` is left out. Tags that are not in the
    // list are passed over.
    for (const std::string &o : omit) {
        auto it = std::find(tags.begin(), tags.end(), o);
        if (it != tags.end())
            tags.erase(it);
    }
    // The directory has to be in ascending tag order. Table data follows the same order, which
    // puts "post" at the end of a standard font.
    std::sort(tags.begin(), tags.end());
    std::vector<Bytes> data;
    for (const std::string &t : tags) {
        auto r = replace.find(t);
        data.push_back(r != replace.end() ? r->second : Table(t));
    }
    Writer w;
    w.U32(0x00010000);
    w.U16(uint32_t(tags.size()));
    w.U16(0);
    w.U16(0);
    w.U16(0);
    // 12 header bytes and 16 for each entry, always a multiple of 4, so the first table starts
    // aligned.
    uint32_t off = uint32_t(12 + 16 * tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        const std::string &t = tags[i];
        // Exactly four bytes are written, so tags in `replace` need four characters.
        w.U8(uint8_t(t[0]));
        w.U8(uint8_t(t[1]));
        w.U8(uint8_t(t[2]));
        w.U8(uint8_t(t[3]));
        w.U32(0);
        w.U32(off);
        w.U32(uint32_t(data[i].size()));
        // The directory keeps the true length while the offset moves on by the padded one, in step
        // with Pad4() below: the 54 bytes of head take up 56.
        off += uint32_t((data[i].size() + 3) / 4 * 4);
    }
    for (const Bytes &d : data) {
        w.Append(d);
        w.Pad4();
    }
    return w.b;
}

/// Glyph indexes of StandardFont().
enum StdGlyph : uint16_t { gNotdef, gSpace, gA, gV, gQuad, gComposite, gT, gI, gM, gCount };

/// A small sans-serif font: a box for missing characters, an empty space,
/// triangles "A" and "V", a quadratic arch "o", a composite "a" (the "A"
/// halved and moved right by 100), an 8-point "T", and "i"/"m" boxes of
/// different widths. Kerning: A-V -80, A-o 10, V-A -60. The CJK code points
/// U+4E00..U+4E02 map through a glyph array with idDelta 1 to 3, 0, 4.
inline TestFont StandardFont() {
    TestFont f;
    auto box = [](int x0, int y0, int x1, int y1) {
        return SimpleGlyph({{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}}, x0, y0, x1, y1);
    };
    f.glyphs.assign(gCount, Glyph{});
    f.glyphs[gNotdef] = {box(50, 0, 450, 700), 500, 50};
    f.glyphs[gSpace] = {{}, 250, 0};
    f.glyphs[gA] = {SimpleGlyph({{{0, 0}, {500, 0}, {250, 700}}}, 0, 0, 500, 700), 600, 0};
    f.glyphs[gV] = {SimpleGlyph({{{0, 700}, {500, 700}, {250, 0}}}, 0, 0, 500, 700), 600, 0};
    // The control point is at height 200, but the curve only reaches half of that, hence a yMax of
    // 100.
    f.glyphs[gQuad] = {SimpleGlyph({{{0, 0}, {100, 200, false}, {200, 0}}}, 0, 0, 200, 100), 300,
                       0};
    Component c;
    c.glyph = gA;
    c.dx = 100;
    c.scale = 0.5;
    // Bounds of the placed "A": x 0..500 halves to 0..250 and moves to 100..350, y 0..700 halves
    // to 0..350.
    f.glyphs[gComposite] = {CompositeGlyph({c}, 100, 0, 350, 350), 400, 100};
    f.glyphs[gT] = {SimpleGlyph({{{0, 700},
                                  {500, 700},
                                  {500, 600},
                                  {300, 600},
                                  {300, 0},
                                  {200, 0},
                                  {200, 600},
                                  {0, 600}}},
                                0, 0, 500, 700),
                    500, 0};
    f.glyphs[gI] = {box(50, 0, 150, 500), 200, 50};
    f.glyphs[gM] = {box(50, 0, 750, 500), 800, 50};
    // The delta is the glyph minus the code: 'A' (65) to glyph 2 gives -63.
    auto map1 = [](uint16_t cp, uint16_t g) { return Seg4{cp, cp, int16_t(int(g) - int(cp)), {}}; };
    // Kept in ascending code order, as the format's search needs; a segment added by a test has to
    // go in at its sorted place.
    f.cmap4 = {map1(' ', gSpace), map1('A', gA),         map1('T', gT),
               map1('V', gV),     map1('a', gComposite), map1('i', gI),
               map1('m', gM),     map1('o', gQuad),      Seg4{0x4E00, 0x4E02, 1, {2, 0, 3}}};
    f.kern = {{gA, gV, -80}, {gA, gQuad, 10}, {gV, gA, -60}};
    return f;
}

/// StandardFont() under the family `family`, in the forms HarfBuzz and
/// fontconfig read (the short maxp table, a format 12 character map of its
/// Latin letters), for tests that install it.
inline TestFont InstallableFont(const std::string &family) {
    TestFont f = StandardFont();
    f.names = {{3, 1, family}, {3, 2, "Regular"}, {3, 4, family}};
    // Below 0x00010000, so Table() ends maxp after the glyph count, at 6 bytes.
    f.maxpVersion = 0x00005000;
    // An empty list drops the format 4 subtable, which leaves format 12 as the only map and the
    // CJK code points unmapped.
    f.cmap4.clear();
    f.cmap12 = {{' ', ' ', gSpace},     {'A', 'A', gA}, {'T', 'T', gT}, {'V', 'V', gV},
                {'a', 'a', gComposite}, {'i', 'i', gI}, {'m', 'm', gM}, {'o', 'o', gQuad}};
    return f;
}

} // namespace fontbuild
