// Long texts painted in bands: the bands share no row of pixels, so they
// draw exactly what one fill of every glyph draws, and the outlines held at
// once stay those of one band whatever the length of the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "svg/vexa_svg_reader.h"
#include "tests/svg/svg_test_pixels.h"
#include "svg/vexa_svg_reader_text_bands.h"

namespace vexa {
namespace {

// Rows are half-open, Top included and Bottom not: boxes over rows 0 to 10 and 10 to 20 do not
// meet. Columns are ignored, so two boxes far apart on one line still do.
bool RowsMeet(const TRect &a, const TRect &b) {
    return a.Top < b.Bottom && b.Top < a.Bottom;
}

// Each case feeds boxes to TRowBands, then checks the bands against a plain comparison of all
// pairs of items, which needs no knowledge of how the bands are built.
TEST(TextBands, BandsShareNoRowAndKeepEveryItemInOrder) {
    struct Case {
        const char *what;
        std::vector<TRect> boxes;
        // A band may have to go past this number, since boxes that share rows cannot be parted:
        // the "one spot" case has a limit of 2 and 20 boxes over the same rows.
        size_t softLimit;
        size_t minBands; ///< at least this many bands
    };
    std::vector<Case> cases;
    {
        // Five lines of words, glyphs touching each other, a gap between
        // lines.
        Case c{"lines of words", {}, 8, 5};
        // Line n covers rows 15n to 15n + 10, so five free rows part it from the next. Its 60
        // boxes must stay together despite the limit of 8, and the five lines must come out as at
        // least five bands.
        for (int line = 0; line < 5; ++line)
            for (int w = 0; w < 12; ++w)
                for (int g = 0; g < 5; ++g)
                    c.boxes.push_back(
                        {w * 40 + g * 6, line * 15, w * 40 + g * 6 + 7, line * 15 + 10});
        cases.push_back(c);
    }
    {
        // Three lines, the third written back over the first.
        Case c{"lines written over each other", {}, 4, 2};
        for (int line = 0; line < 3; ++line)
            for (int g = 0; g < 20; ++g) {
                // The lines cover rows 0 to 10, 20 to 30 and 2 to 12. The first and third meet, so
                // items 0 to 19 and 40 to 59 belong in one band, while items 20 to 39 between them
                // may have their own. That band then needs two ranges.
                const int y = line == 2 ? 2 : line * 20;
                c.boxes.push_back({g * 10, y, g * 10 + 8, y + 10});
            }
        cases.push_back(c);
    }
    {
        // Every glyph on the same spot, spaces (no box) in between.
        Case c{"one spot", {}, 2, 1};
        // Every third item is empty. It meets nothing, yet it must still turn up in exactly one
        // band, because the ranges are read as item numbers.
        for (int g = 0; g < 30; ++g)
            c.boxes.push_back(g % 3 == 2 ? TRect{} : TRect{5, 5, 15, 15});
        cases.push_back(c);
    }
    {
        // Scattered boxes of a fixed pseudo-random sequence.
        Case c{"scattered", {}, 3, 1};
        // Unsigned arithmetic wraps at 32 bits, so the sequence is the same on every platform and
        // a failure can be repeated.
        uint32_t seed = 12345;
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            // The upper half is used because the low bits of such a generator repeat after short
            // periods.
            return int((seed >> 16) % uint32_t(n));
        };
        for (int g = 0; g < 200; ++g) {
            const int x = next(2000), y = next(2000);
            // Braces evaluate their items from left to right, which keeps the order of the calls
            // to next fixed. The added 1 makes each side 1 to 20 long, so no box here is empty.
            c.boxes.push_back({x, y, x + 1 + next(20), y + 1 + next(20)});
        }
        cases.push_back(c);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TRowBands bands(c.softLimit);
        for (const TRect &box : c.boxes)
            bands.Add(box, !box.IsEmpty());
        std::vector<TRect> boxes;
        const auto list = bands.Finish(&boxes);
        // Fatal, unlike the checks below, because boxes is indexed by band number from here on.
        ASSERT_EQ(boxes.size(), list.size());
        EXPECT_GE(list.size(), c.minBands);
        // The band each item was found in, with -1 for not seen yet; this one table shows both
        // repeated and missing items.
        std::vector<int> bandOf(c.boxes.size(), -1);
        for (size_t b = 0; b < list.size(); ++b) {
            size_t last = 0;
            for (const auto &[first, end] : list[b]) {
                EXPECT_LT(first, end);
                // A range may start right where the previous one ended, but not before it. Items
                // of a band thus keep their paint order, which matters where half-transparent
                // glyphs overlap.
                EXPECT_GE(first, last); // in paint order
                last = end;
                for (size_t i = first; i < end; ++i) {
                    EXPECT_EQ(bandOf[i], -1) << "item " << i << " twice";
                    bandOf[i] = int(b);
                    if (!c.boxes[i].IsEmpty()) {
                        // The intersection equals the item's box only if the band's box holds all
                        // of it.
                        EXPECT_TRUE(IntersectRect(boxes[b], c.boxes[i]) == c.boxes[i]);
                    }
                }
            }
        }
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_NE(bandOf[i], -1) << "item " << i << " left out";
            // Items that share a row must share a band. Bands then touch separate rows, so
            // painting one after another cannot change how overlapping items blend.
            for (size_t j = i + 1; j < c.boxes.size(); ++j)
                if (!c.boxes[i].IsEmpty() && !c.boxes[j].IsEmpty() &&
                    RowsMeet(c.boxes[i], c.boxes[j])) {
                    EXPECT_EQ(bandOf[i], bandOf[j]) << "items " << i << " and " << j;
                }
        }
    }
}

