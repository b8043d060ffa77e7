// Linked files: a document reads files in its own folder and below it (after
// ".." and symbolic links are resolved), in folders its user trusts, and
// nothing else; every refusal leaves a note and draws nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "raster/vexa.h"
#include "svg/vexa_svg_links.h"
#include "svg/vexa_svg_reader.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// A 2 x 2 PNG: red, green / blue, transparent.
constexpr const char *kPng2x2 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nAXBAQEAAACAEP9"
    "PFyIJBQM/0gX7PJFRKAAAAABJRU5ErkJggg==";
constexpr TColor32 kRed = 0xFFFF0000;
// The CSS keyword green is (0, 128, 0), not full-intensity green, so the pictures and style sheets
// of the tests that paint "green" are compared with this value.
constexpr TColor32 kGreen = 0xFF008000;

/// root/secret.png, root/secret.svg, root/outside.css, root/doc/{in.png,
/// sub/in.png, sub/pic.svg, sub/green.css, link.png -> ../secret.png,
/// up -> ..}; the document is root/doc/doc.svg.
class LinkedFiles : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so files that one test adds to the tree are
    // not there for the next. A failed ASSERT here makes the test body be skipped, while TearDown
    // still runs.
    void SetUp() override {
        // The random number in the name keeps test processes that run at the same time from
        // writing to one tree and removing each other's files.
        root =
            fs::temp_directory_path() / ("rastrel-links-" + std::to_string(std::random_device{}()));
        doc = root / "doc";
        // Creates root, doc and sub in one call. It has to come first, because an ofstream creates
        // files but no folders.
        fs::create_directories(doc / "sub");
        std::string png;
        ASSERT_TRUE(DecodeBase64(kPng2x2, png));
        for (const fs::path &p : {root / "secret.png", doc / "in.png", doc / "sub" / "in.png"})
            std::ofstream(p, std::ios::binary) << png;
        std::ofstream(root / "outside.css") << "rect { fill: red }";
        for (const fs::path &p : {root / "secret.svg", doc / "sub" / "pic.svg"})
            std::ofstream(p) << "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
                                "<rect width='4' height='4' fill='green'/></svg>";
        // Counted from doc/sub, the import lands on root/outside.css. The rule stands after the
        // import and has the same weight, so rects would turn green even if outside.css were read;
        // a refusal therefore shows in the notes, not in the colour.
        std::ofstream(doc / "sub" / "green.css")
            << "@import '../../outside.css'; rect { fill: green }";
        // A link's target is resolved from the folder that holds the link, so doc/link.png leads
        // to root/secret.png and doc/up to root. Neither name contains "..", so the text of the
        // address alone does not show that it leaves doc.
        fs::create_symlink("../secret.png", doc / "link.png");
        fs::create_directory_symlink("..", doc / "up");
    }
    // remove_all deletes symbolic links without following them, so doc/up, which points back to
    // root, causes no endless descent.
    void TearDown() override { fs::remove_all(root); }

    /// Draws `body` as the document root/doc/doc.svg (20 x 20) with the given
    /// trusted folders; `notes` receives the notes of refused links.
    TPictura Draw(const std::string &body, const std::vector<std::string> &trusted = {},
                  std::vector<std::string> *notes = nullptr) {
        // The trusted folders and the document's name are set before the text is loaded, so that
        // links met during loading are already judged by them.
        TSvgReader reader;
        reader.Links().SetTrustedFolders(trusted);
        reader.SetDocumentFile((doc / "doc.svg").string());
        EXPECT_TRUE(reader.LoadFromString(
            "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>" + body + "</svg>"));
        TPictura img(20, 20);
        reader.DrawImage(img, true);
        // Read after loading and drawing, so that refusals from both steps are included.
        if (notes)
            *notes = reader.Links().Notes();
        return img;
    }
    // The 2 x 2 picture is stretched to 20 x 20 without smoothing, so each of its pixels fills a
    // 10 x 10 block and the top left block is plain red. The address goes into single quotes and
    // must not contain one.
    static std::string Image(const std::string &href) {
        return "<image width='20' height='20' image-rendering='pixelated' href='" + href + "'/>";
    }

    fs::path root, doc;
};

