// The C interface of librastrel: documents from files and bytes, sizes and
// ids, renders into caller buffers and PNG bytes, and its errors.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "rastrel/rastrel.h"

namespace {

// The last rect has no fill, so it paints black over the square from (0,0) to (1,1); pixel checks
// that expect red must stay clear of it. The bar "cover" spans x 14 to 15 and is drawn after the
// dot, which occupies 11 to 19 once its group's transform is applied.
const std::string kShapes = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10">
  <rect id="left" width="10" height="10" fill="#ff0000"/>
  <g transform="translate(10 0)">
    <circle id="dot" cx="5" cy="5" r="4" fill="#0000ff" fill-opacity="0.5"/>
  </g>
  <rect id="cover" x="14" width="1" height="10" fill="#00ff00"/>
  <rect id="Left" width="1" height="1"/>
</svg>)svg";

// Sole owner of one document handle. Declaring the move constructor removes copying, so two
// holders can't close the same handle.
struct TDoc {
    rastrel_document *doc = nullptr;
    TDoc() = default;
    // The source is left null, so the handle is closed once, by the new holder.
    TDoc(TDoc &&other) noexcept : doc(std::exchange(other.doc, nullptr)) {}
    TDoc &operator=(TDoc &&) = delete;
    // Runs for empty and moved-from holders too, so the close function is also called with a null
    // pointer.
    ~TDoc() { rastrel_document_close(doc); }
};

// Uses EXPECT because a gtest ASSERT can't return from a function with a result. After a failed
// open the test goes on with whatever handle is in the holder.
TDoc Open(const std::string &svg, const char *base = nullptr) {
    TDoc d;
    EXPECT_EQ(rastrel_document_open_bytes(svg.data(), svg.size(), base, &d.doc), RASTREL_OK)
        << rastrel_last_error();
    return d;
}

// The defaults are filled in first, then overridden; the other order would lose the size and the
// element. The element pointer is stored as it is, so its text must outlive the options.
rastrel_render_options Options(uint32_t size, const char *element = nullptr) {
    rastrel_render_options o;
    rastrel_render_options_init(&o);
    o.size = size;
    o.element_id = element;
    return o;
}

/// Renders into a buffer with `pad` spare bytes per row, filled with 0xEE.
std::vector<uint8_t> RenderRgba(rastrel_document *doc, const rastrel_render_options &o, uint32_t &w,
                                uint32_t &h, size_t pad, rastrel_alpha alpha) {
    // The size comes from the library first, because the render call must be given the same width
    // and height.
    EXPECT_EQ(rastrel_document_render_size(doc, &o, &w, &h), RASTREL_OK) << rastrel_last_error();
    // The last row gets its padding as well. For 40 x 20 with 12 spare bytes, that is 172 * 20 =
    // 3440 bytes.
    std::vector<uint8_t> px((size_t(w) * 4 + pad) * h, 0xEE);
    EXPECT_EQ(rastrel_document_render_rgba(doc, &o, px.data(), w, h, size_t(w) * 4 + pad, alpha),
              RASTREL_OK)
        << rastrel_last_error();
    return px;
}

// The stride is in bytes and includes the padding. Channels are returned as ints so that failures
// print numbers and not characters.
std::vector<int> PixelAt(const std::vector<uint8_t> &px, size_t stride, int x, int y) {
    const uint8_t *p = px.data() + size_t(y) * stride + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A tolerance of 2 absorbs rounding: an opacity of 0.5 is 127.5 in eight bits, so 127 and 128 both
// pass.
void ExpectNear(const std::vector<int> &got, const std::vector<int> &want) {
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 2) << "channel " << i;
}

