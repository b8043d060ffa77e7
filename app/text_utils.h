// Formatting and parsing of file sizes, count texts, case-insensitive search
// and safe printf-style formatting of translated texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rastrel {

/// The separators of the user's locale that number texts use.
struct TNumberFormat {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
};

/// Byte count as text: below one unit "N B"; else KiB/MiB/GiB (kB/MB/GB with
/// decimalUnits) with 2, 1 or 0 decimals (always 2 for the largest unit).
std::string FormatSize(bool decimalUnits, int64_t size, const TNumberFormat &fmt = {});

/// Reads a size text as FormatSize writes it ("1.50 KiB", "2 TiB", "12,5 KB",
/// "123"); nothing when the text is not a size.
std::optional<int64_t> ParseSize(const std::string &text, const TNumberFormat &fmt = {});

/// "1 singular" for 1, else "n plural"; with separators, counts above 9999 are
/// grouped by thousands.
std::string CountText(const std::string &singular, const std::string &plural, int64_t n,
                      bool separators = true, const TNumberFormat &fmt = {});

/// Position (from 1) of the first occurrence of sub in text ignoring ASCII
/// letter case; 0 when there is none.
size_t PosIgnoreCase(const std::string &sub, const std::string &text);

/// Bytes as UTF-8 text; invalid sequences become U+FFFD so that later text
/// handling never sees broken UTF-8. Only code page 65001 (UTF-8) and 28591
/// (Latin-1) are known; other code pages are read as UTF-8.
std::string DecodeBytes(const std::string &bytes, unsigned codePage = 65001);

/// One argument of SafeFormat.
struct TFormatArg {
    enum Kind { akInt, akString } Type;
    int64_t Int = 0;
    std::string Str;
    TFormatArg(int64_t v) : Type(akInt), Int(v) {}
    TFormatArg(int v) : Type(akInt), Int(v) {}
    TFormatArg(unsigned v) : Type(akInt), Int(v) {}
    TFormatArg(std::string s) : Type(akString), Str(std::move(s)) {}
    TFormatArg(const char *s) : Type(akString), Str(s) {}
};

/// Formats %s, %u, %d and %% with the arguments; when the arguments do not fit
/// the format (missing, of the wrong kind, or an unknown conversion;
/// surplus arguments are ignored) the
/// result is "Format error: " followed by the format itself. Never throws.
std::string SafeFormat(const std::string &format, const std::vector<TFormatArg> &args);

/// "Version" (translated), a blank and the first `parts` dot-separated parts
/// of version; fallback instead of the version when it is empty.
std::string VersionText(const std::string &version, int parts, const std::string &fallback);

/// Removes blanks (and tabs) at both ends.
std::string Trim(const std::string &s);

/// ASCII upper/lower case copies; other bytes are kept.
std::string UpperAscii(std::string s);
std::string LowerAscii(std::string s);
/// Equality ignoring ASCII letter case.
bool SameTextAscii(const std::string &a, const std::string &b);

} // namespace rastrel