struct TDrawn {
    TPictura img;
    TWorkUse use;
};

/// Draws `body` (a 0 0 100 100 view box) into a size x size image, texts
/// painted in bands past `batchGlyphs` glyphs per run.
TDrawn Draw(const std::string &body, int size, size_t batchGlyphs, TCoverageRule rule = crExact) {
    TSvgReader reader;
    EXPECT_TRUE(reader.LoadFromString(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
        "viewBox='0 0 100 100' font-family='Liberation Sans'>" +
        body + "</svg>"));
    TDrawn drawn;
    drawn.img.SetSize(size, size);
    drawn.img.SetCoverageRule(rule);
    // The limit is set by a free function, not on the reader, so it has to be in place before
    // DrawImage and outlives this reader unless it is put back.
    SetTextBatchGlyphs(batchGlyphs);
    reader.DrawImage(drawn.img, true);
    SetTextBatchGlyphs(1024);
    drawn.use = reader.LastDrawUse();
    return drawn;
}

/// A paragraph of `lines` lines of `text` from (x, y), one text node, each
/// line placed by the x and y lists.
std::string Paragraph(const std::string &attrs, const std::string &text, int lines, double x,
                      double y, double lineStep, double charStep) {
    std::string xs, ys, body;
    for (int l = 0; l < lines; ++l)
        for (size_t i = 0; i < text.size(); ++i) {
            // One x and one y per char, so the text must be plain ASCII for the lists to stay in
            // step with the characters. With y 10 and lineStep 3, the lines sit at 10, 13, 16 and
            // so on; no line break goes into the body.
            xs += std::to_string(x + double(i) * charStep) + " ";
            ys += std::to_string(y + l * lineStep) + " ";
            body += text[i];
        }
    return "<text x='" + xs + "' y='" + ys + "' " + attrs + ">" + body + "</text>";
}

