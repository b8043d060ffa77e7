// Decoders for the common raster formats, registered in the image-format
// registry beside the bitmap format: PNG (libpng), JPEG (libjpeg-turbo), GIF
// (giflib, first frame) and WebP (libwebp, still images). They read only;
// saving through them fails.
//
// Input is untrusted: every decoder checks the stated size against
// kMaxPictureSide and kMaxDecodedPixels before it allocates, reads a stream
// of at most kMaxEncodedBytes, and leaves the target image unchanged when
// decoding fails part-way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "raster/vexa_fmt_bmp.h"
#include "raster/vexa_limits.h"

namespace vexa {

/// A read-only format decoded from bytes in memory.
class TImageFormat_Codec : public TImageFormat {
public:
    bool IsValidImageStream(std::istream &stream) override;
    /// Saving is not offered: the stream's fail bit is set.
    void SaveToStream(std::ostream &stream, const TPictura &img, int quality = 0) override;
    bool SaveToFile(const std::string &filename, const TPictura &img, int quality = 0) override;
    bool LoadFromStream(std::istream &stream, TPictura &img, int imgIndex = 0) override;
    bool CopyToClipboard(const TPictura &) override { return false; }
    bool CanPasteFromClipboard() override { return false; }
    bool PasteFromClipboard(TPictura &) override { return false; }

    /// True when the first bytes carry this format's signature.
    virtual bool HasSignature(const uint8_t *data, size_t size) const = 0;
    /// Decodes into img (straight alpha); false, img unchanged, on any fault.
    virtual bool Decode(const uint8_t *data, size_t size, TPictura &img) const = 0;
};

/// True when a decoder may allocate an image of this size.
bool AcceptableImageSize(int64_t width, int64_t height);

std::unique_ptr<TImageFormat> NewImageFormatPNG();
std::unique_ptr<TImageFormat> NewImageFormatJPEG();
std::unique_ptr<TImageFormat> NewImageFormatGIF();
std::unique_ptr<TImageFormat> NewImageFormatWEBP();

} // namespace vexa