TEST(CApi, SizeViewBoxAndIdsInDocumentOrder) {
    TDoc d = Open(kShapes);
    // The origin starts at -1 because the expected value is 0, which would hide an output that was
    // never written.
    double w = 0, h = 0, x = -1, y = -1, vw = 0, vh = 0;
    ASSERT_EQ(rastrel_document_get_size(d.doc, &w, &h), RASTREL_OK);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    ASSERT_EQ(rastrel_document_get_view_box(d.doc, &x, &y, &vw, &vh), RASTREL_OK);
    EXPECT_EQ(std::vector<double>({x, y, vw, vh}), std::vector<double>({0, 0, 20, 10}));
    size_t count = 0;
    ASSERT_EQ(rastrel_document_get_id_count(d.doc, &count), RASTREL_OK);
    std::vector<std::string> ids;
    for (size_t i = 0; i < count; ++i) {
        const char *id = nullptr;
        ASSERT_EQ(rastrel_document_get_id(d.doc, i, &id), RASTREL_OK);
        // Copies the text, so the comparison below doesn't depend on how long the returned
        // pointers stay valid.
        ids.emplace_back(id);
    }
    // "Left" is the same id as "left" to references: listed once.
    EXPECT_EQ(ids, (std::vector<std::string>{"left", "dot", "cover"}));
    // The index equal to the count is one past the last id and must be refused.
    const char *id = nullptr;
    EXPECT_EQ(rastrel_document_get_id(d.doc, count, &id), RASTREL_ERROR_INVALID_ARGUMENT);
}

TEST(CApi, StraightAndPremultipliedPixelsLeaveTheRowPaddingAlone) {
    TDoc d = Open(kShapes);
    const rastrel_render_options o = Options(40);
    for (const rastrel_alpha alpha : {RASTREL_ALPHA_STRAIGHT, RASTREL_ALPHA_PREMULTIPLIED}) {
        // Names the alpha mode in failure messages, as both passes run the same checks.
        SCOPED_TRACE(alpha);
        uint32_t w = 0, h = 0;
        const size_t pad = 12;
        const auto px = RenderRgba(d.doc, o, w, h, pad, alpha);
        ASSERT_EQ(w, 40u);
        ASSERT_EQ(h, 20u);
        const size_t stride = w * 4 + pad;
        // At size 40 the scale is 2, so pixel (5,10) has its centre at (2.75, 5.25), inside the
        // red rect.
        ExpectNear(PixelAt(px, stride, 5, 10), {255, 0, 0, 255});
        // Centre x is 14.75, inside the green bar, which is opaque and covers the dot there.
        ExpectNear(PixelAt(px, stride, 29, 10), {0, 255, 0, 255});
        // Centre x is 16.75, where only the half-opaque dot paints. Straight alpha keeps blue at
        // 255, while premultiplied scales it to 128; the alpha is 128 in both.
        ExpectNear(PixelAt(px, stride, 33, 10),
                   {0, 0, alpha == RASTREL_ALPHA_STRAIGHT ? 255 : 128, 128});
        // The bytes past each row's pixels must still hold the 0xEE fill, in the last row too.
        for (uint32_t y = 0; y < h; ++y)
            for (size_t i = w * 4; i < stride; ++i)
                ASSERT_EQ(px[y * stride + i], 0xEE) << "row " << y;
    }
}

TEST(CApi, OneElementFillsThePictureWithoutTheOthers) {
    TDoc d = Open(kShapes);
    // The dot's box (through its group's transform) is 11..19 x 1..9.
    const rastrel_render_options o = Options(16, "dot");
    // The 8 x 8 box is scaled by 2 to fill 16 x 16, so pixel (8,8) has its centre at (15.25,
    // 5.25), close to the middle of the dot.
    uint32_t w = 0, h = 0;
    const auto px = RenderRgba(d.doc, o, w, h, 0, RASTREL_ALPHA_STRAIGHT);
    ASSERT_EQ(w, 16u);
    ASSERT_EQ(h, 16u);
    ExpectNear(PixelAt(px, w * 4, 8, 8), {0, 0, 255, 128});
    // Where the green bar crosses the dot in the whole picture.
    ExpectNear(PixelAt(px, w * 4, 7, 8), {0, 0, 255, 128});
    // This corner's centre is (11.25, 1.25), about 5.3 from the dot's centre and so outside its
    // radius of 4.
    ExpectNear(PixelAt(px, w * 4, 0, 0), {0, 0, 0, 0});
    // The next render without an element shows the whole document again.
    const rastrel_render_options whole = Options(40);
    EXPECT_EQ(rastrel_document_render_size(d.doc, &whole, &w, &h), RASTREL_OK);
    EXPECT_EQ(w, 40u);
    EXPECT_EQ(h, 20u);
}