TEST(TextBands, DrawTheSamePixelsAsOneFill) {
    // These 36 characters are well past both limits used below, 4 and 16, even where a case writes
    // them only once.
    const std::string words = "Wavy glyphs, overlapping fi ff AV To";
    struct Case {
        const char *what;
        std::string body;
    };
    const Case cases[] = {
        {"a stroked, half-transparent line with miter joins",
         "<text x='-5' y='30' font-size='9' fill='teal' fill-opacity='0.6' stroke='navy' "
         "stroke-opacity='0.5' stroke-width='1.5' stroke-miterlimit='8' "
         "stroke-linejoin='miter'>" +
             words + " " + words + "</text>"},
        {"glyphs pulled over each other, even-odd, a box gradient",
         "<linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='1' "
         "stop-color='blue'/></linearGradient><text x='2' y='50' font-size='14' "
         "letter-spacing='-4' fill='url(#g)' fill-rule='evenodd' fill-opacity='0.7'>" +
             words + "</text>"},
        {"lines written over each other, dashed strokes",
         Paragraph("font-size='8' fill='orange' fill-opacity='0.5' stroke='black' "
                   "stroke-width='0.6' stroke-dasharray='1 0.5'",
                   words, 6, 1, 10, 3, 2.6)},
        {"lines apart, stroked, half transparent",
         Paragraph("font-size='6' fill='navy' fill-opacity='0.7' stroke='red' "
                   "stroke-width='0.4' stroke-opacity='0.5'",
                   words, 8, 2, 8, 11, 2.4)},
        {"round joins", Paragraph("font-size='7' fill='none' stroke='black' stroke-opacity='0.6' "
                                  "stroke-width='1.2' stroke-linejoin='round'",
                                  words, 5, 0, 12, 8, 2.7)},
        {"decorations",
         "<text x='0' y='70' font-size='8' text-decoration='underline line-through overline' "
         "fill='green' stroke='purple' stroke-width='0.5' stroke-opacity='0.5'>" +
             words + " " + words + "</text>"},
        {"rotated glyphs, turned and skewed",
         "<text x='5' y='40' font-size='10' rotate='0 15 30 45 60' transform='rotate(20 50 50) "
         "skewX(10)' fill='black' fill-opacity='0.5'>" +
             words + "</text>"},
        {"along a path, bent",
         "<path id='p' d='M5 90 C30 10 70 10 95 90' fill='none'/><text font-size='7' "
         "fill='maroon' fill-opacity='0.6'><textPath xlink:href='#p' method='stretch'>" +
             words + words + "</textPath></text>"},
        {"along a path",
         "<path id='p' d='M5 90 C30 10 70 10 95 90' fill='none'/><text font-size='7' "
         "fill='maroon' fill-opacity='0.6'><textPath xlink:href='#p'>" +
             words + words + "</textPath></text>"},
        {"vertical", "<text x='90' y='2' font-size='6' writing-mode='tb' fill-opacity='0.5'>" +
                         words + "</text>"},
        {"text in a clip path and in a mask",
         "<clipPath id='c'>" + Paragraph("font-size='9'", words, 4, 0, 20, 6, 3) +
             "</clipPath><mask id='m'><rect width='100' height='100' fill='white'/>" +
             Paragraph("font-size='9' fill='black'", words, 3, 4, 60, 5, 3) +
             "</mask><rect width='100' height='100' fill='red' clip-path='url(#c)'/><rect "
             "y='50' width='100' height='50' fill='blue' mask='url(#m)'/>"},
        {"partly out of the image",
         Paragraph("font-size='12' fill-opacity='0.8'", words, 12, -40, -10, 11, 5)},
    };
    for (const Case &c : cases)
        for (const TCoverageRule rule : {crExact, crFull})
            for (const size_t pieces : {size_t(4), size_t(16)}) {
                SCOPED_TRACE(std::string(c.what) + (rule == crExact ? ", exact" : "") +
                             ", bands past " + std::to_string(pieces));
                // The largest size_t is a limit no text passes, so this draw is the single fill
                // that the banded one is compared with.
                const TDrawn whole = Draw(c.body, 157, size_t(-1), rule);
                const TDrawn split = Draw(c.body, 157, pieces, rule);
                // Two blank images would also be equal, so the text must first be shown to have
                // left ink.
                EXPECT_GT(CountPainted(whole.img), 200);
                EXPECT_TRUE(split.img.Pixels() == whole.img.Pixels());
                // Only here are the lines sure to part: they are 11 apart at font size 6, so eight
                // lines can be painted in turn. Where lines overlap, much of the text may stay in
                // one band. The check hangs on the case's name starting with these words.
                if (std::string(c.what).rfind("lines apart", 0) == 0) {
                    EXPECT_LT(split.use.peakHeldBytes * 4, whole.use.peakHeldBytes);
                }
            }
}

TEST(TextBands, OutlinesHeldAtOnceDoNotGrowWithTheText) {
    // One text node of 6 and of 60 lines (258 and 2580 glyphs): the
    // flattened outlines held while painting are those of one band.
    const std::string line = "The quick brown fox jumps over the lazy dog";
    auto peak = [&](int lines) {
        // At 400 pixels for 100 units, lines are 6.4 pixels apart with a font of 2.4, which leaves
        // free rows to split at. The last of 60 lines is at y 95.4, still inside the view box. Six
        // lines stay below the limit of 1024 glyphs, sixty go past it.
        const TDrawn d =
            Draw(Paragraph("font-size='0.6'", line, lines, 1, 1, 1.6, 0.35), 400, 1024);
        // The expected ink grows with the text, 500 pixels for 6 lines and 5000 for 60, so a long
        // text that is cut short does not pass as a small peak.
        EXPECT_GT(CountPainted(d.img), 500 * lines / 6);
        return d.use.peakHeldBytes;
    };
    const int64_t small = peak(6), large = peak(60);
    EXPECT_GT(small, 0);
    // Ten times the glyphs must need less than twice the bytes; holding every outline would need
    // about ten times as many.
    EXPECT_LT(large, 2 * small);
}

TEST(TextBands, TextInLayersCountsItsGlyphsOnce) {
    // Layers cut to a text's ink lay it out to find its bounds and draw it
    // moved to the layer's origin: the work budget still counts each glyph
    // once, as for the text drawn straight into the image.
    const std::string text = "<text x='10' y='50' font-size='9'%s>Counted once, not thrice</text>";
    auto glyphs = [&](const std::string &attrs, const std::string &open, const std::string &close) {
        std::string body = text;
        // The marker is replaced by hand, not by a printf call; an empty attrs simply removes it.
        body.replace(body.find("%s"), 2, attrs);
        return Draw(open + body + close, 100, 1024).use.glyphs;
    };
    const int64_t plain = glyphs("", "", "");
    // The text has 21 characters besides its spaces, so the bound holds whether or not spaces are
    // counted.
    EXPECT_GT(plain, 20);
    EXPECT_EQ(glyphs(" opacity='0.5'", "", ""), plain);
    // Three layers nest here, the text's own and one for each group. Counting at every layout or
    // draw would give a multiple of the plain number.
    EXPECT_EQ(glyphs(" opacity='0.5'", "<g opacity='0.5'><g style='mix-blend-mode:multiply'>",
                     "</g></g>"),
              plain);
}

} // namespace
} // namespace vexa
