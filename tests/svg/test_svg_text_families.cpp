// Font families as browsers choose them: generic names, the standard font,
// fontconfig's metric aliases inside a family list, the user's choices and
// fonts added for a run. Uses the fonts the set-up installs
// (fonts-liberation, fonts-dejavu-core) under Debian's font configuration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../text/font_builder.h"
#include "platform/font_choices.h"
#include "svg/vexa_svg_reader.h"
#include "text/vexa_text_shaper.h"

namespace vexa {
namespace {

/// Sets font choices for one test and puts the previous ones back.
class TScopedFontChoices {
public:
    explicit TScopedFontChoices(const rastrel::TFontChoices &choices)
        : fSaved(rastrel::CurrentFontChoices()) {
        rastrel::SetFontChoices(choices);
    }
    ~TScopedFontChoices() { rastrel::SetFontChoices(fSaved); }

private:
    rastrel::TFontChoices fSaved;
};

/// The file name of the face text in `families` draws in.
std::string FaceFile(const std::vector<std::string> &families) {
    TTextFontRequest request;
    request.families = families;
    TTextFont *font = TextFonts().Match(request);
    return font ? std::filesystem::path(font->Face().path).filename().string() : "(none)";
}

bool Installed(const std::string &family) {
    return !rastrel::SystemFontFiles().FindFamilyFaces(family).empty();
}

bool HasTestFonts() {
    return Installed("Liberation Serif") && Installed("Liberation Sans") &&
           Installed("Liberation Mono") && Installed("DejaVu Sans Mono");
}

TPictura Render(const std::string &attrs, const std::string &text = "Hamburg 0123") {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString("<svg xmlns='http://www.w3.org/2000/svg' width='200' "
                                      "height='30'><text x='2' y='22' font-size='18' " +
                                      attrs + ">" + text + "</text></svg>"));
    TPictura img(200, 30);
    reader.DrawImage(img, true);
    return img;
}

TEST(TextFamilies, GenericNamesAndMissingFamiliesResolveAsChromiumDoes) {
    if (!HasTestFonts())
        GTEST_SKIP() << "fonts-liberation or fonts-dejavu-core missing";
    const TScopedFontChoices defaults({});
    struct Case {
        std::vector<std::string> families;
        const char *file;
    } cases[] = {
        {{"serif"}, "LiberationSerif-Regular.ttf"},     // "Times New Roman"
        {{"sans-serif"}, "LiberationSans-Regular.ttf"}, // "Arial"
        {{"SANS-SERIF"}, "LiberationSans-Regular.ttf"},
        {{"monospace"}, "DejaVuSansMono.ttf"},                 // "Monospace": fontconfig's own
        {{"system-ui"}, "DejaVuSans.ttf"},                     // fontconfig's own sans-serif
        {{"ui-monospace", "monospace"}, "DejaVuSansMono.ttf"}, // no font on Linux
        // "Comic Sans MS" and "Impact" are not installed: the standard font.
        {{"cursive"}, "LiberationSerif-Regular.ttf"},
        {{"fantasy"}, "LiberationSerif-Regular.ttf"},
        {{}, "LiberationSerif-Regular.ttf"},                 // no family: the standard font
        {{"No Such Family"}, "LiberationSerif-Regular.ttf"}, // none installed: the same
        {{"Verdana"}, "LiberationSerif-Regular.ttf"},        // only weak fallbacks
        {{"No Such Family", "sans-serif"}, "LiberationSans-Regular.ttf"},
        // Metric aliases are matches, before the next name of the list.
        {{"Times", "serif"}, "LiberationSerif-Regular.ttf"},
        {{"Helvetica", "serif"}, "LiberationSans-Regular.ttf"},
        {{"Courier", "serif"}, "LiberationMono-Regular.ttf"},
        {{"Arial", "monospace"}, "LiberationSans-Regular.ttf"},
        {{"Times New Roman", "sans-serif"}, "LiberationSerif-Regular.ttf"},
        {{"DejaVu Serif", "sans-serif"}, "DejaVuSerif.ttf"}, // installed names as written
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.families.empty() ? std::string("(none)") : c.families.front());
        EXPECT_EQ(FaceFile(c.families), c.file);
    }
}