TEST(CApi, CompressedBytesAndFilesGiveTheSamePng) {
    // compressBound assumes the zlib wrapper; the 64 extra bytes leave room for the longer gzip
    // header and trailer.
    std::string gz(compressBound(uLong(kShapes.size())) + 64, '\0');
    z_stream zs{};
    // Window bits of 15 plus 16 make zlib write a gzip wrapper instead of its own.
    ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The cast is needed where next_in is declared non-const; deflate only reads the input.
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(kShapes.data()));
    zs.avail_in = uInt(kShapes.size());
    zs.next_out = reinterpret_cast<Bytef *>(gz.data());
    zs.avail_out = uInt(gz.size());
    // Z_STREAM_END from a single Z_FINISH call means the whole stream fitted into the buffer.
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused zero bytes, which would otherwise follow the gzip stream.
    gz.resize(zs.total_out);
    deflateEnd(&zs);

    const auto dir = std::filesystem::path(testing::TempDir()) / "rastrel_capi_files";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "shapes.svgz").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the library opens the file.
    std::ofstream(file, std::ios::binary) << gz;

    TDoc plain = Open(kShapes), packed = Open(gz);
    TDoc fromFile;
    ASSERT_EQ(rastrel_document_open_file(file.c_str(), &fromFile.doc), RASTREL_OK)
        << rastrel_last_error();
    const rastrel_render_options o = Options(24);
    std::vector<std::vector<uint8_t>> pngs;
    for (rastrel_document *doc : {plain.doc, packed.doc, fromFile.doc}) {
        uint8_t *png = nullptr;
        size_t size = 0;
        ASSERT_EQ(rastrel_document_render_png(doc, &o, &png, &size), RASTREL_OK);
        // A PNG starts with an eight-byte signature whose second byte is 'P'.
        ASSERT_GT(size, 8u);
        EXPECT_EQ(png[1], 'P');
        // The bytes are copied before the library's buffer is released with the library's own
        // function.
        pngs.emplace_back(png, png + size);
        rastrel_free(png);
    }
    EXPECT_EQ(pngs[0], pngs[1]);
    EXPECT_EQ(pngs[0], pngs[2]);

    const std::string out = (dir / "out.png").string();
    ASSERT_EQ(rastrel_document_render_png_file(plain.doc, &o, out.c_str()), RASTREL_OK);
    std::ifstream in(out, std::ios::binary);
    // The empty braces stand for the default iterator, which marks the end of the stream.
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, pngs[0]);
    std::filesystem::remove_all(dir);
}

