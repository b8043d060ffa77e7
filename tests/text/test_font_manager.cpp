// The font manager over fixture families served by a fake font-file seam,
// plus the installed fonts through fontconfig.
#include "text/vexa_text.h"

#include "font_builder.h"

#include <gtest/gtest.h>

#include <map>

using namespace vexa;
using namespace fontbuild;
using rastrel::FontFace;

namespace {

/// Families and files in memory.
class FakeFontFiles : public rastrel::FontFiles {
public:
    // Faces by family name, in the order they were added. Two names may hold the same faces, which
    // is how a test sets up an alias.
    std::map<std::string, std::vector<FontFace>> families;
    // File contents by path. Tests overwrite an entry to damage a face that families still lists.
    std::map<std::string, Bytes> files;

    // Matches the name exactly and returns a copy; an unknown family gives an empty list, not an
    // error.
    std::vector<FontFace> FindFamily(const std::string &family) const override {
        const auto it = families.find(family);
        return it == families.end() ? std::vector<FontFace>{} : it->second;
    }
    // An unknown path returns false and leaves the caller's buffer as it was.
    bool ReadFile(const std::string &path, std::vector<uint8_t> &bytes) const override {
        const auto it = files.find(path);
        if (it == files.end())
            return false;
        bytes = it->second;
        return true;
    }

    /// A face named "<family> <style>" with the given head macStyle.
    void AddFace(const std::string &family, int styleBits, TFontFamily cls = tfSansSerif) {
        // Indexed by the style bits, 1 for bold and 2 for italic, so styleBits must lie in 0..3.
        static const char *const kStyles[] = {"Regular", "Bold", "Italic", "Bold Italic"};
        TestFont f = StandardFont();
        f.macStyle = uint16_t(styleBits);
        // A regular face is named by its family alone, so "Test Sans" is a full face name while
        // its bold is "Test Sans Bold". Expectations below compare against these strings.
        const std::string full = styleBits ? family + " " + kStyles[styleBits] : family;
        f.names = {{3, 1, family}, {3, 2, kStyles[styleBits]}, {3, 4, full}};
        // The class is expressed in the font data and not in the face record: serif by another "T"
        // outline, monospace by the fixed-pitch field. The default keeps the plain "T" of the
        // standard font.
        if (cls == tfSerif)
            f.glyphs[gT].data = SerifT();
        if (cls == tfMonospace)
            f.isFixedPitch = 1;
        // The path comes from the full name, so adding the same family and style to another
        // instance yields the same path, which one test relies on.
        const std::string path = "/fonts/" + full + ".ttf";
        files[path] = f.Build();
        FontFace face;
        face.path = path;
        face.family = family;
        face.style = kStyles[styleBits];
        face.weight = styleBits & 1 ? 700 : 400;
        face.italic = (styleBits & 2) != 0;
        // Appending keeps the order of calls, so a family added in full lists regular, bold,
        // italic and bold italic.
        families[family].push_back(face);
    }
    void AddFamily(const std::string &family, TFontFamily cls = tfSansSerif) {
        for (int s = 0; s < 4; ++s)
            AddFace(family, s, cls);
    }

    // A "T" of 12 points where the plain one has 8: the bar ends slope down to y 550 and the foot
    // widens from 200..300 to 150..350. The bounding box is left at zero.
    static Bytes SerifT() {
        return SimpleGlyph({{{0, 700},
                             {500, 700},
                             {500, 550},
                             {480, 600},
                             {300, 600},
                             {300, 30},
                             {350, 0},
                             {150, 0},
                             {200, 30},
                             {200, 600},
                             {20, 600},
                             {0, 550}}});
    }
};

// Builds a font request. Leaving out the family class gives tfUnknown, and an empty face name
// expresses no wish for a particular face.
TFontInfo Request(const std::string &faceName, int styles, TFontFamily family = tfUnknown,
                  std::vector<std::string> names = {}) {
    TFontInfo q;
    q.faceName = faceName;
    q.macStyles = TMacStyles(styles);
    q.family = family;
    q.familyNames = std::move(names);
    return q;
}

} // namespace