TEST_F(LinkedFiles, OnlyTheDocumentsFolderAndTrustedFoldersAreRead) {
    const std::string secret = (root / "secret.png").string();
    struct Case {
        std::string href;
        bool trustRoot;     // root trusted besides the document's folder
        const char *reason; // null: the file is read
    };
    // "sub/../../secret.png" starts inside but goes doc/sub, doc, root and so ends outside.
    // "../missing.png" is expected to be refused for its place, not for being absent, which fixes
    // the order of the two checks.
    const Case cases[] = {
        {"in.png", false, nullptr},
        {"sub/in.png", false, nullptr},
        {"sub/../in.png", false, nullptr},
        {"./sub/./in.png", false, nullptr},
        {"file://" + (doc / "in.png").string(), false, nullptr},
        {"file://localhost" + (doc / "sub" / "in.png").string(), false, nullptr},
        {"../secret.png", false, "outside the document's folder"},
        {"sub/../../secret.png", false, "outside the document's folder"},
        {secret, false, "outside the document's folder"},
        {"file://" + secret, false, "outside the document's folder"},
        {"link.png", false, "outside the document's folder"},
        {"up/secret.png", false, "outside the document's folder"},
        {"/etc/passwd", false, "outside the document's folder"},
        {"/proc/self/mem", false, "outside the document's folder"},
        {"missing.png", false, "no such file"},
        {"../missing.png", false, "outside the document's folder"},
        {"sub", false, "not a regular file"},
        {"http://example.com/in.png", false, "network addresses are not read"},
        {"//example.com/in.png", false, "network addresses are not read"},
        {"file://example.com/in.png", false, "not a file of this computer"},
        // Trusted folders widen the rule, and nothing else.
        {"../secret.png", true, nullptr},
        {"link.png", true, nullptr},
        {"file://" + secret, true, nullptr},
        {"/etc/passwd", true, "outside the document's folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.href + (c.trustRoot ? " (root trusted)" : ""));
        // Notes gather in the object, so a new one for each case is what makes the count of
        // exactly one note below meaningful.
        TLinkedFiles links;
        links.SetDocumentFile((doc / "doc.svg").string());
        if (c.trustRoot)
            links.SetTrustedFolders({root.string()});
        std::string bytes;
        // The limit of 1 << 20 is 1,048,576 bytes, far more than the small pictures hold, so size
        // plays no part in these cases.
        const bool read = links.Read(c.href, 1 << 20, bytes);
        EXPECT_EQ(read, c.reason == nullptr);
        const std::vector<std::string> notes = links.Notes();
        if (c.reason) {
            // An ASSERT, because notes[0] is read next and does not exist in an empty list.
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_NE(notes[0].find(c.reason), std::string::npos) << notes[0];
            // Only the first 20 characters of the address must appear, so a note may shorten a
            // long one. A shorter address such as "sub" is looked for whole.
            EXPECT_NE(notes[0].find(c.href.substr(0, 20)), std::string::npos) << notes[0];
        } else {
            EXPECT_TRUE(notes.empty());
            EXPECT_FALSE(bytes.empty());
        }
    }
}

TEST_F(LinkedFiles, DocumentsWithoutAFolderReadNoFile) {
    TLinkedFiles links; // a document from a string or standard input
    std::string bytes;
    EXPECT_FALSE(links.Read("in.png", 1 << 20, bytes));
    // An absolute name needs no folder to be resolved, yet it is refused too: without a document
    // folder or a trusted one, no place is allowed.
    EXPECT_FALSE(links.Read((doc / "in.png").string(), 1 << 20, bytes));
    EXPECT_EQ(links.Notes().size(), 2u);
    // A trusted folder is read by absolute names.
    links.SetTrustedFolders({doc.string()});
    EXPECT_TRUE(links.Read((doc / "in.png").string(), 1 << 20, bytes));
    // A picture from a data URL reads nothing, whatever its document reads.
    TLinkedFiles withFolder;
    withFolder.SetDocumentFile((doc / "doc.svg").string());
    TLinkedFiles embedded = withFolder.ForEmbeddedDocument();
    EXPECT_FALSE(embedded.Read((doc / "in.png").string(), 1 << 20, bytes));
    // withFolder has read nothing itself, so its one note must come from the refusal in embedded.
    // The two objects share their notes though they differ in what they may read.
    EXPECT_EQ(withFolder.Notes().size(), 1u); // the notes are the document's
}

TEST_F(LinkedFiles, FilesOverTheLimitAreRefused) {
    TLinkedFiles links;
    links.SetDocumentFile((doc / "doc.svg").string());
    std::string bytes;
    // A PNG begins with a signature of 8 bytes followed by its chunks, so a limit of 10 bytes is
    // too small for this picture.
    EXPECT_FALSE(links.Read("in.png", 10, bytes));
    ASSERT_EQ(links.Notes().size(), 1u);
    EXPECT_NE(links.Notes()[0].find("larger than"), std::string::npos);
}

TEST_F(LinkedFiles, AFolderSwappedForALinkAfterTheCheckIsNotFollowed) {
    // The name is judged, then the folder on its way is replaced by a link
    // to a folder outside holding a file of the same name: the file read
    // must be the one judged or none.
    fs::create_directories(root / "elsewhere");
    std::ofstream(root / "elsewhere" / "green.css") << "secret";
    TLinkedFiles links;
    links.SetDocumentFile((doc / "doc.svg").string());
    std::string path, bytes;
    ASSERT_TRUE(links.Resolve("sub/green.css", path));
    fs::rename(doc / "sub", doc / "sub.old");
    fs::create_directory_symlink(root / "elsewhere", doc / "sub");
    EXPECT_FALSE(links.ReadResolved("sub/green.css", path, 1 << 20, bytes));
    EXPECT_EQ(bytes, "");
    ASSERT_EQ(links.Notes().size(), 1u);
    EXPECT_NE(links.Notes()[0].find("a folder or file on the way is a link"), std::string::npos)
        << links.Notes()[0];
    // Put back, the same name reads the file judged.
    fs::remove(doc / "sub");
    fs::rename(doc / "sub.old", doc / "sub");
    EXPECT_TRUE(links.ReadResolved("sub/green.css", path, 1 << 20, bytes));
    EXPECT_NE(bytes.find("fill: green"), std::string::npos);
}

TEST_F(LinkedFiles, ImagesFilterImagesAndImportsShareTheRule) {
    struct Case {
        const char *name;
        std::string body;
        TColor32 expected; // near (5, 5)
        bool noted;        // a link was refused
    };
    // The filter's one primitive is the feImage, which does not use the rect it is applied to. A
    // refused link therefore leaves transparent pixels, not the rect's black.
    auto filtered = [](const std::string &href) {
        return "<filter id='f' x='0' y='0' width='20' height='20' filterUnits='userSpaceOnUse'>"
               "<feImage href='" +
               href + "'/></filter><rect width='20' height='20' filter='url(#f)'/>";
    };
    // Without a fill from a style sheet the rect is black, so 0xFF000000 in the last case means
    // that the red of outside.css was not applied.
    const std::string rect = "<rect width='20' height='20'/>";
    const Case cases[] = {
        {"image inside", Image("sub/in.png"), kRed, false},
        {"image outside", Image("../secret.png"), 0, true},
        {"image through a link", Image("link.png"), 0, true},
        {"feImage inside", filtered("in.png"), kRed, false},
        {"feImage outside", filtered("../secret.png"), 0, true},
        {"feImage of an SVG file inside", filtered("sub/pic.svg"), kGreen, false},
        {"feImage of an SVG file outside", filtered("../secret.svg"), 0, true},
        {"import inside, importing outside", "<style>@import url(sub/green.css);</style>" + rect,
         kGreen, true},
        {"import outside", "<style>@import '../outside.css';</style>" + rect, 0xFF000000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> notes;
        const TColor32 px = Draw(c.body, {}, &notes).GetPixel(4, 4);
        // Compares alpha and the three colours one byte at a time. The tolerance of 48 allows for
        // smoothing where a picture is scaled up, yet still separates green (128) from black (0)
        // and a drawn pixel from a transparent one.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int(px >> shift & 0xFF), int(c.expected >> shift & 0xFF), 48)
                << std::hex << px;
        EXPECT_EQ(notes.empty(), !c.noted);
    }
}

TEST_F(LinkedFiles, PicturesFromDataUrlsReadNoFiles) {
    // An SVG picture embedded in the document links to a file of the
    // document's folder: it is drawn without it.
    const std::string inner = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
                              "<rect x='10' width='10' height='20' fill='green'/>"
                              "<image width='10' height='10' href='" +
                              (doc / "in.png").string() + "'/></svg>";
    std::string encoded;
    // Escapes the angle brackets so that the inner picture can stand in an attribute. Its single
    // quotes stay as they are, which is why the outer href is put in double quotes.
    for (const char ch : inner)
        encoded += ch == '<'   ? std::string("%3C")
                   : ch == '>' ? std::string("%3E")
                               : std::string(1, ch);
    std::vector<std::string> notes;
    const TPictura img = Draw(
        "<image width='20' height='20' href=\"data:image/svg+xml," + encoded + "\"/>", {}, &notes);
    // The inner rect covers x 10 to 20 and the inner image x 0 to 10. Green on the right shows
    // that the embedded picture was drawn, and the empty left half that its link was not.
    EXPECT_EQ(img.GetPixel(15, 5), kGreen);
    EXPECT_EQ(img.GetPixel(2, 2) >> 24, 0u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("data URL"), std::string::npos) << notes[0];
}

TEST_F(LinkedFiles, UnreadableFilesDrawNothingAndTheDocumentStillDraws) {
    // Even where every folder is trusted, a file that fails to read (this
    // process's memory) is left out instead of failing the document.
    std::vector<std::string> notes;
    // With "/" trusted the file's place is no reason to refuse it, so the note comes from the
    // failed read. The image would cover the green rect, so green at (5, 5) means that it drew
    // nothing.
    const TPictura img = Draw(
        "<rect width='20' height='20' fill='green'/>" + Image("/proc/self/mem"), {"/"}, &notes);
    EXPECT_EQ(img.GetPixel(5, 5), kGreen);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("/proc/self/mem"), std::string::npos);
}

TEST_F(LinkedFiles, EachImportIsReadOnceAndTheirNumberIsBounded) {
    // Imported twice, red.css would win over green.css the second time.
    std::ofstream(doc / "red.css") << "rect { fill: red }";
    std::ofstream(doc / "green.css") << "rect { fill: green }";
    EXPECT_EQ(Draw("<style>@import 'red.css'; @import 'green.css'; @import './red.css';</style>"
                   "<rect width='20' height='20'/>")
                  .GetPixel(5, 5),
              kGreen);
    // A fan of style sheets stops at the limit, with a note.
    std::string sheets;
    for (int i = 0; i <= kMaxImportedSheets; ++i) {
        const std::string name = "s" + std::to_string(i) + ".css";
        std::ofstream(doc / name) << (i == kMaxImportedSheets ? "rect { fill: red }"
                                                              : "circle { fill: red }");
        sheets += "@import '" + name + "';";
    }
    std::vector<std::string> notes;
    EXPECT_EQ(Draw("<style>" + sheets + "</style><rect width='20' height='20'/>", {}, &notes)
                  .GetPixel(5, 5),
              0xFF000000u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("style sheets imported"), std::string::npos) << notes[0];
}

} // namespace
} // namespace vexa
