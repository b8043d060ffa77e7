// Rendering a document into a PNG file.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/png_writer.h"
#include "platform/bitmap.h"
#include "svgdoc/svg_interfaces.h"

namespace rastrel {

/// Renders svg into a transparent width x height bitmap (aspect ratio kept
/// when keepAspectRatio is set, centred) and saves it as an RGBA PNG file
/// under fileName with its extension replaced by ".png". Throws the error of
/// whatever step fails; nothing is left behind at the target then.
void SaveSvgAsPng(int width, int height, vexa::ISVG &svg, bool keepAspectRatio,
                  const std::string &fileName, uint32_t background = 0,
                  const TPngOptions &png = {});

/// The same render as SaveSvgAsPng over `background` (straight ARGB; 0 is
/// transparent), returned as the bytes of the PNG file.
std::vector<uint8_t> RenderSvgToPng(int width, int height, vexa::ISVG &svg, bool keepAspectRatio,
                                    uint32_t background = 0, const TPngOptions &png = {});

/// The render of SaveSvgAsPng, its PNG file handed to `sink` piece by piece
/// (a poster row by row: see WritePngRows). Nothing reaches the sink when
/// the render fails.
void RenderSvgAsPng(int width, int height, vexa::ISVG &svg, bool keepAspectRatio,
                    uint32_t background, const TByteSink &sink, const TPngOptions &png = {});

/// The render of SaveSvgAsPng as a width x height bitmap of premultiplied
/// colour over `background`.
void RenderSvgToBitmap(TBitmap32 &bitmap, int width, int height, vexa::ISVG &svg,
                       bool keepAspectRatio, uint32_t background = 0);

/// Converts a bitmap to an RGBA PNG image with straight alpha. An empty
/// bitmap gives a 1 x 1 fully transparent image.
std::unique_ptr<TPngImage> BitmapToPng(const TBitmap32 &bitmap);

/// The PNG file of BitmapToPng(bitmap), encoded straight from the bitmap row
/// by row; the bytes lie in a buffer of the calling thread (see
/// EncodePngRows).
std::span<const uint8_t> EncodeBitmapAsPng(const TBitmap32 &bitmap, const TPngOptions &png = {});
/// The same file handed to `sink` (see WritePngRows): a large bitmap is
/// compressed row by row.
void WriteBitmapAsPng(const TBitmap32 &bitmap, const TByteSink &sink, const TPngOptions &png = {});

/// 255 * c / a rounded half to even and capped at 255; 0 when a is 0.
uint8_t UnpremultiplyChannel(uint8_t c, uint8_t a);

} // namespace rastrel
