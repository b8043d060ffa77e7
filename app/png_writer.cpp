#include "app/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "app/lang_utils.h"
#include "app/png_forms.h"
#include "app/text_utils.h"
#include "raster/vexa_limits.h"

namespace rastrel {

namespace {

constexpr size_t kMaxIdatBytes = 65535;

/// libdeflate's levels for each choice: without row filters level 7 makes
/// drawings' files about a quarter smaller than Sub filters did, in the same
/// time; level 5 costs about 1 % more bytes for a fifth less time; 12 is the
/// slow optimal parse.
int LevelOf(TPngCompression c) {
    switch (c) {
    case TPngCompression::pcFast:
        return 5;
    case TPngCompression::pcBest:
        return 12;
    default:
        return 7;
    }
}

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
    static constexpr size_t kKeptBytes = size_t(72) << 20; // the rows of a 4096 x 4096 picture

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

/// The buffers of the calling thread's encodings: the rows as the source
/// gives them (each behind a filter byte 0), rows with other filters or a
/// sample of rows, the zlib stream, the file.
struct TPngBuffers {
    TScratchBytes raw, filtered, zlib, file;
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

/// The calling thread's compressor for a level. Its tables take up to about
/// 1 MiB, more than a small picture itself: each thread keeps one per level
/// it uses for all the pictures it encodes (a compressor is reusable, not
/// shareable between threads).
libdeflate_compressor &ThreadCompressor(int level) {
    thread_local TCompressor compressors[13];
    TCompressor &c = compressors[level];
    if (!c)
        c.reset(libdeflate_alloc_compressor(level));
    if (!c)
        throw std::bad_alloc();
    return *c;
}

/// The temporary files being written, so that a signal that ends the process
/// removes them: a slot is free (0), being filled (1) or holds the name of a
/// live file (2). Only async-signal-safe calls read it from the handler.
struct TLiveTemp {
    std::atomic<int> state{0};
    char path[4096];
};
constexpr size_t kLiveTempSlots = 2 * size_t(vexa::kMaxJobs);
TLiveTemp gLiveTemps[kLiveTempSlots];

/// A free slot, taken; -1 when none is free (the file is then only removed
/// on a normal end).
int TakeLiveTempSlot() {
    for (size_t i = 0; i < kLiveTempSlots; ++i) {
        int expected = 0;
        if (gLiveTemps[i].state.compare_exchange_strong(expected, 1))
            return int(i);
    }
    return -1;
}

/// Names the file about to be created in `slot` (before it exists, so that
/// no moment is left when it exists unnamed).
void NameLiveTemp(int slot, const std::string &path) {
    if (slot < 0)
        return;
    TLiveTemp &t = gLiveTemps[size_t(slot)];
    t.state.store(1);
    if (path.size() >= sizeof t.path)
        return;
    std::memcpy(t.path, path.c_str(), path.size() + 1);
    t.state.store(2);
}

void DropLiveTemp(int slot) {
    if (slot >= 0)
        gLiveTemps[size_t(slot)].state.store(0);
}

extern "C" void RemoveLiveTempsAndEnd(int sig) {
    for (TLiveTemp &t : gLiveTemps)
        if (t.state.load() == 2)
            unlink(t.path);
    // The handler was reset: the signal ends the process as it would have.
    raise(sig);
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
        fSlot = TakeLiveTempSlot();
        for (int attempt = 0; attempt < 100; ++attempt) {
            fPath = dir + "." + base + "." + std::to_string(getpid()) + "-" +
                    std::to_string(counter.fetch_add(1)) + ".tmp";
            NameLiveTemp(fSlot, fPath);
            fFd = open(fPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fFd >= 0 || errno != EEXIST)
                break;
        }
        if (fFd < 0) {
            const int err = errno;
            fPath.clear();
            DropLiveTemp(fSlot);
            throw std::runtime_error(
                SafeFormat(_("Cannot create file \"%s\". %s"), {fTarget, ErrnoText(err)}));
        }
    }
    ~TTempFile() {
        if (fFd >= 0)
            close(fFd);
        if (!fPath.empty())
            unlink(fPath.c_str());
        DropLiveTemp(fSlot);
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
        DropLiveTemp(fSlot);
        fSlot = -1;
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
    int fSlot = -1;
};

} // namespace

void RemoveTemporaryFilesOnSignals() {
    struct sigaction sa {};
    sa.sa_handler = RemoveLiveTempsAndEnd;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal the caller ignores stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

TPngImage::TPngImage(int width, int height)
    : fWidth(width < 0 ? 0 : width), fHeight(height < 0 ? 0 : height),
      fData(size_t(fWidth) * size_t(fHeight) * 4, 0) {}

std::span<const uint8_t> TPngImage::EncodeToThreadBuffer(const TPngOptions &options) const {
    return EncodePngRows(
        fWidth, fHeight,
        [this](int y, uint8_t *rgba) {
            const auto row = Row(y);
            std::memcpy(rgba, row.data(), row.size());
        },
        options);
}

std::vector<uint8_t> TPngImage::Encode(const TPngOptions &options) const {
    const std::span<const uint8_t> bytes = EncodeToThreadBuffer(options);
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

/// Bytes of the signature, IHDR and the PLTE and tRNS chunks of `form`.
size_t PngHeaderBytes(const TPngForm &form) {
    size_t n = sizeof kSignature + 12 + 13;
    if (form.colorType == 3) {
        n += 12 + 3 * form.palette.size();
        const auto translucent =
            size_t(std::count_if(form.palette.begin(), form.palette.end(),
                                 [](uint32_t c) { return (c & 0xFF) != 0xFF; }));
        if (translucent > 0)
            n += 12 + translucent;
    }
    return n;
}

/// The signature, the IHDR chunk and, for a palette, the PLTE and tRNS
/// chunks at `out` (PngHeaderBytes(form) bytes); returns the end.
uint8_t *PutPngHeader(uint8_t *out, int width, int height, const TPngForm &form = {}) {
    std::memcpy(out, kSignature, sizeof kSignature);
    out += sizeof kSignature;
    uint8_t ihdr[13] = {};
    PutU32(PutU32(ihdr, uint32_t(width)), uint32_t(height));
    ihdr[8] = form.bitDepth;
    ihdr[9] = form.colorType;
    out = PutChunk(out, "IHDR", ihdr, sizeof ihdr);
    if (form.colorType != 3)
        return out;
    uint8_t plte[3 * 256], trns[256];
    size_t translucent = 0;
    for (size_t i = 0; i < form.palette.size(); ++i) {
        const uint32_t c = form.palette[i];
        plte[3 * i] = uint8_t(c >> 24);
        plte[3 * i + 1] = uint8_t(c >> 16);
        plte[3 * i + 2] = uint8_t(c >> 8);
        if ((c & 0xFF) != 0xFF)
            trns[translucent++] = uint8_t(c);
    }
    out = PutChunk(out, "PLTE", plte, 3 * form.palette.size());
    if (translucent > 0)
        out = PutChunk(out, "tRNS", trns, translucent);
    return out;
}

/// Row `cur` (n bytes; `prev` the row above, or null) filtered with `Type`
/// into out[1..n], out[0] the type. One loop per filter, without branches
/// inside, so that the compiler can vectorise the ones that allow it.
template <int Type>
void FilterRowAs(const uint8_t *cur, const uint8_t *prev, uint8_t *out, size_t n, size_t stride) {
    out[0] = uint8_t(Type);
    uint8_t *o = out + 1;
    const size_t head = std::min(stride, n);
    // The first pixel has no left neighbour (0), the first row no row above.
    const uint8_t *up = prev ? prev : nullptr;
    for (size_t i = 0; i < head; ++i) {
        const int b = up ? up[i] : 0;
        const int pred = Type == 2 || Type == 4 ? b : Type == 3 ? b >> 1 : 0;
        o[i] = uint8_t(cur[i] - pred);
    }
    if constexpr (Type == 0) {
        std::memcpy(o + head, cur + head, n - head);
    } else if constexpr (Type == 1) {
        for (size_t i = head; i < n; ++i)
            o[i] = uint8_t(cur[i] - cur[i - stride]);
    } else if constexpr (Type == 2) {
        if (up)
            for (size_t i = head; i < n; ++i)
                o[i] = uint8_t(cur[i] - up[i]);
        else
            std::memcpy(o + head, cur + head, n - head);
    } else if constexpr (Type == 3) {
        for (size_t i = head; i < n; ++i)
            o[i] = uint8_t(cur[i] - ((cur[i - stride] + (up ? up[i] : 0)) >> 1));
    } else {
        if (!up) { // Paeth of a first row is Sub
            for (size_t i = head; i < n; ++i)
                o[i] = uint8_t(cur[i] - cur[i - stride]);
        } else {
            // Paeth as selects on 16-bit lanes: the same choice as Paeth(),
            // with p - a = b - c, p - b = a - c, p - c = a + b - 2c.
            for (size_t i = head; i < n; ++i) {
                const int16_t a = cur[i - stride], b = up[i], c = up[i - stride];
                const int16_t pa = int16_t(std::abs(b - c)), pb = int16_t(std::abs(a - c)),
                              pc = int16_t(std::abs(a + b - 2 * c));
                const int16_t pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                o[i] = uint8_t(cur[i] - pred);
            }
        }
    }
}

/// The sum of the filtered bytes of a row as signed values (the usual
/// measure of how well it will compress) under filter `Type`, estimated from
/// the first quarter of every 256 bytes: a quarter of the work of filtering
/// the row, in runs the compiler can vectorise.
template <int Type>
uint64_t EstimatedRowSum(const uint8_t *cur, const uint8_t *prev, size_t n, size_t stride) {
    constexpr size_t kEvery = 256, kTaken = 64;
    uint32_t sum = 0;
    for (size_t p = 0; p < n; p += kEvery) {
        const size_t from = std::max(p, stride), to = std::min(p + kTaken, n);
        for (size_t i = p; i < from && i < to; ++i) { // the first pixel
            const int b = prev ? prev[i] : 0;
            const int pred = Type == 2 || Type == 4 ? b : Type == 3 ? b >> 1 : 0;
            const uint8_t v = uint8_t(cur[i] - pred);
            sum += v < 128 ? v : 256u - v;
        }
        for (size_t i = from; i < to; ++i) {
            const int16_t a = cur[i - stride], b = prev ? prev[i] : 0;
            int16_t pred = 0;
            if constexpr (Type == 1) {
                pred = a;
            } else if constexpr (Type == 2) {
                pred = b;
            } else if constexpr (Type == 3) {
                pred = int16_t((a + b) >> 1);
            } else if constexpr (Type == 4) {
                const int16_t c = prev ? prev[i - stride] : 0;
                const int16_t pa = int16_t(std::abs(b - c)), pb = int16_t(std::abs(a - c)),
                              pc = int16_t(std::abs(a + b - 2 * c));
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            }
            const uint8_t v = uint8_t(cur[i] - pred);
            sum += v < 128 ? v : 256u - v;
        }
    }
    return sum;
}

using TFilterRow = void (*)(const uint8_t *, const uint8_t *, uint8_t *, size_t, size_t);
constexpr TFilterRow kFilterRows[5] = {FilterRowAs<0>, FilterRowAs<1>, FilterRowAs<2>,
                                       FilterRowAs<3>, FilterRowAs<4>};
using TRowSum = uint64_t (*)(const uint8_t *, const uint8_t *, size_t, size_t);
constexpr TRowSum kRowSums[5] = {EstimatedRowSum<0>, EstimatedRowSum<1>, EstimatedRowSum<2>,
                                 EstimatedRowSum<3>, EstimatedRowSum<4>};

/// Rows `first` .. `last` of `raw` (rows of n bytes behind a filter byte)
/// into `out`, each with the filter of least estimated sum.
void FilterAdaptive(const uint8_t *raw, int first, int last, size_t n, size_t stride,
                    uint8_t *out) {
    for (int y = first; y < last; ++y) {
        const uint8_t *cur = raw + size_t(y) * (n + 1) + 1;
        const uint8_t *prev = y > 0 ? cur - (n + 1) : nullptr;
        int best = 0;
        uint64_t bestSum = kRowSums[0](cur, prev, n, stride);
        for (int type = 1; type <= 4; ++type)
            if (const uint64_t sum = kRowSums[type](cur, prev, n, stride); sum < bestSum) {
                bestSum = sum;
                best = type;
            }
        kFilterRows[best](cur, prev, out + size_t(y - first) * (n + 1), n, stride);
    }
}

size_t CompressedSize(libdeflate_compressor &c, const uint8_t *data, size_t n,
                      TScratchBytes &scratch) {
    const size_t bound = libdeflate_zlib_compress_bound(&c, n);
    return libdeflate_zlib_compress(&c, data, n, scratch.Get(bound), bound);
}

/// Whether rows filtered per row compress smaller than rows without filters,
/// judged on bands of rows spread over the picture.
bool AdaptiveFiltersPay(const uint8_t *raw, int height, size_t n, size_t stride,
                        TPngBuffers &buffers) {
    constexpr int kBand = 8, kEvery = 128;
    std::vector<uint8_t> plain;
    int rows = 0;
    for (int y = 0; y < height; y += kEvery)
        rows += std::min(kBand, height - y);
    uint8_t *filtered = buffers.filtered.Get(size_t(rows) * (n + 1));
    plain.reserve(size_t(rows) * (n + 1));
    uint8_t *out = filtered;
    for (int y = 0; y < height; y += kEvery) {
        const int last = std::min(height, y + kBand);
        FilterAdaptive(raw, y, last, n, stride, out);
        out += size_t(last - y) * (n + 1);
        plain.insert(plain.end(), raw + size_t(y) * (n + 1), raw + size_t(last) * (n + 1));
    }
    libdeflate_compressor &quick = ThreadCompressor(3);
    return CompressedSize(quick, filtered, size_t(out - filtered), buffers.zlib) <
           CompressedSize(quick, plain.data(), plain.size(), buffers.zlib);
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
    std::vector<uint8_t> row(rowBytes + 1, 0);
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
        rowSource(y, row.data() + 1);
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
                  const TPngOptions &options, size_t streamAbove) {
    CheckPngSize(width, height);
    if ((size_t(width) * 4 + 1) * size_t(height) > streamAbove)
        StreamPngRows(width, height, rowSource, sink);
    else
        sink(EncodePngRows(width, height, rowSource, options));
}

std::span<const uint8_t> EncodePngRows(int width, int height, const TPngRowSource &rowSource,
                                       const TPngOptions &options) {
    CheckPngSize(width, height);
    TPngBuffers &buffers = ThreadPngBuffers();
    struct TTrim {
        TPngBuffers &b;
        ~TTrim() {
            b.raw.Trim();
            b.filtered.Trim();
            b.zlib.Trim();
        }
    } trim{buffers};

    // The rows go straight from the source behind a filter byte 0: that is
    // already the stream without row filters.
    size_t rowBytes = size_t(width) * 4;
    uint8_t *raw = buffers.raw.Get((rowBytes + 1) * size_t(height));
    TPngFormScan scan;
    for (int y = 0; y < height; ++y) {
        uint8_t *row = raw + size_t(y) * (rowBytes + 1);
        row[0] = 0;
        rowSource(y, row + 1);
        if (options.optimize)
            scan.AddRow(row + 1, width);
    }
    TPngForm form;
    if (options.optimize) {
        form = scan.Choose();
        // Packed in place: a packed row never reaches the rows not yet packed.
        if (form.colorType != 6) {
            const size_t packed = form.RowBytes(width);
            for (int y = 0; y < height; ++y) {
                uint8_t *out = raw + size_t(y) * (packed + 1);
                PackPngRow(form, raw + size_t(y) * (rowBytes + 1) + 1, width, out + 1);
                out[0] = 0;
            }
            rowBytes = packed;
        }
    }
    const size_t stride = size_t(form.FilterStride());
    const size_t streamSize = (rowBytes + 1) * size_t(height);
    // Row filters act on bytes: for samples of fewer than 8 bits they only
    // mix neighbours, so such pictures keep none.
    const bool mayFilter = form.bitDepth == 8 && options.compression != TPngCompression::pcFast;
    const uint8_t *stream = raw;
    if (mayFilter) {
        const bool tryAdaptive = options.compression == TPngCompression::pcBest ||
                                 (size_t(width) * size_t(height) > kSampledPngPixels &&
                                  AdaptiveFiltersPay(raw, height, rowBytes, stride, buffers));
        if (tryAdaptive) {
            uint8_t *filtered = buffers.filtered.Get(streamSize);
            FilterAdaptive(raw, 0, height, rowBytes, stride, filtered);
            bool useFiltered = true;
            if (options.compression == TPngCompression::pcBest) {
                libdeflate_compressor &judge = ThreadCompressor(7);
                useFiltered = CompressedSize(judge, filtered, streamSize, buffers.zlib) <
                              CompressedSize(judge, raw, streamSize, buffers.zlib);
            }
            if (useFiltered)
                stream = filtered;
        }
    }
    const int level = LevelOf(options.compression);
    libdeflate_compressor &compressor = ThreadCompressor(level);
    const size_t bound = libdeflate_zlib_compress_bound(&compressor, streamSize);
    uint8_t *zlib = buffers.zlib.Get(bound);
    const size_t zlibSize = libdeflate_zlib_compress(&compressor, stream, streamSize, zlib, bound);
    if (zlibSize == 0)
        throw std::runtime_error("PNG compression failed");
    // The header's level field as zlib writes it for levels 7 and up
    // (libdeflate marks 6 and 7 alike); 0x78DA keeps the header check valid.
    if (level >= 7)
        zlib[1] = 0xDA;

    const size_t idats = (zlibSize + kMaxIdatBytes - 1) / kMaxIdatBytes;
    uint8_t *const file = buffers.file.Get(PngHeaderBytes(form) + zlibSize + idats * 12 + 12);
    uint8_t *out = PutPngHeader(file, width, height, form);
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