// Loads one family, then asks for it again by its own name and by an alias. Both repeats must
// report a duplicate yet still hand back the readers already listed.
TEST(FontManager, LoadsAFamilyOnceWithAllFourStyles) {
    FakeFontFiles files;
    files.AddFamily("Test Sans");
    // Copies the face records, paths included, so the alias leads to the same four files.
    files.families["Alias Sans"] = files.families["Test Sans"]; // as a metric alias would
    TFontManager m(files);
    EXPECT_EQ(m.MaxFonts(), 32);

    TFontReaderFamily fam;
    ASSERT_EQ(m.LoadFontReaderFamily("Test Sans", fam), lfrSuccess);
    EXPECT_EQ(m.Count(), 4);
    // Ordered by style bits, so the loop index is also the macStyles value expected of each
    // member.
    TFontReader *members[] = {fam.regularFR, fam.boldFR, fam.italicFR, fam.boldItalicFR};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        ASSERT_NE(members[s], nullptr);
        EXPECT_EQ(members[s]->GetFontInfo().macStyles, s);
        EXPECT_EQ(members[s]->FontManager(), &m);
    }

    for (const char *again : {"Test Sans", "Alias Sans"}) {
        SCOPED_TRACE(again);
        TFontReaderFamily dup;
        EXPECT_EQ(m.LoadFontReaderFamily(again, dup), lfrDuplicate);
        EXPECT_EQ(m.Count(), 4);
        // Comparing pointers shows that the existing readers are returned, not equal copies.
        EXPECT_EQ(dup.regularFR, fam.regularFR);
        EXPECT_EQ(dup.boldFR, fam.boldFR);
        EXPECT_EQ(dup.italicFR, fam.italicFR);
        EXPECT_EQ(dup.boldItalicFR, fam.boldItalicFR);
    }
}

// A family needs a loadable regular face. All cases share one manager, so the count after the loop
// also shows that the failed loads left no reader behind.
TEST(FontManager, FamiliesThatCannotLoad) {
    FakeFontFiles files;
    files.AddFace("Bold Only", 1);
    files.AddFace("Broken", 0);
    // Keeps the face record but swaps its file for 64 equal bytes, so the family is found and the
    // failure comes from loading the font.
    files.files["/fonts/Broken.ttf"] = Bytes(64, 0x42);
    files.AddFace("Regular Only", 0);
    TFontManager m(files);
    struct Case {
        std::string name;
        TLoadFontResult expected;
    };
    const Case cases[] = {
        {"", lfrInvalid},
        {"Not Installed", lfrInvalid},
        {std::string(33, 'x'), lfrInvalid}, // longer than 32 characters
        {"Bold Only", lfrInvalid},          // no regular face
        {"Broken", lfrInvalid},             // the regular face is not a font
        {"Regular Only", lfrSuccess},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFontReaderFamily fam;
        EXPECT_EQ(m.LoadFontReaderFamily(c.name, fam), c.expected);
        if (c.expected == lfrInvalid) {
            // A failed load must not hand out a regular reader.
            EXPECT_EQ(fam.regularFR, nullptr);
        }
    }
    EXPECT_EQ(m.Count(), 1);
    TFontReaderFamily fam;
    EXPECT_EQ(m.LoadFontReaderFamily("Regular Only", fam), lfrDuplicate);
    // Missing styles stay null even when the result is a success or a duplicate, so callers have
    // to test each member.
    EXPECT_EQ(fam.boldFR, nullptr); // the family has none
}

// The list is filled so that position alone would give wrong answers: a bold face comes first and
// the serif family last.
TEST(FontManager, BestMatchPrefersRequestedStyleThenFamilyThenNames) {
    FakeFontFiles files;
    files.AddFamily("Test Sans");
    files.AddFace("Old Serif", 0, tfSerif);
    TFontManager m(files);
    // With no readers listed there is nothing to fall back on, and the result is null.
    EXPECT_EQ(m.GetBestMatchFont(Request("", 0)), nullptr);
    // Bold first in the list: a plain request must still get the regular face.
    TFontReader *listed = nullptr;
    {
        // A separate file set holds just the bold face. It builds the same path as the bold face
        // in files, which lets the manager recognise it later.
        FakeFontFiles only;
        only.AddFace("Test Sans", 1);
        auto bold = std::make_unique<TFontReader>();
        bold->Load(only.families["Test Sans"][0], only);
        ASSERT_EQ(m.AddFontReader(std::move(bold), listed), lfrSuccess);
    }
    ASSERT_EQ(m.LoadFontReaderFamily("Test Sans"), lfrSuccess);
    ASSERT_EQ(m.LoadFontReaderFamily("Old Serif"), lfrSuccess);
    // The pre-listed bold face is the same face: the family reuses it.
    EXPECT_EQ(m.Count(), 5);

    struct Case {
        const char *name;
        TFontInfo request;
        std::string fullName;
    };
    const Case cases[] = {
        {"plain request, no names", Request("", 0), "Test Sans"},
        {"bold", Request("Test Sans", 1), "Test Sans Bold"},
        {"italic", Request("Test Sans", 2), "Test Sans Italic"},
        {"bold italic", Request("Test Sans", 3), "Test Sans Bold Italic"},
        {"family class decides between faces", Request("", 0, tfSerif), "Old Serif"},
        {"family names match full face names", Request("", 0, tfUnknown, {"x", "Old Serif"}),
         "Old Serif"},
        {"face name", Request("Old Serif", 0), "Old Serif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TFontReader *r = m.GetBestMatchFont(c.request);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetFontInfo().fullFaceName, c.fullName);
    }
}

// None of the listed faces is bold, so the style cannot decide. The serif class and the face name
// must then outweigh the fact that the other family was listed first.
TEST(FontManager, BoldOfAFamilyWithoutBoldFallsBackToItsRegular) {
    FakeFontFiles files;
    files.AddFace("Old Serif", 0, tfSerif);
    files.AddFace("Test Sans", 0);
    files.AddFace("Test Sans", 2);
    TFontManager m(files);
    ASSERT_EQ(m.LoadFontReaderFamily("Test Sans"), lfrSuccess);
    ASSERT_EQ(m.LoadFontReaderFamily("Old Serif"), lfrSuccess);
    const TFontReader *r = m.GetBestMatchFont(Request("Old Serif", 1, tfSerif));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetFontInfo().fullFaceName, "Old Serif");
}

