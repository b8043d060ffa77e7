#include "app/png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "app/path_utils.h"

namespace rastrel {

namespace {

constexpr int kCompressionLevel = 7;
constexpr size_t kMaxIdatBytes = 65535;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t len) {
    PutU32(out, uint32_t(len));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (len) out.insert(out.end(), data, data + len);
    const uLong crc = crc32(0L, out.data() + start, uInt(len + 4));
    PutU32(out, uint32_t(crc));
}

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

TPngImage::TPngImage(int width, int height)
    : fWidth(width < 0 ? 0 : width), fHeight(height < 0 ? 0 : height),
      fData(size_t(fWidth) * size_t(fHeight) * 4, 0) {}

std::vector<uint8_t> TPngImage::Encode() const {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    PutU32(ihdr, uint32_t(fWidth));
    PutU32(ihdr, uint32_t(fHeight));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutChunk(out, "IHDR", ihdr.data(), ihdr.size());

    // The rows are filtered and compressed one at a time into an IDAT-sized
    // buffer, so no copy of the whole image is ever made.
    z_stream zs{};
    if (deflateInit(&zs, kCompressionLevel) != Z_OK)
        throw std::runtime_error("PNG compression failed");
    const size_t rowBytes = size_t(fWidth) * 4;
    std::vector<uint8_t> row(rowBytes + 1);
    std::vector<uint8_t> idat(kMaxIdatBytes);
    size_t used = 0;
    auto pump = [&](int flush) {
        int ret = Z_OK;
        do {
            zs.next_out = idat.data() + used;
            zs.avail_out = uInt(kMaxIdatBytes - used);
            ret = deflate(&zs, flush);
            if (ret == Z_STREAM_ERROR) {
                deflateEnd(&zs);
                throw std::runtime_error("PNG compression failed");
            }
            used = kMaxIdatBytes - zs.avail_out;
            if (used == kMaxIdatBytes) {
                PutChunk(out, "IDAT", idat.data(), used);
                used = 0;
            }
        } while (zs.avail_in > 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    };
    for (int y = 0; y < fHeight; ++y) {
        const uint8_t* src = fData.data() + size_t(y) * rowBytes;
        row[0] = 1;  // Sub
        for (size_t i = 0; i < rowBytes && i < 4; ++i) row[1 + i] = src[i];
        for (size_t i = 4; i < rowBytes; ++i) row[1 + i] = uint8_t(src[i] - src[i - 4]);
        zs.next_in = row.data();
        zs.avail_in = uInt(row.size());
        pump(Z_NO_FLUSH);
    }
    zs.next_in = nullptr;
    zs.avail_in = 0;
    pump(Z_FINISH);
    deflateEnd(&zs);
    if (used > 0) PutChunk(out, "IDAT", idat.data(), used);
    PutChunk(out, "IEND", nullptr, 0);
    return out;
}

void TPngImage::SaveToFile(const std::string& fileName) const {
    const std::vector<uint8_t> bytes = Encode();
    WriteFileAtomically(fileName, bytes);
}

void WriteFileAtomically(const std::string& fileName, std::span<const uint8_t> bytes) {
    const auto slash = fileName.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::string tmp = dir + "." + base + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        const int err = errno;
        throw std::runtime_error("Cannot create file \"" + fileName + "\". " + ErrnoText(err));
    }
    // mkstemp makes the file private; give it the mode a plain create would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    auto fail = [&](int err) {
        close(fd);
        unlink(tmp.c_str());
        throw std::runtime_error("Cannot write file \"" + fileName + "\". " + ErrnoText(err));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += size_t(n);
    }
    if (close(fd) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        throw std::runtime_error("Cannot write file \"" + fileName + "\". " + ErrnoText(err));
    }
    if (rename(tmp.c_str(), fileName.c_str()) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        throw std::runtime_error("Cannot create file \"" + fileName + "\". " + ErrnoText(err));
    }
}

}  // namespace rastrel
