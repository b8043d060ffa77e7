/*
 * Builds small binary .mo catalogues in memory and checks how they are parsed, chosen by language
 * and used for lookups. MakeMo supplies the bytes; they go either straight into a TMoCatalog or
 * under a resource name that UseLanguage then picks up. Lookups without a translation return the
 * source text. The chosen language is shared state, so the tests that change it run in a fixture
 * that resets it, and they register their catalogues before choosing the language.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/lang_utils.h"
#include "svg/vexa_svg_reader.h"
#include "app/mo_catalog.h"
#include "app/text_utils.h"

using namespace rastrel;

namespace {

// Overwrites four bytes in place, so the string must already reach at + 4. The value 28 becomes 1C
// 00 00 00, or 00 00 00 1C when bigEndian is set.
void Put32(std::string &s, size_t at, uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(bigEndian ? (v >> (8 * (3 - i))) & 0xFF : (v >> (8 * i)) & 0xFF);
}

/// A .mo catalogue as msgfmt writes it (sorted ids, no hash table).
std::string MakeMo(std::vector<std::pair<std::string, std::string>> entries,
                   bool bigEndian = false) {
    // Pairs sort by their id first, which puts the header entry with its empty id at the front.
    std::sort(entries.begin(), entries.end());
    const uint32_t n = uint32_t(entries.size());
    // The header takes 28 bytes, and each table entry takes 8: a length and an offset. With two
    // entries the tables start at 28 and 44 and the strings at 60. Header words that are not set
    // below stay zero.
    const uint32_t origTable = 28, transTable = origTable + 8 * n;
    std::string data(transTable + 8 * n, '\0');
    Put32(data, 0, 0x950412de, bigEndian);
    Put32(data, 8, n, bigEndian);
    Put32(data, 12, origTable, bigEndian);
    Put32(data, 16, transTable, bigEndian);
    for (uint32_t i = 0; i < n; ++i) {
        for (int which = 0; which < 2; ++which) {
            const std::string &s = which == 0 ? entries[i].first : entries[i].second;
            Put32(data, (which == 0 ? origTable : transTable) + 8 * i, uint32_t(s.size()),
                  bigEndian);
            // The offset is the size before the append, which is where the string is about to
            // land. Moving this below the append would make it point past the text. The stored
            // length leaves out the closing NUL.
            Put32(data, (which == 0 ? origTable : transTable) + 8 * i + 4, uint32_t(data.size()),
                  bigEndian);
            data += s;
            data += '\0';
        }
    }
    return data;
}

// The lookup functions take no catalogue object, so registrations and the chosen language outlive
// a test. Resetting on both sides keeps a test from inheriting or leaving a translation.
class Translation : public ::testing::Test {
protected:
    void SetUp() override { ResetTranslation(); }
    void TearDown() override { ResetTranslation(); }
};

} // namespace

TEST(MoCatalog, ReadsBothByteOrdersAndSkipsHeaderAndContexts) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be);
        TMoCatalog c;
        ASSERT_TRUE(c.Load(MakeMo({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                   {"Done", "Fertig"},
                                   {"menu\x04Open", "Öffnen"},
                                   {"file\0files", std::string("Datei\0Dateien", 13)},
                                   {"Untranslated", ""}},
                                  be)));
        ASSERT_NE(c.Find("Done"), nullptr);
        EXPECT_EQ(*c.Find("Done"), "Fertig");
        EXPECT_EQ(c.Find(""), nullptr);
        EXPECT_EQ(c.Find("Open"), nullptr);
        EXPECT_EQ(c.Find("Untranslated"), nullptr);
        // Five entries go in and two count: the header, the entry with a context and the empty
        // translation are left out.
        EXPECT_EQ(c.Count(), 2u);
    }
}

TEST(MoCatalog, RejectsDamagedDataWithoutReadingOutside) {
    std::string good = MakeMo({{"A", "1"}, {"B", "2"}});
    TMoCatalog c;
    EXPECT_FALSE(c.Load(""));
    EXPECT_FALSE(c.Load("\xde\x12\x04"));
    // These 28 bytes are as long as a header, so the wrong magic number has to be what rejects
    // them, not the length.
    EXPECT_FALSE(c.Load(std::string(28, 'x')));
    // Every truncation either fails or reads only what is there.
    for (size_t len = 0; len < good.size(); ++len) {
        TMoCatalog t;
        (void)t.Load(std::string_view(good).substr(0, len));
        EXPECT_LE(t.Count(), 2u);
    }
    // An entry pointing past the end stops the reading.
    std::string bad = good;
    // The id table starts at 28, its second entry at 36, and that entry's offset field at 40. "A"
    // is read before the broken entry, hence the count of 1 below.
    Put32(bad, 28 + 8 + 4, 0xFFFFFFF0u, false);
    TMoCatalog b;
    EXPECT_FALSE(b.Load(bad));
    EXPECT_EQ(b.Count(), 1u); // what was read before stays
}

TEST_F(Translation, DomainsAndActiveLanguage) {
    RegisterCatalogueResource("IDR_TRANS_DE_DEFAULT", MakeMo({{"Done", "Fertig"}}));
    RegisterCatalogueResource("IDR_TRANS_DE_DIALOGS", MakeMo({{"Cancel", "Abbrechen"}}));
    RegisterCatalogueResource("IDR_TRANS_DE_BASELIB", MakeMo({{"Error", "Fehler (Basis)"}}));
    RegisterCatalogueResource("IDR_TRANS_DE_UNITS", MakeMo({{"Version", "Version"},
                                                            {"Error", "Fehler (Einheiten)"},
                                                            {"Format error: ", "Formatfehler: "}}));
    EXPECT_EQ(_("Done"), "Done"); // no language yet
    ASSERT_TRUE(UseLanguage("DE"));
    EXPECT_EQ(CurrentLanguage(), "de");
    EXPECT_EQ(vexa::SvgUserLanguage(), "de"); // what SVG systemLanguage matches
    EXPECT_EQ(_("Done"), "Fertig");
    EXPECT_EQ(_("Cancel"), "Cancel"); // other domain
    EXPECT_EQ(DomainText(kDomainDialogs, "Cancel"), "Abbrechen");
    EXPECT_EQ(_("Unknown text"), "Unknown text");

    EXPECT_EQ(ResourceText("Error"), "Error"); // no resource domain registered
    AddResourceDomain(kDomainBaselib);
    AddResourceDomain(kDomainUnits);
    // Adding a domain a second time changes neither the list nor its order.
    AddResourceDomain(kDomainBaselib);
    EXPECT_EQ(ResourceDomains(), (std::vector<std::string>{"baselib", "units"}));
    EXPECT_EQ(ResourceText("Error"), "Fehler (Basis)"); // first domain wins
    // The baselib catalogue lacks this text, so the search goes on to units.
    EXPECT_EQ(ResourceText("Format error: "), "Formatfehler: ");

    // A failed switch does not keep German: the next lookup gives the source text again.
    EXPECT_FALSE(UseLanguage("fr"));
    EXPECT_EQ(_("Done"), "Done");
}

TEST_F(Translation, FormatsAreTranslatedBeforeArguments) {
    RegisterCatalogueResource(
        CatalogueResourceName("de", "default"),
        MakeMo({{"%u png images were created", "Es wurden %u png-Bilder erstellt"}}));
    ASSERT_TRUE(UseLanguage("de"));
    // The id is the pattern including %u. Formatting first would look up "3 png images were
    // created", which has no entry.
    EXPECT_EQ(SafeFormat(_("%u png images were created"), {3}), "Es wurden 3 png-Bilder erstellt");
}

TEST_F(Translation, PluralFormsFollowTheCount) {
    const char idText[] = "%u file\0%u files";
    const char formsText[] = "%u Datei\0%u Dateien";
    // The forms are separated by a NUL, so the length must be passed; building from the pointer
    // alone would stop after the first form. sizeof also counts the closing NUL, hence the minus
    // 1.
    const std::string id(idText, sizeof idText - 1), forms(formsText, sizeof formsText - 1);
    // The plural expression yields the index of the form. With n != 1 the counts 0, 2 and 21 give
    // index 1, "%u Dateien"; with n > 1 the count 0 gives index 0, "%u Datei".
    struct Case {
        const char *header;
        std::vector<std::string> expected; ///< for 0, 1, 2, 21
    } cases[] = {
        {"Plural-Forms: nplurals=2; plural=(n != 1);\n",
         {"%u Dateien", "%u Datei", "%u Dateien", "%u Dateien"}},
        {"Plural-Forms: nplurals=2; plural=(n > 1);\n",
         {"%u Datei", "%u Datei", "%u Dateien", "%u Dateien"}},
        {"Plural-Forms: nplurals=1; plural=0;\n", {"%u Datei", "%u Datei", "%u Datei", "%u Datei"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        // Clears the previous case's catalogue, so that the plural rule under test is the one from
        // this header.
        ResetTranslation();
        RegisterCatalogueResource(CatalogueResourceName("de", "default"),
                                  MakeMo({{"", c.header}, {id, forms}}));
        ASSERT_TRUE(UseLanguage("de"));
        const unsigned long counts[] = {0, 1, 2, 21};
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(PluralText("%u file", "%u files", counts[i]), c.expected[i]) << counts[i];
        EXPECT_EQ(_("%u file"), "%u Datei"); // the singular lookup gives the first form
    }
    // Without a translation the English forms.
    ResetTranslation();
    EXPECT_EQ(PluralText("%u file", "%u files", 1), "%u file");
    EXPECT_EQ(PluralText("%u file", "%u files", 0), "%u files");
}

TEST_F(Translation, SystemErrorsAreOurTranslatedTexts) {
    RegisterCatalogueResource(CatalogueResourceName("de", "default"),
                              MakeMo({{"Permission denied", "Zugriff verweigert"},
                                      {"Is a directory", "Ist ein Verzeichnis"}}));
    // The catalogue is registered but no language is chosen yet, so the English text comes back;
    // that same text is the id for the German one.
    EXPECT_EQ(SystemErrorText(EACCES), "Permission denied");
    ASSERT_TRUE(UseLanguage("de"));
    EXPECT_EQ(SystemErrorText(EACCES), "Zugriff verweigert");
    EXPECT_EQ(SystemErrorText(EISDIR), "Ist ein Verzeichnis");
    EXPECT_FALSE(SystemErrorText(ENOTDIR).empty());
    EXPECT_FALSE(SystemErrorText(123456).empty()); // unknown numbers: the system's text
}

TEST(LangNames, CatalogueNames) {
    EXPECT_EQ(CatalogueResourceName("de", "dialogs"), "IDR_TRANS_DE_DIALOGS");
    // File names use lower case for both language and domain, whereas resource names use upper
    // case.
    EXPECT_EQ(CatalogueFileName("DE", "Units"), "locale/de/LC_MESSAGES/units.mo");
}