TEST(CApi, FailuresReportAStatusAndAMessage) {
    TDoc d = Open(kShapes);
    const std::string notSvg = "hello";
    const std::string sizeless = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    uint32_t w = 0, h = 0;
    uint8_t buffer[16];
    struct TCase {
        const char *name;
        std::function<rastrel_status()> call;
        rastrel_status status;
        const char *message;
    };
    rastrel_render_options big = Options(30000);
    rastrel_render_options missing = Options(16, "nothing");
    rastrel_render_options badBox = Options(16);
    // Only the width is given; the box height keeps its initial value.
    badBox.box_width = 10;
    rastrel_render_options badFixed = Options(16);
    // Casts a number in on purpose, to see a value the library doesn't accept refused at run time.
    badFixed.fixed = rastrel_fixed_side(7);
    const rastrel_render_options fine = Options(16);
    // Shared by the failing opens and checked after every case, so a failure must leave the
    // caller's pointer null.
    rastrel_document *none = nullptr;
    const std::vector<TCase> cases = {
        {"missing file", [&] { return rastrel_document_open_file("/nonexistent/a.svg", &none); },
         RASTREL_ERROR_IO, "a.svg"},
        {"not svg",
         [&] { return rastrel_document_open_bytes(notSvg.data(), notSvg.size(), nullptr, &none); },
         RASTREL_ERROR_PARSE, "SVG"},
        {"null out", [&] { return rastrel_document_open_bytes("x", 1, nullptr, nullptr); },
         RASTREL_ERROR_INVALID_ARGUMENT, "NULL"},
        {"null document", [&] { return rastrel_document_render_size(nullptr, &fine, &w, &h); },
         RASTREL_ERROR_INVALID_ARGUMENT, "NULL"},
        {"size too large", [&] { return rastrel_document_render_size(d.doc, &big, &w, &h); },
         RASTREL_ERROR_INVALID_ARGUMENT, "size"},
        {"half a box", [&] { return rastrel_document_render_size(d.doc, &badBox, &w, &h); },
         RASTREL_ERROR_INVALID_ARGUMENT, "box"},
        {"bad side", [&] { return rastrel_document_render_size(d.doc, &badFixed, &w, &h); },
         RASTREL_ERROR_INVALID_ARGUMENT, "fixed"},
        {"no such element", [&] { return rastrel_document_render_size(d.doc, &missing, &w, &h); },
         RASTREL_ERROR_NO_SUCH_ELEMENT, "nothing"},
        {"buffer of another size",
         [&] {
             // The buffer agrees with the 2 x 2 size and the stride of 8 passed here, so the
             // mismatch is with the render size: 20 x 10 at size 16 gives 16 x 8, which the
             // message must name.
             return rastrel_document_render_rgba(d.doc, &fine, buffer, 2, 2, 8,
                                                 RASTREL_ALPHA_STRAIGHT);
         },
         RASTREL_ERROR_INVALID_ARGUMENT, "16 x 8"},
        {"png file in no folder",
         [&] { return rastrel_document_render_png_file(d.doc, &fine, "/nonexistent/x.png"); },
         RASTREL_ERROR_IO, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The call has to come before the message checks, since each library call may replace the
        // last error.
        EXPECT_EQ(c.call(), c.status);
        // Checked separately because searching for an empty text succeeds on any message, and the
        // last case expects no particular wording.
        EXPECT_NE(std::string(rastrel_last_error()), "");
        EXPECT_NE(std::string(rastrel_last_error()).find(c.message), std::string::npos)
            << rastrel_last_error();
        EXPECT_EQ(none, nullptr);
    }
    // With no width, height or viewBox the document still opens; the missing size is reported only
    // when a render size is asked for.
    TDoc empty = Open(sizeless);
    EXPECT_EQ(rastrel_document_render_size(empty.doc, &fine, &w, &h), RASTREL_ERROR_NO_SIZE);
    // A call that succeeds clears the message.
    EXPECT_EQ(rastrel_document_render_size(d.doc, &fine, &w, &h), RASTREL_OK);
    EXPECT_STREQ(rastrel_last_error(), "");
}

TEST(CApi, ColoursReadAsSvgWritesThem) {
    // Results are laid out as 0xAARRGGBB, while the text puts alpha last: "#00ff0080" becomes
    // 0x8000FF00.
    const std::vector<std::pair<const char *, uint32_t>> cases = {
        {"white", 0xFFFFFFFF}, {"#f00", 0xFFFF0000}, {"#00ff0080", 0x8000FF00},
        {"none", 0},           {"Transparent", 0},   {"rgb(0 0 255)", 0xFF0000FF},
    };
    for (const auto &[text, want] : cases) {
        SCOPED_TRACE(text);
        // Starts at a value that no case expects, so the zero for "none" must really have been
        // written.
        uint32_t got = 1;
        EXPECT_EQ(rastrel_parse_color(text, &got), RASTREL_OK);
        EXPECT_EQ(got, want);
    }
    uint32_t got = 0;
    EXPECT_EQ(rastrel_parse_color("bluish", &got), RASTREL_ERROR_INVALID_ARGUMENT);
}

/// The PNG file a render gives.
std::string RenderPng(rastrel_document *doc, const rastrel_render_options &o) {
    uint8_t *png = nullptr;
    size_t size = 0;
    EXPECT_EQ(rastrel_document_render_png(doc, &o, &png, &size), RASTREL_OK)
        << rastrel_last_error();
    // Takes a copy so that the library's buffer can be freed before returning.
    std::string bytes(reinterpret_cast<const char *>(png), size);
    rastrel_free(png);
    return bytes;
}

TEST(CApi, OptionsOfVersion01KeepTheirMeaning) {
    // A program built against 0.1 fills the 64 bytes it knows with the
    // library's function of that version; the fields past them are not
    // read, and its edge rule stays the one it asked for.
    struct TOptions01 {
        rastrel_render_options head; // only the first 64 bytes are the program's
    };
    // The alignment lets these raw bytes be used as the options struct.
    alignas(rastrel_render_options) unsigned char raw[sizeof(rastrel_render_options)];
    std::memset(raw, 0xAB, sizeof raw);
    // The parentheses around the name in the next call keep a function-like macro from expanding,
    // so the function itself is called. That leaves struct_size at 0, while the plain call further
    // down stores the full size.
    auto *old = reinterpret_cast<rastrel_render_options *>(raw);
    (rastrel_render_options_init)(old);
    EXPECT_EQ(old->struct_size, 0u);
    EXPECT_EQ(old->size, 256u);
    for (size_t i = 64; i < sizeof raw; ++i)
        ASSERT_EQ(raw[i], 0xAB) << "byte " << i << " past the fields of 0.1 was written";
    old->size = 24;
    old->antialias = RASTREL_ANTIALIAS_FULL;
    TDoc d = Open(kShapes);
    rastrel_render_options now;
    rastrel_render_options_init(&now);
    EXPECT_EQ(now.struct_size, sizeof now);
    // The current default is another edge rule, so it must be set to FULL below for the two
    // renders to be comparable.
    EXPECT_EQ(now.antialias, RASTREL_ANTIALIAS_EXACT);
    now.size = 24;
    now.antialias = RASTREL_ANTIALIAS_FULL;
    // Bytes 64 and up of the old struct still hold 0xAB here, so values read from them would be
    // nonsense settings.
    EXPECT_EQ(RenderPng(d.doc, *old), RenderPng(d.doc, now));
    static_assert(sizeof(TOptions01) == sizeof(rastrel_render_options));
}

TEST(CApi, OptionsOutOfRangeAreRefused) {
    TDoc d = Open(kShapes);
    const std::vector<std::pair<const char *, std::function<void(rastrel_render_options &)>>>
        cases = {
            {"zoom", [](rastrel_render_options &o) { o.zoom = 5000; }},
            {"dpi", [](rastrel_render_options &o) { o.dpi = 0; }},
            {"opacity", [](rastrel_render_options &o) { o.opacity = 2; }},
            {"grayscale and color",
             [](rastrel_render_options &o) {
                 o.grayscale = 1;
                 o.use_color = 1;
             }},
            {"region",
             [](rastrel_render_options &o) {
                 // Size 20 gives a 20 x 10 picture, and columns 15 to 25 run past its right edge;
                 // the two rows fit.
                 o.size = 20;
                 o.region_x = 15;
                 o.region_width = 10;
                 o.region_height = 2;
             }},
        };
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        // Built anew for each case, so a refusal can only come from that case's change.
        rastrel_render_options o;
        rastrel_render_options_init(&o);
        change(o);
        uint32_t w = 0, h = 0;
        EXPECT_EQ(rastrel_document_render_size(d.doc, &o, &w, &h), RASTREL_ERROR_INVALID_ARGUMENT);
    }
}

