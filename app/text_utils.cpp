/*
 * Turns sizes, counts, versions and raw bytes into display text and reads size texts back.
 * FormatSize writes through FixedText and ParseSize reads through ParseFloat, so both need the
 * same TNumberFormat for a text to be read as it was written. The case-insensitive functions build
 * on UpperAscii. No function keeps state between calls; input that does not fit yields nullopt, a
 * replacement character or an error text, depending on the function.
 */
#include "app/text_utils.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/lang_utils.h"

namespace rastrel {

namespace {

std::string FixedText(double v, int decimals, char decimalSeparator) {
    char buf[64];
    // The one caller, FormatSize, passes at most an int64_t divided by 1000 three times, with two
    // decimals, which fits buf easily.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (decimalSeparator != '.') {
        for (char &c : s)
            if (c == '.')
                c = decimalSeparator;
    }
    return s;
}

std::string GroupThousands(int64_t n, char separator) {
    // Work on the magnitude as unsigned so that INT64_MIN has no overflow.
    uint64_t m = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    std::string digits = std::to_string(m);
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // The test runs before a digit is put in front, so no separator can end up leading: 123
        // stays 123 and 1234567 becomes 1,234,567.
        if (count > 0 && count % 3 == 0)
            out.insert(out.begin(), separator);
        out.insert(out.begin(), *it);
        ++count;
    }
    if (n < 0)
        out.insert(out.begin(), '-');
    return out;
}

