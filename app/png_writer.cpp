#include "app/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "app/lang_utils.h"
#include "app/text_utils.h"

namespace rastrel {

namespace {

constexpr int kCompressionLevel = 7;
constexpr size_t kMaxIdatBytes = 65535;

uint8_t *PutU32(uint8_t *out, uint32_t v) {
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
    return out + 4;
}

/// Writes a chunk at `out` (12 + len bytes) and returns its end.
uint8_t *PutChunk(uint8_t *out, const char type[4], const uint8_t *data, size_t len) {
    uint8_t *start = PutU32(out, uint32_t(len));
    std::memcpy(start, type, 4);
    if (len)
        std::memcpy(start + 4, data, len);
    return PutU32(start + 4 + len, libdeflate_crc32(0, start, len + 4));
}

/// A byte buffer kept from one picture to the next and never cleared: every
/// byte handed out is written before it is read. Storage much larger than
/// the bytes asked for, or above kKeptBytes, is given back.
class TScratchBytes {
public:
    static constexpr size_t kKeptBytes = size_t(16) << 20;

    uint8_t *Get(size_t n) {
        if (n > fSize || fSize > std::max(2 * n, kKeptBytes)) {
            fData.reset();
            fData = std::make_unique_for_overwrite<uint8_t[]>(n);
            fSize = n;
        }
        return fData.get();
    }
    /// Frees storage above kKeptBytes (a poster's buffers are not kept).
    void Trim() {
        if (fSize > kKeptBytes) {
            fData.reset();
            fSize = 0;
        }
    }

private:
    std::unique_ptr<uint8_t[]> fData;
    size_t fSize = 0;
};

/// The buffers of the calling thread's encodings: a row as the source gives
/// it, the filtered rows, the zlib stream, the file.
struct TPngBuffers {
    TScratchBytes row, filtered, zlib, file;
};

TPngBuffers &ThreadPngBuffers() {
    thread_local TPngBuffers buffers;
    return buffers;
}

std::string ErrnoText(int err) {
    return SystemErrorText(err);
}

struct TCompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
using TCompressor = std::unique_ptr<libdeflate_compressor, TCompressorDeleter>;

/// The compressor of the calling thread. Its tables take about 670 KiB, more
/// than a small picture itself: each thread keeps one for all the pictures it
/// encodes (a compressor is reusable, not shareable between threads).
libdeflate_compressor &ThreadCompressor() {
    thread_local const TCompressor compressor(libdeflate_alloc_compressor(kCompressionLevel));
    if (!compressor)
        throw std::bad_alloc();
    return *compressor;
}

/// A temporary file beside the target, created with the mode a plain create
/// gives (0666 less the umask, applied by the kernel), closed and removed
/// again unless it was renamed over the target.
class TTempFile {
public:
    explicit TTempFile(const std::string &target) : fTarget(target) {
        static std::atomic<unsigned> counter{0};
        const auto slash = target.rfind('/');
        const std::string dir =
            slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            fPath = dir + "." + base + "." + std::to_string(getpid()) + "-" +
                    std::to_string(counter.fetch_add(1)) + ".tmp";
            fFd = open(fPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fFd >= 0 || errno != EEXIST)
                break;
        }
        if (fFd < 0) {
            const int err = errno;
            fPath.clear();
            throw std::runtime_error(
                SafeFormat(_("Cannot create file \"%s\". %s"), {fTarget, ErrnoText(err)}));
        }
    }
    ~TTempFile() {
        if (fFd >= 0)
            close(fFd);
        if (!fPath.empty())
            unlink(fPath.c_str());
    }
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;