TEST(CApi, RegionsTileThePicture) {
    TDoc d = Open(kShapes);
    rastrel_render_options o = Options(50);
    uint32_t w = 0, h = 0;
    // Rendered before any region is set, so it serves as the reference for all the tiles.
    const auto whole = RenderRgba(d.doc, o, w, h, 0, RASTREL_ALPHA_PREMULTIPLIED);
    // At 50 x 25 these are the whole picture, an inner tile, the last pixel, and the full-width
    // rows 12 to 24.
    for (const auto [x, y, tw, th] : std::vector<std::array<uint32_t, 4>>{
             {0, 0, 50, 25}, {7, 3, 11, 13}, {49, 24, 1, 1}, {0, 12, 50, 13}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        o.region_x = x;
        o.region_y = y;
        o.region_width = tw;
        o.region_height = th;
        uint32_t rw = 0, rh = 0;
        const auto part = RenderRgba(d.doc, o, rw, rh, 0, RASTREL_ALPHA_PREMULTIPLIED);
        ASSERT_EQ(rw, tw);
        ASSERT_EQ(rh, th);
        // Rows must match byte for byte, with no tolerance. For the tile at (7,3), row 0 is
        // compared with the whole picture from byte (3 * 50 + 7) * 4 = 628.
        for (uint32_t row = 0; row < th; ++row)
            ASSERT_TRUE(std::equal(part.begin() + std::ptrdiff_t(row * tw * 4),
                                   part.begin() + std::ptrdiff_t((row + 1) * tw * 4),
                                   whole.begin() + std::ptrdiff_t(((y + row) * w + x) * 4)))
                << "row " << row;
    }
}

TEST(CApi, OpenOptionsGiveStyleSheetsAndFolders) {
    const std::string svg = kShapes;
    rastrel_open_options oo;
    rastrel_open_options_init(&oo);
    EXPECT_EQ(oo.struct_size, sizeof oo);
    // A style rule outranks the fill attribute, so the red rect must turn blue.
    oo.stylesheet = "#left { fill: #00f }";
    rastrel_document *styled = nullptr;
    ASSERT_EQ(rastrel_document_open_bytes_with(svg.data(), svg.size(), &oo, &styled), RASTREL_OK)
        << rastrel_last_error();
    TDoc owner;
    // Hands the raw handle to the holder, which closes it when the test ends.
    owner.doc = styled;
    uint32_t w = 0, h = 0;
    const auto px = RenderRgba(styled, Options(20), w, h, 0, RASTREL_ALPHA_STRAIGHT);
    ExpectNear(PixelAt(px, w * 4, 2, 5), {0, 0, 255, 255});
    // Cleared so that the file is the only style source in the failing call.
    oo.stylesheet = nullptr;
    oo.stylesheet_file = "/nonexistent/user.css";
    rastrel_document *none = nullptr;
    EXPECT_EQ(rastrel_document_open_bytes_with(svg.data(), svg.size(), &oo, &none),
              RASTREL_ERROR_IO);
    EXPECT_NE(std::string(rastrel_last_error()).find("user.css"), std::string::npos);
    EXPECT_EQ(none, nullptr);
}

TEST(CApi, NotesElementBoxesAndProcessSettings) {
    const std::string svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">
        <image href="../photo.png" width="10" height="10"/>
        <rect id="r" x="2" y="3" width="4" height="5" transform="translate(1 1)"/></svg>)svg";
    TDoc d = Open(svg, "/tmp");
    // Starts at 9 so that the zero below must come from the library.
    size_t count = 9;
    ASSERT_EQ(rastrel_document_get_note_count(d.doc, &count), RASTREL_OK);
    EXPECT_EQ(count, 0u);
    // The result is dropped; rendering is what makes the note about the image appear, taking the
    // count from 0 to 1.
    RenderPng(d.doc, Options(10));
    ASSERT_EQ(rastrel_document_get_note_count(d.doc, &count), RASTREL_OK);
    ASSERT_EQ(count, 1u);
    const char *note = nullptr;
    ASSERT_EQ(rastrel_document_get_note(d.doc, 0, &note), RASTREL_OK);
    EXPECT_NE(std::string(note).find("../photo.png"), std::string::npos) << note;
    EXPECT_EQ(rastrel_document_get_note(d.doc, 1, &note), RASTREL_ERROR_INVALID_ARGUMENT);
    double x = 0, y = 0, bw = 0, bh = 0;
    ASSERT_EQ(rastrel_document_get_element_box(d.doc, "r", &x, &y, &bw, &bh), RASTREL_OK);
    // The box includes the element's own transform: (2,3) moved by (1,1) is (3,4), and the size
    // stays 4 x 5.
    EXPECT_EQ(std::vector<double>({x, y, bw, bh}), std::vector<double>({3, 4, 4, 5}));
    EXPECT_EQ(rastrel_document_get_element_box(d.doc, "nope", &x, &y, &bw, &bh),
              RASTREL_ERROR_NO_SUCH_ELEMENT);
    EXPECT_EQ(rastrel_set_work_limit_factor(0.5), RASTREL_ERROR_INVALID_ARGUMENT);
    // This call and the ones below take no document. The accepted ones are checked by status
    // alone, not by their effect on a render.
    EXPECT_EQ(rastrel_set_work_limit_factor(1), RASTREL_OK);
    EXPECT_EQ(rastrel_set_language("de"), RASTREL_OK);
    EXPECT_EQ(rastrel_set_language(nullptr), RASTREL_OK);
    rastrel_font_choices fonts;
    rastrel_font_choices_init(&fonts);
    // A list of one entry that is itself null, which is refused, whereas a null pointer for the
    // whole struct is accepted below.
    const char *missing[] = {nullptr};
    fonts.font_files = missing;
    fonts.font_file_count = 1;
    EXPECT_EQ(rastrel_set_font_choices(&fonts), RASTREL_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(rastrel_set_font_choices(nullptr), RASTREL_OK);
}

} // namespace