std::optional<double> ParseFloat(const std::string &text, char decimalSeparator) {
    std::string s = Trim(text);
    if (s.empty())
        return std::nullopt;
    // from_chars knows only '.', so with ',' as separator "12,5" becomes "12.5". A '.' already
    // present is refused, so "1.234" is not mistaken for a fraction.
    if (decimalSeparator != '.') {
        if (s.find('.') != std::string::npos)
            return std::nullopt;
        for (char &c : s)
            if (c == decimalSeparator)
                c = '.';
    }
    // from_chars accepts a leading '-' but not a '+'.
    if (s[0] == '+')
        s.erase(0, 1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // The end test refuses trailing text such as "5x"; isfinite refuses "inf" and "nan", which
    // from_chars can parse.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

std::string Trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t");
    // Blank-only text must leave here, as substr throws when the start is npos.
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string UpperAscii(std::string s) {
    // Explicit ranges instead of toupper keep the result independent of the locale and leave the
    // bytes of multi-byte UTF-8 characters alone. The length never changes.
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

std::string LowerAscii(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool SameTextAscii(const std::string &a, const std::string &b) {
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

std::string FormatSize(bool decimalUnits, int64_t size, const TNumberFormat &fmt) {
    const double base = decimalUnits ? 1000.0 : 1024.0;
    const char *units[3] = {"KiB", "MiB", "GiB"};
    if (decimalUnits) {
        units[0] = "kB";
        units[1] = "MB";
        units[2] = "GB";
    }
    // Negative sizes also end here, as plain bytes whatever their magnitude.
    if (double(size) < base)
        return std::to_string(size) + " B";
    double v = double(size) / base;
    int unit = 0;
    if (v >= base) {
        v /= base;
        unit = 1;
        if (v >= base) {
            v /= base;
            unit = 2;
        }
    }
    // With base 1024, 1536 gives "1.50 KiB", 15360 "15.0 KiB" and 153600 "150 KiB". No unit
    // follows the third, so its number can grow large: 2^40 gives "1024.00 GiB".
    int decimals = 2;
    if (unit < 2)
        decimals = v < 10 ? 2 : (v < 100 ? 1 : 0);
    return FixedText(v, decimals, fmt.DecimalSeparator) + " " + units[unit];
}

std::optional<int64_t> ParseSize(const std::string &text, const TNumberFormat &fmt) {
    std::string s = Trim(text);
    if (s.empty())
        s = "0";
    // The unit is peeled off from the right. "1.50 KiB" loses the B, then the i, which selects
    // 1024; K then sets the factor and the result is 1536. Without an i the base stays 1000, so "2
    // KB" and "2k" both give 2000.
    double base = 1000.0;
    if (s.back() == 'B' || s.back() == 'b')
        s.pop_back();
    if (!s.empty() && (s.back() == 'I' || s.back() == 'i')) {
        s.pop_back();
        base = 1024.0;
    }
    s = Trim(s);
    // A unit without a number, such as "KiB" cut down to nothing but "iB", is refused here,
    // whereas blank text was turned into "0" above.
    if (s.empty())
        return std::nullopt;
    char c = s.back();
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    // Signs, '.' and ',' sort below '0', so a text ending in one of them, like "5.", is refused.
    if (c < '0')
        return std::nullopt;
    double m = 1.0;
    std::string number = s;
    if (c > '9') {
        switch (c) {
        case 'K':
            m = base;
            break;
        case 'M':
            m = base * base;
            break;
        case 'G':
            m = base * base * base;
            break;
        case 'T':
            m = base * base * base * base;
            break;
        default:
            return std::nullopt;
        }
        // "2 K" is cut at the blank and "2K" before its last letter; both leave "2".
        size_t blank = s.find(' ');
        number = blank != std::string::npos ? s.substr(0, blank) : s.substr(0, s.size() - 1);
    }
    auto v = ParseFloat(number, fmt.DecimalSeparator);
    if (!v)
        return std::nullopt;
    double r = std::nearbyint(*v * m); // default rounding mode: halves to even
    // 2^63 is the first value that no longer fits.
    if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0))
        return std::nullopt;
    // The range test has to come first, because converting a double that does not fit int64_t is
    // undefined.
    return int64_t(r);
}

std::string CountText(const std::string &singular, const std::string &plural, int64_t n,
                      bool separators, const TNumberFormat &fmt) {
    if (n == 1)
        return "1 " + singular;
    // 9999 stays "9999" and 10000 becomes "10,000" with the default format. Zero and negative
    // counts take the plural and are not grouped.
    std::string num =
        separators && n > 9999 ? GroupThousands(n, fmt.ThousandSeparator) : std::to_string(n);
    return num + " " + plural;
}

size_t PosIgnoreCase(const std::string &sub, const std::string &text) {
    if (sub.empty())
        return 0;
    // Upper-casing keeps the length, so a position in the copy also holds for text. It counts
    // bytes: "b" in "Ab" gives 2.
    size_t p = UpperAscii(text).find(UpperAscii(sub));
    return p == std::string::npos ? 0 : p + 1;
}

std::string DecodeBytes(const std::string &bytes, unsigned codePage) {
    std::string out;
    out.reserve(bytes.size());
    if (codePage == 28591) {
        for (unsigned char c : bytes) {
            if (c < 0x80) {
                out += char(c);
            } else {
                // The top two bits go into the lead byte and the low six into the continuation
                // byte: 0xE9 becomes C3 A9.
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
    static const char kReplacement[] = "\xEF\xBF\xBD";
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        // len is still 0 for bytes that cannot start a sequence: continuation bytes, 0xC0 and 0xC1
        // (overlong forms only) and those above 0xF4. The length test keeps the loop from reading
        // past the end of a cut-off sequence.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out += kReplacement;
            // Only one byte is skipped, so a valid character after a broken start survives: E2 82
            // 41 gives two U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

std::string SafeFormat(const std::string &format, const std::vector<TFormatArg> &args) {
    std::string out;
    size_t next = 0;
    // Every failure returns this instead of out, so a half-filled text is not handed back.
    auto fail = [&] { return "Format error: " + format; };
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 >= format.size())
            return fail();
        char conv = format[++i];
        if (conv == '%') {
            out += '%';
            continue;
        }
        // "%%" has been dealt with above and uses up no argument.
        if (next >= args.size())
            return fail();
        const TFormatArg &a = args[next++];
        switch (conv) {
        case 's':
            if (a.Type != TFormatArg::akString)
                return fail();
            out += a.Str;
            break;
        case 'u':
        case 'd':
            // Both conversions print the stored signed value, so a negative number keeps its minus
            // sign under %u.
            if (a.Type != TFormatArg::akInt)
                return fail();
            out += std::to_string(a.Int);
            break;
        default:
            return fail();
        }
    }
    return out;
}

std::string VersionText(const std::string &version, int parts, const std::string &fallback) {
    std::string v;
    if (version.empty()) {
        v = fallback;
    } else {
        int seen = 0;
        size_t start = 0;
        // One part is copied per pass: "1.2.3" with parts 2 gives "1.2". A version with fewer
        // parts ends the loop early, and fallback is taken whole.
        while (seen < parts) {
            size_t dot = version.find('.', start);
            std::string part = version.substr(start, dot == std::string::npos ? dot : dot - start);
            if (!v.empty())
                v += '.';
            v += part;
            ++seen;
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
    }
    return ResourceText("Version") + " " + v;
}

} // namespace rastrel
