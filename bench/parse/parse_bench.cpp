// Throughput of the XML reader alone and of the reader plus path data on a
// generated 10 MB SVG document (paths with long "d" strings, style sheets,
// class and style attributes, gradients), against libxml2's xmlReadMemory.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <random>
#include <string>

#include "svg/vexa_svg_core.h"
#include "svg/vexa_svg_path.h"

namespace {

using namespace vexa;

// Draws one number from the caller's generator and advances it, so adding, dropping or reordering
// a call changes the numbers that come after it in the document.
std::string Num(std::mt19937 &rng, double lo, double hi) {
    std::uniform_real_distribution<double> d(lo, hi);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", d(rng));
    return buf;
}

// Deterministic document of at least targetBytes.
std::string MakeDocument(size_t targetBytes) {
    std::mt19937 rng(12345);
    std::string s;
    // The slack leaves room for the last group, which may run past the target, so the string need
    // not grow while it is filled.
    s.reserve(targetBytes + 65536);
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "width=\"1000\" height=\"1000\" viewBox=\"0 0 1000 1000\">\n"
         "<style type=\"text/css\"><![CDATA[\n";
    // The product is reduced before the addition, which keeps the colour at six decimal digits,
    // and these are valid hex digits too: i = 1 gives #107919 and i = 39 gives #408841. The red
    // part of the stroke stays within a byte, at most 39 * 5 = 195.
    for (int i = 0; i < 40; ++i)
        s += ".c" + std::to_string(i) + " { fill: #" + std::to_string(100000 + i * 7919 % 900000) +
             "; stroke: rgb(" + std::to_string(i * 5) + ",20,30); stroke-width: 1.5px }\n";
    s += "path { stroke-linejoin: round } #p7 { opacity: 0.5 }\n]]></style>\n<defs>\n";
    for (int i = 0; i < 200; ++i) {
        s += "  <linearGradient id=\"g" + std::to_string(i) +
             "\" x1=\"0%\" y1=\"0%\" x2=\"100%\" y2=\"0%\" gradientUnits=\"objectBoundingBox\">\n";
        // Offsets run 0, 33, 66, 99 percent and opacities 0.5 to 0.8.
        for (int k = 0; k < 4; ++k)
            s += "    <stop offset=\"" + std::to_string(k * 33) + "%\" stop-color=\"#" +
                 std::to_string(110000 + (i * 31 + k * 977) % 880000) + "\" stop-opacity=\"0." +
                 std::to_string(k + 5) + "\"/>\n";
        s += "  </linearGradient>\n";
    }
    s += "</defs>\n";
    // Runs on across groups, so path ids stay unique. It is a multiple of 8 whenever a group
    // opens, so groups only get the classes c0, c8, c16, c24 and c32.
    int id = 0;
    // The size is tested only between whole groups, so the elements are always closed and the
    // result overshoots the target by up to a group and the end tag.
    while (s.size() < targetBytes) {
        s += "<g transform=\"translate(" + Num(rng, 0, 100) + "," + Num(rng, 0, 100) +
             ")\" class=\"c" + std::to_string(id % 40) + "\">\n";
        for (int p = 0; p < 8; ++p, ++id) {
            s += "  <path id=\"p" + std::to_string(id) + "\" class=\"c" + std::to_string(id % 40) +
                 " extra\" style=\"fill:url(#g" + std::to_string(id % 200) +
                 ");fill-opacity:0.8\" d=\"M" + Num(rng, 0, 1000) + "," + Num(rng, 0, 1000);
            // Ten rounds of six steps mix absolute and relative commands and both comma and space
            // separators.
            for (int k = 0; k < 60; ++k) {
                switch (k % 6) {
                case 0:
                    s += " L" + Num(rng, 0, 1000) + "," + Num(rng, 0, 1000);
                    break;
                case 1:
                    s += " c" + Num(rng, -20, 20) + "," + Num(rng, -20, 20) + " " +
                         Num(rng, -20, 20) + "," + Num(rng, -20, 20) + " " + Num(rng, -20, 20) +
                         "," + Num(rng, -20, 20);
                    break;
                case 2:
                    s += " h" + Num(rng, -50, 50) + " v" + Num(rng, -50, 50);
                    break;
                case 3:
                    s += " Q" + Num(rng, 0, 1000) + " " + Num(rng, 0, 1000) + " " +
                         Num(rng, 0, 1000) + " " + Num(rng, 0, 1000);
                    break;
                // The end point may lie up to about 56 units away, more than the 40 that a radius
                // of 20 can span, so some arcs need their radii scaled up.
                case 4:
                    s += " a20,10 30 0,1 " + Num(rng, -40, 40) + "," + Num(rng, -40, 40);
                    break;
                // This follows an arc, not a cubic, so there is no earlier control point to
                // reflect and the current point takes its place.
                default:
                    s += " s" + Num(rng, -9, 9) + " " + Num(rng, -9, 9) + " " + Num(rng, -9, 9) +
                         " " + Num(rng, -9, 9);
                }
            }
            s += "z\"/>\n";
        }
        s += "</g>\n";
    }
    s += "</svg>\n";
    return s;
}

// Built on the first call and then shared. The benchmarks fetch it before their timed loop, so
// generating it is not measured.
const std::string &Document() {
    static const std::string doc = MakeDocument(10u << 20);
    return doc;
}

void BM_XmlReader(benchmark::State &state) {
    const std::string &doc = Document();
    size_t elements = 0;
    for (auto _ : state) {
        TSvgParser parser;
        const bool ok = parser.LoadFromBuffer(doc.data(), doc.size());
        benchmark::DoNotOptimize(ok);
        // Read here because the parser and its tree die at the end of each iteration; that
        // teardown is part of the measured time. Only direct children of the root are counted.
        elements = parser.svgTree ? parser.svgTree->childs.size() : 0;
    }
    state.counters["top_elements"] = static_cast<double>(elements);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_XmlReader)->Unit(benchmark::kMillisecond);

// Walks the tree depth first and parses the "d" attribute of any element that has one, whatever
// its name, returning the segments summed over all subpaths.
size_t ParseAllPaths(const TXmlEl &el) {
    static constexpr uint32_t hD = GetHash("d");
    size_t segs = 0;
    if (const UTF8String *d = el.FindAttribValue(hD)) {
        TSvgPath path;
        path.Parse(*d);
        for (int i = 0; i < path.Count(); ++i)
            segs += path.subPaths[size_t(i)].segs.size();
    }
    for (const auto &c : el.childs)
        segs += ParseAllPaths(*c);
    return segs;
}

void BM_XmlReaderAndPathData(benchmark::State &state) {
    const std::string &doc = Document();
    size_t segs = 0;
    for (auto _ : state) {
        // The load result is dropped; a missing tree shows up as a segment count of zero. The time
        // beyond that of BM_XmlReader is the cost of the walk and the path parsing.
        TSvgParser parser;
        (void)parser.LoadFromBuffer(doc.data(), doc.size());
        segs = parser.svgTree ? ParseAllPaths(*parser.svgTree) : 0;
        benchmark::DoNotOptimize(segs);
    }
    state.counters["segments"] = static_cast<double>(segs);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_XmlReaderAndPathData)->Unit(benchmark::kMillisecond);

// A style sheet of 1 000 rules (classes, ids, types, attribute selectors,
// descendant and child combinators) over 10 000 elements.
const std::string &StyledDocument() {
    static const std::string doc = [] {
        std::string s =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 1000\"><style>";
        for (int i = 0; i < 1000; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 5) {
            case 0:
                s += ".c" + n + " { fill: #123456; stroke-width: 2 }\n";
                break;
            case 1:
                s += "#r" + n + " { stroke: red !important }\n";
                break;
            // The class alone matches many rects, but the parent must fit too: rect c2 sits in
            // group g0 while its rule wants g2, whereas rect c222 sits in group 22 and its rule
            // wants 222 % 50 = 22.
            case 2:
                s += "g.g" + std::to_string(i % 50) + " > rect.c" + n + " { opacity: 0.5 }\n";
                break;
            case 3:
                s += "[data-k=\"v" + n + "\"] { fill: blue }\n";
                break;
            // These selectors match nothing: n ends in 4 or 9, so such a rect is the fifth or
            // tenth child of its group, and the document has no circles. They add pure rejection
            // work.
            default:
                s += "svg g rect:first-child.c" + n + ", circle.c" + n + " { fill: green }\n";
            }
        }
        s += "</style>";
        for (int g = 0; g < 1000; ++g) {
            s += "<g class=\"g" + std::to_string(g % 50) + "\">";
            for (int k = 0; k < 10; ++k) {
                // Numbers wrap at 1000, so each id, class and data-k value occurs on ten rects,
                // and an id rule such as #r1 applies to ten elements.
                const int i = g * 10 + k;
                s += "<rect id=\"r" + std::to_string(i % 1000) + "\" class=\"c" +
                     std::to_string(i % 1000) + " x\" data-k=\"v" + std::to_string(i % 1000) +
                     "\" style=\"fill-opacity:0.5\" width=\"1\" height=\"1\"/>";
            }
            s += "</g>";
        }
        s += "</svg>";
        return s;
    }();
    return doc;
}

// Only the load is timed, so style matching counts as far as LoadFromBuffer performs it.
void BM_StyleSheet1000RulesOver10000Elements(benchmark::State &state) {
    const std::string &doc = StyledDocument();
    for (auto _ : state) {
        TSvgParser parser;
        const bool ok = parser.LoadFromBuffer(doc.data(), doc.size());
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_StyleSheet1000RulesOver10000Elements)->Unit(benchmark::kMillisecond);

void BM_Libxml2ReadMemory(benchmark::State &state) {
    const std::string &doc = Document();
    for (auto _ : state) {
        // The name serves only as the base URL in messages and is not opened. XML_PARSE_HUGE lifts
        // the library's built-in size limits, and XML_PARSE_NONET forbids network access.
        xmlDocPtr x = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.svg", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_HUGE);
        benchmark::DoNotOptimize(x);
        // Each tree must be freed here or it would leak on every iteration. The freeing is timed,
        // as the parser's destruction is in BM_XmlReader.
        xmlFreeDoc(x);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Libxml2ReadMemory)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
