#include "svgdoc/svg_file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <memory>

namespace vexa {

namespace {

std::string TooLargeMessage() {
    return "The file is larger than " + std::to_string(kMaxSvgFileBytes >> 20) + " MB";
}

} // namespace

bool ReadSvgFileBytes(const std::string &fileName, std::string &bytes, std::string &error) {
    bytes.clear();
    // Opened without waiting, so that a FIFO is refused instead of waiting
    // for a writer.
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = "Cannot open file \"" + fileName + "\". " + std::strerror(errno);
        return false;
    }
    struct TClose {
        int fd;
        ~TClose() { close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Not a regular file: " + fileName;
        return false;
    }
    if (uint64_t(st.st_size) > kMaxSvgFileBytes) {
        error = TooLargeMessage();
        return false;
    }
    bytes.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "Cannot read file \"" + fileName + "\". " + std::strerror(errno);
            bytes.clear();
            return false;
        }
        if (n == 0)
            return true;
        if (bytes.size() + size_t(n) > kMaxSvgFileBytes) {
            error = TooLargeMessage();
            bytes.clear();
            return false;
        }
        bytes.append(buf, size_t(n));
    }
}

bool ReadSvgStreamBytes(std::istream &in, std::string &bytes, std::string &error) {
    bytes.clear();
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        const size_t n = size_t(in.gcount());
        if (bytes.size() + n > kMaxSvgFileBytes) {
            error = TooLargeMessage();
            bytes.clear();
            return false;
        }
        bytes.append(buf, n);
    }
    return true;
}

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
        if (out.size() > kMaxInflatedSvgBytes) {
            out.clear();
            error = "The compressed file expands beyond " +
                    std::to_string(kMaxInflatedSvgBytes >> 20) + " MB";
            return false;
        }
        if (ret == Z_STREAM_END) {
            // Concatenated gzip members (as gzip itself writes them) go on.
            if (zs.avail_in == 0)
                return true;
            if (inflateReset(&zs) != Z_OK)
                break;
            continue;
        }
        if (ret != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0))
            break;
    }
    out.clear();
    error = "The compressed file is damaged or incomplete";
    return false;
}

std::string SvgTextOfFileBytes(std::string bytes, std::string &error) {
    if (!IsGzipData(bytes))
        return bytes;
    std::string text;
    InflateGzip(bytes, text, error);
    return text;
}

bool IsSvgFileName(std::string_view name) {
    auto endsWith = [name](std::string_view ext) {
        if (name.size() <= ext.size())
            return false;
        const std::string_view tail = name.substr(name.size() - ext.size());
        for (size_t i = 0; i < ext.size(); ++i) {
            char c = tail[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != ext[i])
                return false;
        }
        return true;
    };
    return endsWith(".svg") || endsWith(".svgz");
}

} // namespace vexa
