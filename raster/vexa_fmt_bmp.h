// Image formats: the process-wide registry of format classes through which a
// TPictura is loaded from and saved to streams and files, and the one format
// it holds, the Windows bitmap (BMP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "raster/vexa.h"

namespace vexa {

enum TClipboardPriority { cpLow, cpMedium, cpHigh };

/// Abstract image format. One object serves one load or save and is freed
/// right after it.
class TImageFormat {
public:
    virtual ~TImageFormat() = default;
    /// True when the stream holds data of this format; the stream position is
    /// left where it was.
    virtual bool IsValidImageStream(std::istream &stream) = 0;
    virtual void SaveToStream(std::ostream &stream, const TPictura &img, int quality = 0) = 0;
    /// Creates the file (its directory must exist) and saves into it.
    virtual bool SaveToFile(const std::string &filename, const TPictura &img, int quality = 0);
    virtual bool LoadFromStream(std::istream &stream, TPictura &img, int imgIndex = 0) = 0;
    /// False when the file does not exist or cannot be read.
    virtual bool LoadFromFile(const std::string &filename, TPictura &img);
    virtual int GetImageCount(std::istream & /*stream*/) { return 1; }
    virtual bool CanCopyToClipboard() { return false; }
    virtual bool CopyToClipboard(const TPictura &img) = 0;
    virtual bool CanPasteFromClipboard() = 0;
    virtual bool PasteFromClipboard(TPictura &img) = 0;
};

/// A format class: makes a fresh format object.
using TImageFormatClass = std::unique_ptr<TImageFormat> (*)();

struct TImgFmtRec {
    std::string Fmt; ///< extension without the dot
    TClipboardPriority SortOrder = cpLow;
    TImageFormatClass Obj = nullptr;
};

/// Windows bitmaps: reads 1, 2, 4, 8 bit palette images (also run-length
/// encoded), 16, 24 and 32 bit images with or without channel masks; writes
/// the smallest of 1, 4, 8 or 24 bits for opaque images and 32 bits with an
/// alpha mask for images with transparency.
class TImageFormat_BMP : public TImageFormat {
public:
    bool IsValidImageStream(std::istream &stream) override;
    void SaveToStream(std::ostream &stream, const TPictura &img, int quality = 0) override;
    bool LoadFromStream(std::istream &stream, TPictura &img, int imgIndex = 0) override;
    // There is no clipboard on this platform.
    bool CopyToClipboard(const TPictura &) override { return false; }
    bool CanPasteFromClipboard() override { return false; }
    bool PasteFromClipboard(TPictura &) override { return false; }

    /// Decodes bitmap bytes held in memory (the part of a stream from its
    /// current position to its end).
    static bool LoadFromBytes(const uint8_t *data, size_t size, TPictura &img);
    /// Encodes img as the save path does.
    std::vector<uint8_t> SaveToBytes(const TPictura &img) const;

    /// 32 bits with a 40-byte header regardless of content.
    bool fUseClipboardFormat = false;
    /// Writes the 14-byte file header ("BM") in front of the info header.
    bool fIncludeFileHeaderInSaveStream = true;
};

std::unique_ptr<TImageFormat> NewImageFormatBMP();

/// Adds or replaces (by extension, ignoring case) a format. An empty
/// extension, "." or one that does not start with a letter is ignored; one
/// leading dot is dropped.
void RegisterImageFormatClass(std::string_view ext, TImageFormatClass cls,
                              TClipboardPriority clipPriority);
/// The class registered for the extension (searched from the end), or null.
TImageFormatClass GetImageFormatClass(std::string_view ext);
/// The first class that accepts the stream, or null.
TImageFormatClass GetImageFormatClass(std::istream &stream);
bool IsRegisteredFormat(std::string_view ext);
/// A copy of the registry, sorted by SortOrder (the bitmap format is always
/// present).
std::vector<TImgFmtRec> ImageFormatList();

// TPictura's file and stream operations, which go through the registry.

/// Lets the first registered format that accepts the stream load it; false
/// (the image unchanged) when none does.
bool LoadPicturaFromStream(TPictura &img, std::istream &stream, int imgIdx = 0);
bool LoadPicturaFromBytes(TPictura &img, const void *data, size_t size);
bool LoadPicturaFromFile(TPictura &img, const std::string &filename);
/// False when no format is registered for fmtExt or the image is empty.
bool SavePicturaToStream(const TPictura &img, std::ostream &stream, std::string_view fmtExt,
                         int compressionQuality = 0);
/// False for an empty image, a name shorter than 5 characters or an
/// extension without a format.
bool SavePicturaToFile(const TPictura &img, const std::string &filename,
                       int compressionQuality = 0);

} // namespace vexa
