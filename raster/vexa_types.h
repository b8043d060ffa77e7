// Basic value types shared by the whole engine: points, rectangles, paths,
// colours, matrices, fill rules and line styles, and the engine's error type.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {

/// Converts a whole-numbered double to int32, saturating at the type's limits
/// (NaN gives 0): document coordinates may be any size.
inline int32_t SaturateToInt32(double v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

/// The engine's one error type for misuse (never for bad input data).
class EVexaError : public std::runtime_error {
public:
    explicit EVexaError(const std::string &msg) : std::runtime_error(msg) {}
};

/// Marks an unset double (-infinity) and an unset integer.
inline constexpr double UnsetD = -std::numeric_limits<double>::infinity();
inline constexpr int32_t UnsetI = -2147483647;

inline bool IsValid(double v) {
    return v != UnsetD;
}
inline bool IsValid(int32_t v) {
    return v != UnsetI;
}

struct TPointD {
    double X = 0;
    double Y = 0;
    constexpr TPointD() = default;
    constexpr TPointD(double x, double y) : X(x), Y(y) {}
    friend constexpr bool operator==(const TPointD &a, const TPointD &b) {
        return a.X == b.X && a.Y == b.Y;
    }
};

/// Stands for "no point".
inline constexpr TPointD UnsetPointD{UnsetD, UnsetD};
inline constexpr TPointD ZeroPointD{0, 0};
/// True when neither coordinate is -infinity.
inline bool IsValid(const TPointD &pt) {
    return pt.X != UnsetD && pt.Y != UnsetD;
}

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend constexpr bool operator==(const TPoint &, const TPoint &) = default;
};

/// Integer rectangle, half-open.
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    /// Right - Left and Bottom - Top, computed wide and clamped to the int32_t
    /// range so that extreme rectangles cannot overflow.
    constexpr int32_t Width() const { return ClampedDifference(Right, Left); }
    constexpr int32_t Height() const { return ClampedDifference(Bottom, Top); }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend constexpr bool operator==(const TRect &, const TRect &) = default;

private:
    static constexpr int32_t ClampedDifference(int32_t a, int32_t b) {
        const int64_t d = int64_t(a) - int64_t(b);
        return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : int32_t(d);
    }
};

/// Floating-point rectangle, half-open (Left <= x < Right).
struct TRectD {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr TRectD() = default;
    constexpr TRectD(double l, double t, double r, double b)
        : Left(l), Top(t), Right(r), Bottom(b) {}
    constexpr double Width() const { return Right - Left; }
    constexpr double Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return !(Right > Left && Bottom > Top); }
    constexpr TPointD MidPoint() const { return {(Left + Right) * 0.5, (Top + Bottom) * 0.5}; }
    /// Outward conversion to integers.
    TRect ToRect() const {
        return {SaturateToInt32(std::floor(Left + 1e-12)), SaturateToInt32(std::floor(Top + 1e-12)),
                SaturateToInt32(std::ceil(Right - 1e-12)),
                SaturateToInt32(std::ceil(Bottom - 1e-12))};
    }
    friend constexpr bool operator==(const TRectD &, const TRectD &) = default;
};

inline constexpr TRectD ZeroRectD{0, 0, 0, 0};

/// Left, Top, Width, Height.
struct TRectWH {
    double Left = 0, Top = 0, Width = 0, Height = 0;
    constexpr bool IsEmpty() const { return !(Width > 0 && Height > 0); }
    constexpr TRectD RectD() const { return {Left, Top, Left + Width, Top + Height}; }
    /// Left and top set (not -infinity), width and height not negative.
    constexpr bool IsValid() const {
        return Left != -std::numeric_limits<double>::infinity() &&
               Top != -std::numeric_limits<double>::infinity() && Width >= 0 && Height >= 0;
    }
    constexpr double Right() const { return Left + Width; }
    constexpr double Bottom() const { return Top + Height; }
    /// Inclusive on all four edges.
    constexpr bool Contains(const TPointD &pt) const {
        return pt.X >= Left && pt.X <= Left + Width && pt.Y >= Top && pt.Y <= Top + Height;
    }
    constexpr bool Contains(const TPoint &pt) const { return Contains(TPointD(pt.X, pt.Y)); }
    constexpr TPointD MidPoint() const { return {Left + Width * 0.5, Top + Height * 0.5}; }
    /// Integer form, rounded outward as TRectD::ToRect.
    TRect Rect() const { return RectD().ToRect(); }
};

using TPathD = std::vector<TPointD>;
using TPathsD = std::vector<TPathD>;
using TArrayOfPathsD = std::vector<TPathsD>;

/// 32-bit colour AARRGGBB, straight alpha; in memory blue, green, red, alpha.
using TColor32 = uint32_t;
using TArrayOfColor32 = std::vector<TColor32>;
using TArrayOfByte = std::vector<uint8_t>;
using TArrayOfInteger = std::vector<int32_t>;
using TArrayOfDouble = std::vector<double>;

/// Byte view of a TColor32 in memory order (blue, green, red, alpha).
struct TARGB {
    uint8_t B = 0, G = 0, R = 0, A = 0;
    constexpr TARGB() = default;
    constexpr explicit TARGB(TColor32 c)
        : B(uint8_t(c)), G(uint8_t(c >> 8)), R(uint8_t(c >> 16)), A(uint8_t(c >> 24)) {}
    constexpr TColor32 Color() const {
        return TColor32(B) | TColor32(G) << 8 | TColor32(R) << 16 | TColor32(A) << 24;
    }
};
static_assert(sizeof(TARGB) == 4);

inline constexpr TColor32 clNone32 = 0x00000000;
inline constexpr TColor32 clBlack32 = 0xFF000000;
inline constexpr TColor32 clWhite32 = 0xFFFFFFFF;

enum TFillRule { frEvenOdd, frNonZero, frPositive, frNegative };
/// How the scan converter turns a pixel's coverage into alpha: crFull with a
/// gain (full alpha from about 0.8 coverage, hiding seams between shapes that
/// share an edge), crExact as coverage x 255 rounded, crAliased as 255 from
/// half coverage up and 0 below (no anti-aliasing).
enum TCoverageRule : uint8_t { crFull, crExact, crAliased };
enum TJoinStyle { jsAuto, jsSquare, jsButt, jsMiter, jsRound };
enum TLineEndStyle { lesClosed, lesButt, lesSquare, lesRound };

/// 3x3 affine matrix [row][column], row vectors, translation in row 2.
using TMatrixD = std::array<std::array<double, 3>, 3>;
inline constexpr TMatrixD IdentityMat{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

} // namespace vexa
