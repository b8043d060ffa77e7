// The GIF decoder over giflib: the first frame, drawn on the logical screen
// as a browser shows a still GIF.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "raster/vexa_fmt_codecs.h"

namespace vexa {

namespace {

// Read cursor over the encoded bytes, which it does not own. pos never exceeds size, so size - pos
// cannot wrap around.
struct TGifSource {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

// Read callback for giflib, which finds the cursor in UserData. Near the end it returns fewer
// bytes than requested, and giflib treats the short count as a read error.
int ReadGifBytes(GifFileType *gif, GifByteType *buffer, int count) {
    auto *src = static_cast<TGifSource *>(gif->UserData);
    if (count <= 0)
        return 0;
    const size_t n = std::min(size_t(count), src->size - src->pos);
    std::memcpy(buffer, src->data + src->pos, n);
    src->pos += n;
    return int(n);
}

/// Closes the file on every exit path.
struct TGifCloser {
    GifFileType *gif;
    ~TGifCloser() {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

// Walks the records until the first image, remembering the transparent index of a graphics control
// extension on the way, and returns once that image is drawn. Later frames are not read. On
// failure pixels may be partly filled, so the caller must drop it.
bool DecodeFirstFrame(GifFileType *gif, TArrayOfColor32 &pixels, int &width, int &height) {
    width = gif->SWidth;
    height = gif->SHeight;
    // No colour index is negative, so -1 means that nothing is transparent.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return false;
        if (type == TERMINATE_RECORD_TYPE)
            return false; // no image at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                return false;
            // ext[0] is the length of the data block and the data starts at ext + 1. The test
            // ensures the four bytes of a control block are present.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be consumed until giflib returns null, or the next
            // record type would be read from the middle of the extension.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    return false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return false;
        const GifImageDesc &desc = gif->Image;
        // Some writers leave the logical screen at 0 x 0.
        if (width <= 0 || height <= 0) {
            // The screen then just reaches the far edges of the frame: a frame 100 wide at Left 10
            // gives a width of 110.
            width = desc.Left + desc.Width;
            height = desc.Top + desc.Height;
        }
        // The frame is tested as well as the screen, since its width and height size the line
        // buffer and the row order.
        if (!AcceptableImageSize(width, height) || !AcceptableImageSize(desc.Width, desc.Height))
            return false;
        // A colour table local to the frame takes precedence over the global one.
        const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map || !map->Colors)
            return false;
        std::vector<GifPixelType> line(size_t(desc.Width));
        pixels.assign(size_t(width) * size_t(height), 0);
        // Interlaced frames store rows in four passes.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        std::vector<int> order;
        order.reserve(size_t(desc.Height));
        // For a height of 10 the passes give rows 0 8, 4, 2 6, then 1 3 5 7 9.
        if (desc.Interlace) {
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
                    order.push_back(y);
        } else {
            for (int y = 0; y < desc.Height; ++y)
                order.push_back(y);
        }
        for (int row : order) {
            // Rows come from one continuous compressed stream, so a row that falls outside the
            // screen still has to be decoded before it is skipped.
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
                return false;
            const int y = desc.Top + row;
            if (y < 0 || y >= height)
                continue;
            TColor32 *dst = pixels.data() + size_t(y) * size_t(width);
            for (int i = 0; i < desc.Width; ++i) {
                const int x = desc.Left + i;
                const int index = line[size_t(i)];
                // Skipped pixels keep the 0 they were assigned, which is fully transparent. This
                // also covers indices beyond the end of the colour table.
                if (x < 0 || x >= width || index == transparent || index >= map->ColorCount)
                    continue;
                const GifColorType &c = map->Colors[index];
                dst[x] = 0xFF000000u | (TColor32(c.Red) << 16) | (TColor32(c.Green) << 8) | c.Blue;
            }
        }
        return true;
    }
}

class TImageFormat_GIF : public TImageFormat_Codec {
public:
    bool HasSignature(const uint8_t *data, size_t size) const override {
        return size >= 6 &&
               (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
    }
    bool Decode(const uint8_t *data, size_t size, TPictura &img) const override {
        TGifSource src{data, size, 0};
        int error = 0;
        // Declared after src, so the file is closed while the cursor that giflib points to still
        // exists.
        TGifCloser file{DGifOpen(&src, ReadGifBytes, &error)};
        if (!file.gif)
            return false;
        TArrayOfColor32 pixels;
        int w = 0, h = 0;
        if (!DecodeFirstFrame(file.gif, pixels, w, h))
            return false;
        img.AssignPixelArray(std::move(pixels), w, h, false);
        return true;
    }
};

} // namespace

std::unique_ptr<TImageFormat> NewImageFormatGIF() {
    return std::make_unique<TImageFormat_GIF>();
}

} // namespace vexa