// Pins the number each mismatch adds; a lower score is the better match. The reader side stays
// fixed as a bold serif face while the request varies.
TEST(FontManager, MatchScoreTerms) {
    TFontInfo r;
    r.family = tfSerif;
    r.faceName = "Face";
    r.fullFaceName = "Face Bold";
    r.macStyles = 1;
    struct Case {
        const char *name;
        TFontInfo q;
        int32_t score;
    };
    // A shared style bit gives a base of 512, none gives 768. To that come 16 for a class two
    // steps away, 4 for a different nonempty face name and 2 when the full name is not hit. So
    // "Other" in bold scores 512 + 4 + 2 = 518. When family names are given, they are compared
    // with the full name in place of the face name, as the last two cases show.
    const Case cases[] = {
        {"regular request: no style bit shared", Request("", 0), 768 + 2},
        {"bold shared", Request("", 1), 512 + 2},
        {"bold italic, bold shared", Request("", 3), 512 + 2},
        {"family two classes away", Request("", 1, tfMonospace), 512 + 16 + 2},
        {"other face name", Request("Other", 1), 512 + 4 + 2},
        {"full name equals face name request", Request("Face Bold", 1), 512 + 4},
        {"family names hit", Request("", 1, tfUnknown, {"Face Bold"}), 512},
        {"family names miss", Request("Face Bold", 1, tfUnknown, {"Face"}), 512 + 4 + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MatchScore(c.q, r), c.score);
    }
}

// Both fonts contain "A", so without a class the first in the list wins, and with a class the
// search has to pass over readers of other classes.
TEST(FontManager, FindsTheFirstReaderWithAGlyphOfTheFamily) {
    FakeFontFiles files;
    files.AddFace("Sans", 0);
    files.AddFace("Mono", 0, tfMonospace);
    TFontManager m(files);
    ASSERT_EQ(m.LoadFontReaderFamily("Sans"), lfrSuccess);
    ASSERT_EQ(m.LoadFontReaderFamily("Mono"), lfrSuccess);
    // Starts at a value no lookup here returns, so the check after the first call proves that g
    // was written.
    uint16_t g = 99;
    EXPECT_EQ(m.FindReaderContainingGlyph('A', tfUnknown, g)->GetFontInfo().faceName, "Sans");
    EXPECT_EQ(g, gA);
    EXPECT_EQ(m.FindReaderContainingGlyph('A', tfMonospace, g)->GetFontInfo().faceName, "Mono");
    EXPECT_EQ(m.FindReaderContainingGlyph('A', tfSerif, g), nullptr);
    // The standard font maps no "Z", so this fails for lack of a glyph, whereas the call before it
    // fails for lack of a serif font.
    EXPECT_EQ(m.FindReaderContainingGlyph('Z', tfUnknown, g), nullptr);
    // A failed search resets the glyph index to 0 instead of leaving the earlier result.
    EXPECT_EQ(g, 0);
}