    void Write(std::span<const uint8_t> bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fFd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Fail("Cannot write file \"%s\". %s", errno);
            }
            done += size_t(n);
        }
    }
    /// Closes the file and renames it over the target. A file that is
    /// replaced passes its permissions on (a private 0600 picture stays
    /// private); a new file keeps the mode it was created with.
    void Commit() {
        struct stat old {};
        if (stat(fTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
            fchmod(fFd, old.st_mode & 0777) != 0) {
            const int err = errno;
            Fail("Cannot write file \"%s\". %s", err);
        }
        const int fd = fFd;
        fFd = -1;
        if (close(fd) != 0)
            Fail("Cannot write file \"%s\". %s", errno);
        if (rename(fPath.c_str(), fTarget.c_str()) != 0)
            Fail("Cannot create file \"%s\". %s", errno);
        fPath.clear();
    }

private:
    /// `format` is the English message; errno is taken by value before the
    /// translation lookup can touch it.
    [[noreturn]] void Fail(const char *format, int err) {
        throw std::runtime_error(SafeFormat(_(format), {fTarget, ErrnoText(err)}));
    }
    std::string fTarget;
    std::string fPath;
    int fFd = -1;
};

} // namespace

TPngImage::TPngImage(int width, int height)
    : fWidth(width < 0 ? 0 : width), fHeight(height < 0 ? 0 : height),
      fData(size_t(fWidth) * size_t(fHeight) * 4, 0) {}

std::span<const uint8_t> TPngImage::EncodeToThreadBuffer() const {
    return EncodePngRows(fWidth, fHeight, [this](int y, uint8_t *rgba) {
        const auto row = Row(y);
        std::memcpy(rgba, row.data(), row.size());
    });
}

std::vector<uint8_t> TPngImage::Encode() const {
    const std::span<const uint8_t> bytes = EncodeToThreadBuffer();
    return {bytes.begin(), bytes.end()};
}

void TPngImage::SaveToFile(const std::string &fileName) const {
    WriteFileAtomically(fileName, EncodeToThreadBuffer());
}

namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

/// A PNG image has at least one row and one column; an IHDR with a zero (or
/// a too large) dimension would make a file no reader accepts.
void CheckPngSize(int width, int height) {
    if (width < 1 || height < 1 || width > 0x7FFFFFFF / 4)
        throw std::runtime_error("Cannot write a PNG image of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels");
}

/// The signature and the IHDR chunk of an 8-bit RGBA image at `out`; returns
/// the end.
uint8_t *PutPngHeader(uint8_t *out, int width, int height) {
    std::memcpy(out, kSignature, sizeof kSignature);
    out += sizeof kSignature;
    uint8_t ihdr[13] = {};
    PutU32(PutU32(ihdr, uint32_t(width)), uint32_t(height));
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    return PutChunk(out, "IHDR", ihdr, sizeof ihdr);
}

/// Row `src` (rowBytes) filtered with Sub into `row` (rowBytes + 1).
void FilterSub(const uint8_t *src, uint8_t *row, size_t rowBytes) {
    row[0] = 1; // Sub
    std::memcpy(row + 1, src, 4);
    for (size_t i = 4; i < rowBytes; ++i)
        row[1 + i] = uint8_t(src[i] - src[i - 4]);
}

/// WritePngRows for large images: one zlib stream fed a filtered row at a
/// time, its output handed on an IDAT chunk at a time.
void StreamPngRows(int width, int height, const TPngRowSource &rowSource, const TByteSink &sink) {
    z_stream zs{};
    if (deflateInit(&zs, 6) != Z_OK)
        throw std::bad_alloc();
    struct TEnd {
        z_stream &z;
        ~TEnd() { deflateEnd(&z); }
    } end{zs};

    const size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> src(rowBytes), row(rowBytes + 1);
    // The chunk being filled: length and type, data, room for the CRC.
    std::vector<uint8_t> chunk(8 + kMaxIdatBytes + 4);
    std::memcpy(chunk.data() + 4, "IDAT", 4);
    auto emit = [&](size_t len) {
        PutU32(chunk.data(), uint32_t(len));
        PutU32(chunk.data() + 8 + len, libdeflate_crc32(0, chunk.data() + 4, len + 4));
        sink({chunk.data(), 12 + len});
    };
    uint8_t header[sizeof kSignature + 25];
    sink({header, size_t(PutPngHeader(header, width, height) - header)});

    zs.next_out = chunk.data() + 8;
    zs.avail_out = uInt(kMaxIdatBytes);
    for (int y = 0; y < height; ++y) {
        rowSource(y, src.data());
        FilterSub(src.data(), row.data(), rowBytes);
        zs.next_in = row.data();
        zs.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            const int rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR)
                throw std::runtime_error("PNG compression failed");
            if (zs.avail_out == 0) {
                emit(kMaxIdatBytes);
                zs.next_out = chunk.data() + 8;
                zs.avail_out = uInt(kMaxIdatBytes);
            }
            if (flush == Z_FINISH ? rc == Z_STREAM_END : zs.avail_in == 0)
                break;
        }
    }
    if (const size_t left = kMaxIdatBytes - zs.avail_out; left > 0)
        emit(left);
    uint8_t iend[12];
    sink({iend, size_t(PutChunk(iend, "IEND", nullptr, 0) - iend)});
}

} // namespace

