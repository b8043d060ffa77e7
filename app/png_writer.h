// A blank-able 8-bit RGBA image that saves itself as a PNG file, and the PNG
// encoder. Files hold IHDR, (PLTE, tRNS,) IDAT and IEND chunks, with IDAT
// chunks of at most 65535 data bytes. By default they are 8-bit RGBA; the
// row filters and the compression level are chosen per picture by what they
// cost and save (see TPngCompression).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace rastrel {

/// How hard the encoder works for a smaller file. The pixels are the same
/// whatever the choice.
enum class TPngCompression {
    /// No row filters, a quick compression level.
    pcFast,
    /// No row filters for pictures up to kSampledPngPixels; larger ones
    /// compare no filters with filters chosen per row on a sample of their
    /// rows and take the smaller.
    pcDefault,
    /// Tries no filters and filters chosen per row on the whole picture and
    /// compresses the smaller at the highest level (much slower).
    pcBest,
};

struct TPngOptions {
    TPngCompression compression = TPngCompression::pcDefault;
    /// The smallest lossless form instead of 8-bit RGBA: RGB when every
    /// pixel is opaque, grey when every pixel is neutral, a palette (with
    /// tRNS) for at most 256 colours, at the smallest bit depth. Decoding
    /// gives exactly the same RGBA samples.
    bool optimize = false;
    bool operator==(const TPngOptions &) const = default;
};

/// Pictures of more pixels than this choose their row filters from a sample
/// under TPngCompression::pcDefault.
inline constexpr size_t kSampledPngPixels = size_t(512) * 512;

class TPngImage {
public:
    /// A blank image (all samples 0) of colour type 6, bit depth 8.
    TPngImage(int width, int height);

    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    /// Row y as R, G, B, A bytes per pixel.
    std::span<uint8_t> Row(int y) {
        return {fData.data() + size_t(y) * size_t(fWidth) * 4, size_t(fWidth) * 4};
    }
    std::span<const uint8_t> Row(int y) const {
        return {fData.data() + size_t(y) * size_t(fWidth) * 4, size_t(fWidth) * 4};
    }

    /// The complete PNG file.
    std::vector<uint8_t> Encode(const TPngOptions &options = {}) const;
    /// Writes the file through a temporary file in the same directory that is
    /// renamed over the target, so a failed write never leaves a truncated
    /// file in place of a good one. Throws std::runtime_error on failure.
    void SaveToFile(const std::string &fileName) const;

private:
    /// The file in the calling thread's buffer (see EncodePngRows).
    std::span<const uint8_t> EncodeToThreadBuffer(const TPngOptions &options = {}) const;

    int fWidth;
    int fHeight;
    std::vector<uint8_t> fData;
};

/// Writes row y of an image as width * 4 bytes R, G, B, A into `rgba`.
using TPngRowSource = std::function<void(int y, uint8_t *rgba)>;

/// The PNG file of a width x height RGBA image, its rows taken from
/// `rowSource` once each from the top straight into the buffer that is
/// compressed. The bytes lie in a buffer of the calling thread, valid until
/// its next encoding; the buffers of one picture are kept for the next (up to
/// 72 MiB each, the rows of a 4096 x 4096 picture). Throws std::runtime_error for an image without
/// rows or columns.
std::span<const uint8_t> EncodePngRows(int width, int height, const TPngRowSource &rowSource,
                                       const TPngOptions &options = {});

/// Receives the bytes of a file piece by piece, in order.
using TByteSink = std::function<void(std::span<const uint8_t>)>;

/// Images whose filtered rows take more than this many bytes are compressed
/// as their rows come (see WritePngRows).
inline constexpr size_t kStreamedPngBytes = size_t(256) << 20;

/// The PNG file of EncodePngRows handed to `sink`. Up to `streamAbove` bytes
/// of rows the file is that of EncodePngRows, in one piece; a larger image is
/// compressed row by row (8-bit RGBA without row filters, zlib level 6,
/// whatever the options) and handed over one IDAT chunk at a time, so that
/// neither its rows nor its compressed stream is ever held whole. Throws as
/// EncodePngRows does.
void WritePngRows(int width, int height, const TPngRowSource &rowSource, const TByteSink &sink,
                  const TPngOptions &options = {}, size_t streamAbove = kStreamedPngBytes);

/// Writes bytes to fileName through a temporary file renamed over it.
void WriteFileAtomically(const std::string &fileName, std::span<const uint8_t> bytes);

/// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files being written
/// (".NAME.png.PID-N.tmp" beside each target) before they end the process as
/// they would have. For programs that end on these signals (not for those
/// that handle them: a handler set later takes their place).
void RemoveTemporaryFilesOnSignals();
/// The same for the bytes `produce` hands to its sink; the temporary file is
/// made when the first bytes come, and removed again when `produce` throws.
void WriteFileAtomically(const std::string &fileName,
                         const std::function<void(const TByteSink &)> &produce);

} // namespace rastrel