// Fills the list close to its limit of 32 and fixes the order of use, so that it is known which
// readers the next family pushes out.
TEST(FontManager, LeastRecentlyUsedReadersMakeRoom) {
    FakeFontFiles files;
    for (int i = 0; i < 7; ++i)
        files.AddFamily("F" + std::to_string(i));
    files.AddFace("F7", 0);
    files.AddFace("F7", 1);
    files.AddFace("F8", 0);
    TFontManager m(files);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(m.LoadFontReaderFamily("F" + std::to_string(i)), lfrSuccess);
    // Seven families of four and one of two make 30. A further family may need four places, so two
    // readers must go before it is loaded.
    ASSERT_EQ(m.Count(), 30);
    // Used in list order, except that the first two were used last: the
    // oldest uses are those of readers 2 and 3.
    for (int i = 2; i < 30; ++i)
        m.Reader(i)->MarkUsed();
    // Marked after all the others, these become the newest although they stand first in the list.
    // Dropping by position would remove them.
    m.Reader(0)->MarkUsed();
    m.Reader(1)->MarkUsed();
    // Creating a cache does not count as a use here: reader 2 is still among the oldest and is
    // dropped.
    TFontCache cache(m.Reader(2), 20); // a cache on a reader that will go

    ASSERT_EQ(m.LoadFontReaderFamily("F8"), lfrSuccess);
    EXPECT_EQ(m.Count(), 29); // dropped to 28, then one added
    std::vector<std::string> names;
    for (int i = 0; i < m.Count(); ++i)
        names.push_back(m.Reader(i)->GetFontInfo().fullFaceName);
    // Readers 2 and 3 are the italic and bold italic of F0, given the order in which a family is
    // added.
    EXPECT_EQ(std::count(names.begin(), names.end(), "F0 Italic"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "F0 Bold Italic"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "F1"), 1);
    // Reader 1 was marked last of all, so it leads after the sort; the new face is appended behind
    // the sorted ones.
    EXPECT_EQ(names.front(), "F0 Bold"); // sorted most recent first
    EXPECT_EQ(names.back(), "F8");
    // The cache was told when its reader was dropped, so it holds null and not a dangling pointer.
    EXPECT_EQ(cache.FontReader(), nullptr);
}

TEST(FontManager, SmallLimitsAndClearing) {
    FakeFontFiles files;
    files.AddFamily("Test Sans");
    files.AddFace("Other", 0);
    TFontManager m(files);
    // A limit below 4 empties the list before each family instead of
    // waiting for a count it can never reach.
    m.SetMaxFonts(2);
    ASSERT_EQ(m.LoadFontReaderFamily("Test Sans"), lfrSuccess);
    ASSERT_EQ(m.LoadFontReaderFamily("Other"), lfrSuccess);
    // The four faces of the first family were cleared before the second was loaded, leaving just
    // the new one.
    EXPECT_EQ(m.Count(), 1);

    TFontCache cache(m.Reader(0), 20);
    // Deleting through the manager destroys the reader, and the cache attached to it must let go
    // at once.
    EXPECT_TRUE(m.Delete(m.Reader(0)));
    EXPECT_EQ(cache.FontReader(), nullptr);
    // Null is accepted and reported as not found.
    EXPECT_FALSE(m.Delete(nullptr));

    ASSERT_EQ(m.LoadFontReaderFamily("Other"), lfrSuccess);
    // A negative limit is taken as 0, and lowering the limit clears the list right away, without
    // waiting for the next load.
    m.SetMaxFonts(-3);
    EXPECT_EQ(m.MaxFonts(), 0);
    EXPECT_EQ(m.Count(), 0);
}

// The manager owns its readers, yet one may be destroyed directly. It has to leave the list then,
// or the manager would delete it a second time when it goes out of scope.
TEST(FontManager, ReaderDeletedByItsOwnerLeavesTheList) {
    FakeFontFiles files;
    files.AddFace("Other", 0);
    TFontManager m(files);
    ASSERT_EQ(m.LoadFontReaderFamily("Other"), lfrSuccess);
    TFontReader *r = m.Reader(0);
    TFontCache cache(r, 20);
    delete r; // the destructor takes it off the manager's list
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(cache.FontReader(), nullptr);
}

