/*
 * Recognises gzip data by its first two bytes and inflates it in memory with zlib, leaving the
 * output empty and an error text set on failure.
 */
#include "svg/vexa_svg_gzip.h"

#include <zlib.h>

#include <memory>

namespace vexa {

bool IsGzipData(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

bool InflateGzip(std::string_view bytes, std::string &out, std::string &error) {
    out.clear();
    z_stream zs{};
    // 16 + MAX_WBITS: a gzip wrapper, not a zlib one.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        error = "Cannot decompress the file";
        return false;
    }
    const std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&zs, inflateEnd);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    char buf[65536];
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        const int ret = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
        // Checked after each chunk, so the output passes the limit by at most one 64 KiB buffer
        // before the call gives up.
        if (out.size() > kMaxSvgFileBytes) {
            out.clear();
            error = "The compressed file expands beyond " + std::to_string(kMaxSvgFileBytes >> 20) +
                    " MB";
            return false;
        }
        if (ret == Z_STREAM_END) {
            // Concatenated gzip members (as gzip itself writes them) go on.
            if (zs.avail_in == 0)
                return true;
            // The reset keeps the input position, so the next member's output is appended to the
            // last.
            if (inflateReset(&zs) != Z_OK)
                break;
            continue;
        }
        // Input used up with room left in the buffer means the stream was cut short. A full buffer
        // may hide pending output, so the loop runs again.
        if (ret != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0))
            break;
    }
    out.clear();
    error = "The compressed file is damaged or incomplete";
    return false;
}

} // namespace vexa
