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
    // Filtered scanlines: a filter byte (1 = Sub) before each row.
    const size_t rowBytes = size_t(fWidth) * 4;
    std::vector<uint8_t> raw((rowBytes + 1) * size_t(fHeight));
    for (int y = 0; y < fHeight; ++y) {
        const uint8_t* src = fData.data() + size_t(y) * rowBytes;
        uint8_t* dst = raw.data() + size_t(y) * (rowBytes + 1);
        dst[0] = 1;
        for (size_t i = 0; i < rowBytes; ++i)
            dst[1 + i] = uint8_t(src[i] - (i >= 4 ? src[i - 4] : 0));
    }

    uLongf zlen = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), kCompressionLevel) != Z_OK)
        throw std::runtime_error("PNG compression failed");
    z.resize(zlen);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    PutU32(ihdr, uint32_t(fWidth));
    PutU32(ihdr, uint32_t(fHeight));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutChunk(out, "IHDR", ihdr.data(), ihdr.size());
    for (size_t pos = 0; pos < z.size(); pos += kMaxIdatBytes)
        PutChunk(out, "IDAT", z.data() + pos, std::min(kMaxIdatBytes, z.size() - pos));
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