void WritePngRows(int width, int height, const TPngRowSource &rowSource, const TByteSink &sink,
                  size_t streamAbove) {
    CheckPngSize(width, height);
    if ((size_t(width) * 4 + 1) * size_t(height) > streamAbove)
        StreamPngRows(width, height, rowSource, sink);
    else
        sink(EncodePngRows(width, height, rowSource));
}

std::span<const uint8_t> EncodePngRows(int width, int height, const TPngRowSource &rowSource) {
    CheckPngSize(width, height);
    TPngBuffers &buffers = ThreadPngBuffers();
    struct TTrim {
        TPngBuffers &b;
        ~TTrim() {
            b.row.Trim();
            b.filtered.Trim();
            b.zlib.Trim();
        }
    } trim{buffers};

    // Every row filtered with Sub as it comes, into one buffer that is
    // compressed in one go.
    const size_t rowBytes = size_t(width) * 4;
    const size_t filteredSize = (rowBytes + 1) * size_t(height);
    uint8_t *src = buffers.row.Get(rowBytes);
    uint8_t *filtered = buffers.filtered.Get(filteredSize);
    for (int y = 0; y < height; ++y) {
        rowSource(y, src);
        FilterSub(src, filtered + size_t(y) * (rowBytes + 1), rowBytes);
    }
    libdeflate_compressor &compressor = ThreadCompressor();
    const size_t bound = libdeflate_zlib_compress_bound(&compressor, filteredSize);
    uint8_t *zlib = buffers.zlib.Get(bound);
    const size_t zlibSize =
        libdeflate_zlib_compress(&compressor, filtered, filteredSize, zlib, bound);
    if (zlibSize == 0)
        throw std::runtime_error("PNG compression failed");
    // The header's level field as zlib writes it for level 7 (libdeflate
    // marks levels 6 and 7 alike); 0x78DA keeps the header check valid.
    zlib[1] = 0xDA;

    const size_t idats = (zlibSize + kMaxIdatBytes - 1) / kMaxIdatBytes;
    uint8_t *const file =
        buffers.file.Get(sizeof kSignature + (12 + 13) + zlibSize + idats * 12 + 12);
    uint8_t *out = PutPngHeader(file, width, height);
    for (size_t pos = 0; pos < zlibSize; pos += kMaxIdatBytes)
        out = PutChunk(out, "IDAT", zlib + pos, std::min(kMaxIdatBytes, zlibSize - pos));
    out = PutChunk(out, "IEND", nullptr, 0);
    return {file, size_t(out - file)};
}

void WriteFileAtomically(const std::string &fileName, std::span<const uint8_t> bytes) {
    TTempFile tmp(fileName);
    tmp.Write(bytes);
    tmp.Commit();
}

void WriteFileAtomically(const std::string &fileName,
                         const std::function<void(const TByteSink &)> &produce) {
    std::optional<TTempFile> tmp;
    produce([&](std::span<const uint8_t> bytes) {
        if (!tmp)
            tmp.emplace(fileName);
        tmp->Write(bytes);
    });
    if (!tmp)
        tmp.emplace(fileName);
    tmp->Commit();
}

} // namespace rastrel