// The helper returns an index into the list, chosen by style bits, or -1. Each wanted face has a
// rival that a simpler rule would pick.
TEST(FontManager, SelectFontFacePrefersNormalWidthAndNearestWeight) {
    auto face = [](const char *path, int weight, bool italic, int width) {
        FontFace f;
        f.path = path;
        f.weight = weight;
        f.italic = italic;
        f.width = width;
        return f;
    };
    const std::vector<FontFace> faces = {
        face("condensed", 400, false, 87), face("extralight", 200, false, 100),
        face("book", 400, false, 100),     face("semibold", 600, false, 100),
        face("bold", 700, false, 100),     face("oblique", 400, true, 100),
    };
    // The condensed face comes first and has the same weight of 400, but its width is 87 and not
    // 100, so the book face wins.
    EXPECT_EQ(faces[size_t(SelectFontFace(faces, 0))].path, "book");
    // Semibold at 600 comes earlier in the list, but 700 is the weight a bold request looks for.
    EXPECT_EQ(faces[size_t(SelectFontFace(faces, 1))].path, "bold");
    EXPECT_EQ(faces[size_t(SelectFontFace(faces, 2))].path, "oblique");
    // The only italic face has weight 400, and it is not accepted as bold italic.
    EXPECT_EQ(SelectFontFace(faces, 3), -1);
}

// --- installed fonts -------------------------------------------------------

TEST(FontManagerSystem, WindowsFamilyNamesReachTheirMetricAliases) {
    // The cast relies on SystemFontFiles() returning the fontconfig implementation, as the cast
    // itself checks nothing.
    const rastrel::FontconfigFontFiles &files =
        static_cast<const rastrel::FontconfigFontFiles &>(rastrel::SystemFontFiles());
    if (files.FindFamily("Liberation Sans").empty())
        GTEST_SKIP() << "fonts-liberation missing";
    TFontManager m(files);
    struct Case {
        const char *family;
        TLoadFontResult result;
        const char *faceName;
        TFontFamily cls;
    };
    // The order matters: "Liberation Sans" is a duplicate because "Arial" has already loaded the
    // same files into this manager.
    const Case cases[] = {
        {"Arial", lfrSuccess, "Liberation Sans", tfSansSerif},
        {"Times New Roman", lfrSuccess, "Liberation Serif", tfSerif},
        {"Courier New", lfrSuccess, "Liberation Mono", tfMonospace},
        {"Liberation Sans", lfrDuplicate, "Liberation Sans", tfSansSerif},
        // Not installed: fontconfig's generic fallbacks do not count.
        {"Segoe UI", lfrInvalid, "", tfUnknown},
        {"Segoe UI Emoji", lfrInvalid, "", tfUnknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        TFontReaderFamily fam;
        EXPECT_EQ(m.LoadFontReaderFamily(c.family, fam), c.result);
        if (c.result == lfrInvalid)
            continue;
        // Stops the test on a missing reader, since the next lines dereference it.
        ASSERT_NE(fam.regularFR, nullptr);
        EXPECT_EQ(fam.regularFR->GetFontInfo().faceName, c.faceName);
        EXPECT_EQ(fam.regularFR->FontFamily(), c.cls);
        ASSERT_NE(fam.boldItalicFR, nullptr);
        // The mask keeps the bold and italic bits, so other style bits in an installed font do not
        // matter.
        EXPECT_EQ(fam.boldItalicFR->GetFontInfo().macStyles & 3, 3);
    }
    // Three families of four faces each; the duplicate and the refused names add nothing.
    EXPECT_EQ(m.Count(), 12);
}

// Looks at the raw face list first and then loads by name through the reader's constructor, which
// should arrive at the same book face.
TEST(FontManagerSystem, FontconfigListsSingleFaceTrueTypeFiles) {
    const rastrel::FontFiles &files = rastrel::SystemFontFiles();
    const std::vector<FontFace> dejavu = files.FindFamily("DejaVu Sans");
    if (dejavu.empty())
        GTEST_SKIP() << "fonts-dejavu-core missing";
    // The family includes its condensed and extra-light faces; the regular
    // slot takes the normal-width book face.
    const int32_t regular = SelectFontFace(dejavu, 0);
    // Must hold before the value is used as an index, because -1 would turn into a huge size_t.
    ASSERT_GE(regular, 0);
    EXPECT_NE(dejavu[size_t(regular)].path.find("/DejaVuSans.ttf"), std::string::npos);
    for (const FontFace &f : dejavu) {
        EXPECT_NE(f.path.find(".ttf"), std::string::npos) << f.path;
        EXPECT_EQ(f.family, "DejaVu Sans");
    }
    // An empty name must not fall through to fontconfig's default font.
    EXPECT_TRUE(files.FindFamily("").empty());
    TFontReader r("DejaVu Sans");
    EXPECT_TRUE(r.IsValidFontFormat());
    EXPECT_EQ(r.GetFontInfo().style, "Book");
    // A name that is not installed still gives a usable object, and the failure shows in
    // IsValidFontFormat().
    TFontReader none("Segoe UI");
    EXPECT_FALSE(none.IsValidFontFormat());
}
