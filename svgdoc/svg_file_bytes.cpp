/*
 * Gets the bytes of a document from a named file or an open stream into memory under one size
 * limit, and turns gzip data into SVG text. Both readers empty `bytes` first and empty it again on
 * a failure after reading began, so a refused document leaves no partial content behind.
 * SvgTextOfFileBytes takes bytes read this way and decides by their content, not by the file name,
 * whether to inflate them.
 */
#include "svgdoc/svg_file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>

namespace vexa {

namespace {

// The shift by 20 divides by 1024 * 1024, so a limit that is not a whole number of MB is shown
// rounded down.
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
    // Closes the descriptor on every return below. It is declared after the check of `fd`, so it
    // never holds a negative one.
    struct TClose {
        int fd;
        ~TClose() { close(fd); }
    } closer{fd};
    // The open descriptor is examined, not the name, so the checks hold for the very file that is
    // read even if the name is replaced meanwhile.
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
        // A signal interrupted the read before any data arrived; nothing is lost by asking again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "Cannot read file \"" + fileName + "\". " + std::strerror(errno);
            bytes.clear();
            return false;
        }
        if (n == 0)
            return true;
        // The size is checked again here because the file may have grown since fstat.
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
        // The last block is usually short and sets the stream's fail state, yet gcount still tells
        // how many bytes arrived. They are appended before the loop tests the stream again.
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

std::string SvgTextOfFileBytes(std::string bytes, std::string &error) {
    if (!IsGzipData(bytes))
        return bytes;
    std::string text;
    InflateGzip(bytes, text, error);
    return text;
}

bool IsSvgFileName(std::string_view name) {
    auto endsWith = [name](std::string_view ext) {
        // At least one character must stand before the extension: ".svg" alone has 4 characters,
        // not more than 4, and is refused, while "a.svg" passes.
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
