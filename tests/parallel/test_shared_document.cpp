// One loaded document drawn by several threads at once: each drawing keeps
// what it works out to itself, so every thread draws the pixels one thread
// alone draws, at whatever size the others draw at the same time. The
// ThreadSanitizer build checks that the threads share nothing unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "raster/vexa.h"
#include "svg/vexa_svg_reader.h"

using namespace vexa;

namespace {

// Something of every kind of work a drawing keeps: geometry of paths and
// shapes through uses, gradients and patterns, clip paths and masks,
// filters, markers, text (also on a path) and an SVG picture.
constexpr const char *kDocument =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
    "<defs>"
    "<linearGradient id='lg'><stop offset='0' stop-color='red'/>"
    "<stop offset='1' stop-color='blue'/></linearGradient>"
    "<pattern id='pt' width='10' height='10' patternUnits='userSpaceOnUse'>"
    "<circle cx='5' cy='5' r='3' fill='green'/></pattern>"
    "<clipPath id='cp'><circle cx='50' cy='50' r='30'/></clipPath>"
    "<mask id='mk'><rect width='100' height='50' fill='white'/></mask>"
    "<filter id='fl'><feGaussianBlur stdDeviation='1.5'/></filter>"
    "<marker id='mr' markerWidth='4' markerHeight='4' refX='2' refY='2'>"
    "<circle cx='2' cy='2' r='2' fill='black'/></marker>"
    "<path id='curve' d='M10 80 C 30 40, 70 40, 90 80'/>"
    "<symbol id='sym' viewBox='0 0 10 10'><path d='M0 0 L10 5 L0 10 Z' fill='url(#lg)'/>"
    "</symbol>"
    "</defs>"
    "<rect width='100' height='100' fill='url(#pt)'/>"
    "<g clip-path='url(#cp)'><ellipse cx='50' cy='50' rx='40' ry='20' fill='url(#lg)'/></g>"
    "<g mask='url(#mk)' filter='url(#fl)'><rect x='20' y='20' width='30' height='60' "
    "fill='orange'/></g>"
    "<use href='#sym' x='60' y='5' width='30' height='30'/>"
    "<use href='#curve' fill='none' stroke='purple' stroke-width='2' marker-mid='url(#mr)' "
    "marker-end='url(#mr)'/>"
    "<polyline points='5,95 20,85 35,95' fill='none' stroke='black' marker-mid='url(#mr)'/>"
    "<text font-size='12'><textPath href='#curve'>on a path</textPath></text>"
    "<text x='5' y='15' font-size='10' fill='url(#lg)'>Text</text>"
    "<image x='70' y='60' width='20' height='20' href='data:image/svg+xml,%3Csvg "
    "xmlns=%22http://www.w3.org/2000/svg%22 viewBox=%220 0 4 4%22%3E%3Ccircle cx=%222%22 "
    "cy=%222%22 r=%222%22 fill=%22teal%22/%3E%3C/svg%3E'/>"
    "</svg>";

TPictura Draw(TSvgReader &reader, int size) {
    TPictura img(size, size);
    reader.DrawImage(img, true);
    return img;
}

} // namespace

void DrawOnThreads(const std::string &document) {
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(document));
    const int sizes[] = {37, 64, 101};
    std::vector<TArrayOfColor32> alone;
    for (int size : sizes)
        alone.push_back(Draw(reader, size).Pixels());

    std::atomic<int> same{0}, drawn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                const size_t k = size_t(t + round) % std::size(sizes);
                TPictura img = Draw(reader, sizes[k]);
                same += img.Pixels() == alone[k];
                ++drawn;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(same.load(), drawn.load());
}

TEST(SharedDocument, SeveralThreadsDrawOneDocumentAtOnce) {
    DrawOnThreads(kDocument);
    const char *parts[] = {
        "<rect width='100' height='100' fill='url(#pt)'/>",
        "<g clip-path='url(#cp)'><ellipse cx='50' cy='50' rx='40' ry='20' fill='url(#lg)'/></g>",
        "<g mask='url(#mk)' filter='url(#fl)'><rect x='20' y='20' width='30' height='60' "
        "fill='orange'/></g>",
        "<use href='#sym' x='60' y='5' width='30' height='30'/>",
        "<use href='#curve' fill='none' stroke='purple' stroke-width='2' marker-mid='url(#mr)'/>",
        "<text font-size='12'><textPath href='#curve'>on a path</textPath></text>",
        "<text x='5' y='15' font-size='10' fill='url(#lg)'>Text</text>",
    };
    std::string defs(kDocument);
    defs = defs.substr(0, defs.find("</defs>") + 7);
    for (const char *part : parts) {
        SCOPED_TRACE(part);
        DrawOnThreads(defs + part + "</svg>");
    }
}

TEST(SharedDocument, SizesDrawnOneAfterTheOtherDrawAsAlone) {
    // A, then B, then A: the second A is the first one's pixels, and each
    // size is what a document drawn only at that size gives.
    TSvgReader reader;
    ASSERT_TRUE(reader.LoadFromString(kDocument));
    const TArrayOfColor32 first = Draw(reader, 40).Pixels();
    const TArrayOfColor32 other = Draw(reader, 90).Pixels();
    EXPECT_EQ(Draw(reader, 40).Pixels(), first);
    TSvgReader fresh;
    ASSERT_TRUE(fresh.LoadFromString(kDocument));
    EXPECT_EQ(Draw(fresh, 90).Pixels(), other);
}