TEST(TextFamilies, TheUsersChoicesReplaceTheDefaultsForTheNextLookUps) {
    if (!HasTestFonts())
        GTEST_SKIP() << "fonts-liberation or fonts-dejavu-core missing";
    // Looked up once under the defaults, so that the change must drop it.
    EXPECT_EQ(FaceFile({"serif"}), "LiberationSerif-Regular.ttf");
    rastrel::TFontChoices choices;
    choices.standardFamily = "DejaVu Sans";
    choices.serifFamily = "DejaVu Serif";
    choices.sansSerifFamily = "Helvetica"; // through its alias
    choices.monospaceFamily = "Liberation Mono";
    choices.cursiveFamily = "DejaVu Sans Mono";
    choices.fantasyFamily = "No Such Family"; // not installed: the standard font
    const TScopedFontChoices scoped(choices);
    struct Case {
        const char *family;
        const char *file;
    } cases[] = {
        {"serif", "DejaVuSerif.ttf"},
        {"sans-serif", "LiberationSans-Regular.ttf"},
        {"monospace", "LiberationMono-Regular.ttf"},
        {"cursive", "DejaVuSansMono.ttf"},
        {"fantasy", "DejaVuSans.ttf"},
        {"No Such Family", "DejaVuSans.ttf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        EXPECT_EQ(FaceFile({c.family}), c.file);
    }
    EXPECT_EQ(FaceFile({}), "DejaVuSans.ttf");
}

TEST(TextFamilies, ATimesListDrawsLikeLiberationSerif) {
    if (!HasTestFonts())
        GTEST_SKIP() << "fonts-liberation or fonts-dejavu-core missing";
    const TScopedFontChoices defaults({});
    // A graph tool's labels: the metric alias, not the next generic name's
    // other choices, sets the width of the line.
    const TPictura liberation = Render("font-family=\"Liberation Serif\"");
    EXPECT_EQ(Render("font-family=\"Times,serif\"").Pixels(), liberation.Pixels());
    EXPECT_EQ(Render("font-family=\"serif\"").Pixels(), liberation.Pixels());
    EXPECT_EQ(Render("").Pixels(), liberation.Pixels());
    EXPECT_NE(Render("font-family=\"DejaVu Serif\"").Pixels(), liberation.Pixels());
}

TEST(TextFamilies, FontFilesAndFoldersAddedForARunAreFound) {
    // A font of a family no system has, written as a file and into a folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("rastrel-added-fonts-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "folder");
    auto write = [&](const std::filesystem::path &path, const char *family) {
        const fontbuild::Bytes bytes = fontbuild::InstallableFont(family).Build();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    };
    write(dir / "added.ttf", "Rastrel Added File");
    write(dir / "folder" / "inside.ttf", "Rastrel Added Folder");
    write(dir / "not-a-font.ttf", "x");
    std::filesystem::resize_file(dir / "not-a-font.ttf", 7);
    EXPECT_FALSE(Installed("Rastrel Added File"));
    {
        rastrel::TFontChoices choices;
        choices.fontFiles = {(dir / "added.ttf").string(), (dir / "not-a-font.ttf").string()};
        choices.fontDirs = {(dir / "folder").string(), (dir / "no-such-folder").string()};
        choices.sansSerifFamily = "Rastrel Added Folder";
        const TScopedFontChoices scoped(choices);
        EXPECT_EQ(rastrel::FontSourcesNotAdded(),
                  (std::vector<std::string>{(dir / "not-a-font.ttf").string(),
                                            (dir / "no-such-folder").string()}));
        EXPECT_EQ(FaceFile({"Rastrel Added File"}), "added.ttf");
        EXPECT_EQ(FaceFile({"sans-serif"}), "inside.ttf");
        // Drawn: the added font's triangles, not the standard font's letters.
        const TPictura added = Render("font-family=\"Rastrel Added File\"", "AV");
        EXPECT_NE(added.Pixels(), Render("", "AV").Pixels());
    }
    // Gone with the choices that added them.
    EXPECT_FALSE(Installed("Rastrel Added File"));
    EXPECT_NE(FaceFile({"Rastrel Added File"}), "added.ttf");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vexa
