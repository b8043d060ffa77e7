// libFuzzer target for the font reader and what sits directly on it: bytes ->
// tables -> character map -> glyph outlines -> weight, then the glyph cache
// and line layout over the same font.
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/vexa_text.h"
#include "text/vexa_text_chunks.h"

using namespace vexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TFontReader reader;
    if (!reader.LoadFromBytes(data, size))
        return 0;
    (void)reader.GetFontInfo();
    int32_t nextX = 0;
    TGlyphInfo info;
    // The code points the reader itself probes (family, weight), a few that
    // text drawing meets, some beyond the BMP, and one taken from the input
    // so the fuzzer can steer the character map lookups.
    uint32_t fromInput = 0;
    for (size_t i = 0; i < 4 && i < size; ++i)
        fromInput = fromInput << 8 | data[size - 1 - i];
    for (uint32_t cp : {0u, 32u, 0x41u, 0x47u, 0x54u, 0x56u, 0x59u, 0x61u, 0x69u, 0x6Du, 0x79u,
                        0xA0u, 0x4E00u, 0xFFFFu, 0x1F600u, fromInput, fromInput & 0xFFFF})
        reader.GetGlyphInfo(cp, nextX, info);
    (void)reader.GetWeight();

    TFontCache cache(&reader, 20);
    std::u16string text = u"AV Type, ww\nfi \xD83D\xDE00 end";
    double end = 0;
    (void)cache.GetTextOutline(0, 0, text, 2, end);
    TChunkedText chunks(text, 0, clBlack32, &cache);
    (void)chunks.GetTextGlyphs({0, 0, 120, 80}, taJustify, tvaMiddle, 0);
    TPathsD onPath;
    int32_t done = 0;
    TextAlongPath(text, {{0, 0}, {50, 10}, {100, 0}}, cache, 1, 0, 0, 2, onPath, end, done);
    return 0;
}
