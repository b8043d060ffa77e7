// Documents from others: refused links are named in the file's log lines,
// inputs that are not regular files or are too large are refused, relative
// style sheet imports follow the document's file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/conversion_run.h"
#include "app/graph_utils.h"
#include "png_reader.h"
#include "svgdoc/svg_file_bytes.h"
#include "temp_dir.h"

using namespace rastrel;
using namespace rastrel::testing;
namespace fs = std::filesystem;

namespace {

void Write(const fs::path &p, const std::string &text) {
    // Missing parent folders are made first, so a file such as "css/style.css" can be written in
    // one call.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/// root/secret.png beside root/img/, whose doc.svg links to it.
struct TFolders {
    // Members are initialised in the order they are declared: root needs t, and img needs root. On
    // destruction t goes last and removes the folder.
    TempDir t;
    fs::path root = t.Path(), img = root / "img";
    TFolders() {
        fs::create_directories(img);
        // The linked picture is rendered here rather than stored, and its red differs from the
        // blue of the document that links to it.
        auto red = vexa::SharedSvgFactory()->NewSvg();
        red->SetSource("<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'>"
                       "<rect width='1' height='1' fill='red'/></svg>");
        const std::vector<uint8_t> png = RenderSvgToPng(1, 1, *red, true, 0);
        std::ofstream(root / "secret.png", std::ios::binary)
            .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
        // The image covers the whole blue rectangle, so the pixel in the middle tells what
        // happened: blue when the link was refused, red when it was read.
        Write(img / "doc.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                               "<rect width='10' height='10' fill='#00f'/>"
                               "<image width='10' height='10' href='../secret.png'/></svg>");
    }
    TConversionInput Input(int jobs) const {
        TConversionInput in;
        in.ImageDir = img.string();
        in.PngDir = "png";
        in.ImgSize = 10;
        in.Jobs = jobs;
        // The same document twice gives a run with two jobs something to share. Both items write
        // to the same "png/doc.png" below img.
        in.Items = {{"doc.svg", true}, {"doc.svg", true}};
        return in;
    }
};

} // namespace

TEST(UntrustedFiles, RefusedLinksAreLoggedAndTheDocumentConverts) {
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        // Fresh folders for each number of jobs, so a picture from the previous pass cannot
        // satisfy the checks.
        TFolders f;
        auto svg = vexa::SharedSvgFactory()->NewSvg();
        TStringListLog log;
        EXPECT_EQ(RunConversion(f.Input(jobs), *svg, log), 2);
        const std::string line = "Converting: doc.svg -> png/doc.png -> Done (linked file "
                                 "\"../secret.png\" not read: outside the document's folder)";
        // One worker or two, the log must be the same: a line for each item, then the summary. A
        // refused link does not fail the conversion; it is only noted behind "Done".
        const std::vector<std::string> expected = {line, line, " => 2 png images were created",
                                                   " => Done"};
        EXPECT_EQ(log.Lines, expected);
        const auto png = DecodePng(ReadFileBytes((f.img / "png" / "doc.png").string()));
        ASSERT_TRUE(png.Ok);
        // Pixel gives red, green, blue and alpha from the highest byte down, so this is opaque
        // blue.
        EXPECT_EQ(png.Pixel(5, 5), 0x0000FFFFu);

        // Trusted, the folder above is read (by every worker of a parallel run).
        svg->SetTrustedFolders({f.root.string()});
        // The log gathers lines over several runs, and front() below must be the first line of the
        // second one.
        log.Lines.clear();
        // The second run also has to replace the picture the first one wrote, since the pixel must
        // now be red.
        EXPECT_EQ(RunConversion(f.Input(jobs), *svg, log), 2);
        EXPECT_EQ(log.Lines.front(), "Converting: doc.svg -> png/doc.png -> Done");
        EXPECT_EQ(DecodePng(ReadFileBytes((f.img / "png" / "doc.png").string())).Pixel(5, 5),
                  0xFF0000FFu);
    }
}

TEST(UntrustedFiles, InputsThatAreNotRegularFilesOrTooLargeAreRefused) {
    TempDir t;
    const fs::path fifo = fs::path(t.Path()) / "pipe.svg";
    // Opening a pipe for reading waits until someone writes to it. If the kind of file were not
    // checked first, this test would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = fs::path(t.Path()) / "big.svg";
    {
        // Sparse: no disk space is used.
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // One byte above the limit is the smallest size that must be refused.
        ASSERT_EQ(ftruncate(fd, off_t(vexa::kMaxSvgFileBytes) + 1), 0);
        close(fd);
    }
    struct Case {
        std::string path;
        std::string message;
    };
    // "/dev/zero" needs the check for a regular file: it never ends, and its reported size gives
    // no hint of that.
    const Case cases[] = {
        {fifo.string(), "Not a regular file: " + fifo.string()},
        {"/dev/zero", "Not a regular file: /dev/zero"},
        {t.Path(), "Not a regular file: " + t.Path()},
        {big.string(), "The file is larger than 256 MB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        auto svg = vexa::SharedSvgFactory()->NewSvg();
        std::string error;
        EXPECT_FALSE(ConvertSvgFile(*svg, 16, fsWidth, c.path,
                                    (fs::path(t.Path()) / "out.png").string(), error));
        EXPECT_EQ(error, c.message);
    }
    // Every case names the same output, so one look after the loop shows that none of the refusals
    // wrote anything.
    EXPECT_FALSE(fs::exists(fs::path(t.Path()) / "out.png"));
}

TEST(UntrustedFiles, RelativeImportsFollowTheDocumentsFile) {
    TFolders f;
    // "more.css" is relative to style.css in img/css, not to the document in img. Looked up beside
    // the document it would be missing, and the rectangle would stay red.
    Write(f.img / "css" / "style.css", "@import 'more.css';");
    Write(f.img / "css" / "more.css", "rect { fill: #0f0 }");
    Write(f.img / "styled.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                "<style>@import url(css/style.css);</style>"
                                "<rect width='10' height='10' fill='red'/></svg>");
    auto svg = vexa::SharedSvgFactory()->NewSvg();
    std::string error;
    ASSERT_TRUE(ConvertSvgFile(*svg, 10, fsWidth, (f.img / "styled.svg").string(),
                               (f.root / "styled.png").string(), error))
        << error;
    // Opaque green comes only from more.css, so both imports were followed, and a style rule wins
    // over the fill attribute.
    EXPECT_EQ(DecodePng(ReadFileBytes((f.root / "styled.png").string())).Pixel(5, 5), 0x00FF00FFu);
    // Both style sheets lie below the document's folder, so no link was refused and there is
    // nothing to note.
    EXPECT_TRUE(svg->GetLinkNotes().empty());
}
