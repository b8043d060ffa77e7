// Filter primitives that generate images: Perlin turbulence (the reference
// noise with its own random generator, so results match other renderers) and
// diffuse and specular lighting of an alpha surface.
#include "raster/vexa_filters.h"

#include "raster/vexa_transform.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vexa {

namespace {

// --- turbulence

constexpr int32_t kBSize = 0x100;
// Masking with 0xff acts as a modulo by kBSize only because that is a power of two, so the two
// constants must change together.
constexpr int32_t kBM = 0xff;
constexpr int32_t kPerlinN = 0x1000;

constexpr int32_t kRandM = 2147483647; // 2**31 - 1
constexpr int32_t kRandA = 16807;      // 7**5; primitive root of m
constexpr int32_t kRandQ = 127773;     // m / a
constexpr int32_t kRandR = 2836;       // m % a

// Brings a seed into 1..kRandM - 1, the range Random needs: from 0 the generator would give kRandM
// at every step. A seed of 0 becomes 1, and -5 becomes 6.
int32_t SetupSeed(int32_t seed) {
    if (seed <= 0)
        seed = -(seed % (kRandM - 1)) + 1;
    if (seed > kRandM - 1)
        seed = kRandM - 1;
    return seed;
}

// Computes 16807 * seed modulo 2**31 - 1 with Schrage's split, which keeps both products within 32
// bits; a difference of 0 or less is brought back by adding the modulus. Seed 127773 gives 0 -
// 2836 + 2147483647 = 2147480811.
int32_t Random(int32_t seed) {
    int32_t result = kRandA * (seed % kRandQ) - kRandR * (seed / kRandQ);
    if (result <= 0)
        result += kRandM;
    return result;
}

struct TStitchInfo {
    int32_t width, height, wrapX, wrapY;
};

// A shuffled lattice and unit gradients per channel, fully determined by the seed. The order of
// the Random calls is part of the result: all gradients first, channel by channel, then the
// shuffle. Any other order changes the picture for the same seed.
struct TNoiseTables {
    int32_t lattice[kBSize + kBSize + 2];
    double gradient[4][kBSize + kBSize + 2][2];

    explicit TNoiseTables(int32_t seed) {
        seed = SetupSeed(seed);
        int32_t i = 0;
        for (int k = 0; k < 4; ++k) {
            for (i = 0; i < kBSize; ++i) {
                lattice[i] = i;
                for (int j = 0; j < 2; ++j) {
                    seed = Random(seed);
                    // Maps the draw to 512 steps from -1 to 255/256: a remainder of 0 gives -1,
                    // 384 gives 0.5.
                    gradient[k][i][j] = double((seed % (kBSize + kBSize)) - kBSize) / kBSize;
                }
                const double s = std::sqrt(gradient[k][i][0] * gradient[k][i][0] +
                                           gradient[k][i][1] * gradient[k][i][1]);
                // Both components are 0 when both draws leave a remainder of 256; that gradient
                // stays the zero vector instead of being divided by 0.
                if (s != 0) {
                    gradient[k][i][0] /= s;
                    gradient[k][i][1] /= s;
                }
            }
        }
        // The loops above leave i at kBSize, so the shuffle runs from entry 255 down to 1 and
        // swaps each with any of the 256 entries.
        while (--i) {
            const int32_t k = lattice[i];
            seed = Random(seed);
            const int32_t j = seed % kBSize;
            lattice[i] = lattice[j];
            lattice[j] = k;
        }
        // Noise2 adds a row of up to 255 to a lattice value of up to 255. Repeating the tables
        // keeps such an index, at most 510, inside the array without another mask.
        for (i = 0; i < kBSize + 2; ++i) {
            lattice[kBSize + i] = lattice[i];
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 2; ++j)
                    gradient[k][kBSize + i][j] = gradient[k][i][j];
        }
    }

    /// The noise of all four channels at one point: the lattice cell and the
    /// weights are the same for every channel, only the gradients differ.
    void Noise2(double vx, double vy, const TStitchInfo *stitch, double out[4]) const {
        double t = vx + kPerlinN;
        int32_t bx0 = int32_t(t) & kBM;
        int32_t bx1 = (bx0 + 1) & kBM;
        const double rx0 = t - double(int64_t(t));
        const double rx1 = rx0 - 1.0;
        t = vy + kPerlinN;
        int32_t by0 = int32_t(t) & kBM;
        int32_t by1 = (by0 + 1) & kBM;
        const double ry0 = t - double(int64_t(t));
        const double ry1 = ry0 - 1.0;
        if (stitch) {
            if (bx0 >= stitch->wrapX)
                bx0 -= stitch->width;
            if (bx1 >= stitch->wrapX)
                bx1 -= stitch->width;
            if (by0 >= stitch->wrapY)
                by0 -= stitch->height;
            if (by1 >= stitch->wrapY)
                by1 -= stitch->height;
        }
        bx0 &= kBM;
        bx1 &= kBM;
        by0 &= kBM;
        by1 &= kBM;
        const int32_t i = lattice[bx0], j = lattice[bx1];
        const int32_t b00 = lattice[i + by0], b10 = lattice[j + by0];
        const int32_t b01 = lattice[i + by1], b11 = lattice[j + by1];
        // The weights 3r² - 2r³ have no slope at 0 and 1, so neighbouring cells join without a
        // crease; a fraction of 0.25 weighs 0.0625 * 2.5 = 0.15625.
        const double sx = rx0 * rx0 * (3 - 2 * rx0);
        const double sy = ry0 * ry0 * (3 - 2 * ry0);
        for (int channel = 0; channel < 4; ++channel) {
            // Each corner gives the dot product of its gradient with the offset from that corner,
            // hence rx1 and ry1 on the far sides. The four values are blended along x, then along
            // y; exactly on a lattice point the noise is 0.
            const double *q = gradient[channel][b00];
            double u = rx0 * q[0] + ry0 * q[1];
            q = gradient[channel][b10];
            double v = rx1 * q[0] + ry0 * q[1];
            const double a = u + sx * (v - u);
            q = gradient[channel][b01];
            u = rx0 * q[0] + ry1 * q[1];
            q = gradient[channel][b11];
            v = rx1 * q[0] + ry1 * q[1];
            const double b = u + sx * (v - u);
            out[channel] = a + sy * (b - a);
        }
    }
};

/// The frequencies of the first octave and, when stitching, the tile in
/// lattice cells: the same for every pixel.
struct TOctaves {
    double freqX = 0, freqY = 0;
    bool stitching = false;
    TStitchInfo stitch{};

    explicit TOctaves(const TTurbulenceParams &p) : freqX(p.baseFreqX), freqY(p.baseFreqY) {
        if (!p.stitchTiles)
            return;
        const double tw = p.tile.Width(), th = p.tile.Height();
        // Moves the frequency to the nearer one, by ratio, that fits a whole number of cells into
        // the tile. A width of 100 at 0.034 holds 3.4 cells: lo is 0.03 and hi 0.04, and 0.034 /
        // 0.03 = 1.13 is less than 0.04 / 0.034 = 1.18, so lo wins. With less than one cell lo is
        // 0 and must not be divided by.
        if (freqX != 0 && tw > 0) {
            const double lo = std::floor(tw * freqX) / tw, hi = std::ceil(tw * freqX) / tw;
            freqX = (lo > 0 && freqX / lo < hi / freqX) ? lo : hi;
        }
        if (freqY != 0 && th > 0) {
            const double lo = std::floor(th * freqY) / th, hi = std::ceil(th * freqY) / th;
            freqY = (lo > 0 && freqY / lo < hi / freqY) ? lo : hi;
        }
        stitch.width = int32_t(tw * freqX + 0.5);
        stitch.wrapX = int32_t(p.tile.Left * freqX + kPerlinN + stitch.width);
        stitch.height = int32_t(th * freqY + 0.5);
        stitch.wrapY = int32_t(p.tile.Top * freqY + kPerlinN + stitch.height);
        stitching = true;
    }
};

/// The turbulence of the four channels at one point of the noise.
void Turbulence(const TNoiseTables &tables, const TOctaves &octaves, double px, double py,
                const TTurbulenceParams &p, double sum[4]) {
    // A copy, because the values change with each octave while the octaves object serves every
    // pixel.
    TStitchInfo stitch = octaves.stitch;
    const TStitchInfo *stitchPtr = octaves.stitching ? &stitch : nullptr;
    double vx = px * octaves.freqX, vy = py * octaves.freqY, ratio = 1;
    for (int ch = 0; ch < 4; ++ch)
        sum[ch] = 0;
    for (int32_t octave = 0; octave < p.numOctaves; ++octave) {
        double n[4];
        tables.Noise2(vx, vy, stitchPtr, n);
        // Octaves weigh 1, 1/2, 1/4 and so on. Turbulence adds magnitudes; fractal noise keeps the
        // sign, which TurbulenceImage later shifts into the positive range.
        for (int ch = 0; ch < 4; ++ch)
            sum[ch] += (p.fractalNoise ? n[ch] : std::fabs(n[ch])) / ratio;
        vx *= 2;
        vy *= 2;
        ratio *= 2;
        if (stitchPtr) {
            stitch.width *= 2;
            // The wrap position contains kPerlinN once, and doubling would count it twice: 4096 +
            // 10 must become 4096 + 20, which is 2 * 4106 - 4096.
            stitch.wrapX = 2 * stitch.wrapX - kPerlinN;
            stitch.height *= 2;
            stitch.wrapY = 2 * stitch.wrapY - kPerlinN;
        }
    }
}

// --- lighting

struct TVec3 {
    double x, y, z;
};
// A zero vector stays zero, so a light lying exactly on its surface point brings no NaN into the
// result.
inline TVec3 Normalize(const TVec3 &v) {
    const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0 ? TVec3{v.x / len, v.y / len, v.z / len} : TVec3{0, 0, 0};
}
inline double Dot(const TVec3 &a, const TVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

/// The surface normal from the alpha channel with the Sobel kernels, reduced
/// to the neighbours that exist at edges and corners.
TVec3 SurfaceNormal(const TFloatImage &img, int32_t x, int32_t y, double surfaceScale) {
    const int32_t w = img.Width(), h = img.Height();
    auto a = [&](int32_t px, int32_t py) { return double(img.At(px, py).A); };
    const bool hasL = x > 0, hasR = x<w - 1, hasT = y> 0, hasB = y < h - 1;
    // A missing neighbour falls back to the pixel itself, which keeps the unchecked At calls
    // inside the image.
    const int32_t xl = hasL ? x - 1 : x, xr = hasR ? x + 1 : x;
    const int32_t yt = hasT ? y - 1 : y, yb = hasB ? y + 1 : y;
    // Columns (or rows) compared: both neighbours, or the pixel and its one
    // neighbour; the other direction weighs 1 2 1 or, at an edge, 2 1.
    const double colFactor = (hasL && hasR) ? 0.5 : 1.0;
    const double rowFactor = (hasT && hasB) ? 0.5 : 1.0;
    double nx = 0, ny = 0;
    if (w > 1) {
        double d = 2 * (a(xr, y) - a(xl, y)), weight = 2;
        if (hasT) {
            d += a(xr, yt) - a(xl, yt);
            weight += 1;
        }
        if (hasB) {
            d += a(xr, yb) - a(xl, yb);
            weight += 1;
        }
        // Inside the image the weight is 4 and the factor 0.5, so d counts 1/4; in a corner the
        // weight is 3 and the factor 1, so it counts 2/3. An alpha rising from 0 to 1 between the
        // left and right columns gives d = 4 and nx = -surfaceScale.
        nx = -surfaceScale * colFactor * 2 / weight * d;
    }
    if (h > 1) {
        double d = 2 * (a(x, yb) - a(x, yt)), weight = 2;
        if (hasL) {
            d += a(xl, yb) - a(xl, yt);
            weight += 1;
        }
        if (hasR) {
            d += a(xr, yb) - a(xr, yt);
            weight += 1;
        }
        ny = -surfaceScale * rowFactor * 2 / weight * d;
    }
    return Normalize({nx, ny, 1});
}

} // namespace

void TurbulenceImage(TFloatImage &img, const TRect &rect, const TTurbulenceParams &params,
                     const TMatrixD &pixelToNoise) {
    const TRect r = IntersectRect(rect, img.Bounds());
    if (r.IsEmpty() || params.baseFreqX < 0 || params.baseFreqY < 0)
        return;
    // The tables take about 35 KB and go on the heap rather than the stack; one set serves all
    // pixels of the call.
    const auto tables = std::make_unique<TNoiseTables>(params.seed);
    TTurbulenceParams p = params;
    // Without octaves the sums stay 0: turbulence is then transparent, fractal noise a half grey
    // at half alpha.
    p.numOctaves = std::clamp(p.numOctaves, 0, 24);
    const TOctaves octaves(p);
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) {
            TPointD pt{double(x), double(y)};
            MatApply(pixelToNoise, pt);
            double c[4];
            Turbulence(*tables, octaves, pt.X, pt.Y, p, c);
            for (int ch = 0; ch < 4; ++ch) {
                const double t = c[ch];
                // Fractal noise maps -1..1 to 0..255, so a sum of 0 lands at 127.5; what lies
                // outside the range is cut by the clamp.
                c[ch] = p.fractalNoise ? (t * 255 + 255) / 2 : t * 255;
                c[ch] = std::clamp(c[ch], 0.0, 255.0) / 255;
            }
            // The noise yields straight colours, while the image holds premultiplied ones.
            const float alpha = float(c[3]);
            img.At(x, y) = {float(c[0]) * alpha, float(c[1]) * alpha, float(c[2]) * alpha, alpha};
        }
}

TFloatImage LightingImage(const TFloatImage &src, const TLightingParams &p) {
    const int32_t w = src.Width(), h = src.Height();
    TFloatImage result(w, h);
    const TLightSource &ls = p.light;
    if (ls.kind == lkNone || result.IsEmpty())
        return result;
    const double deg = M_PI / 180;
    const TVec3 distant{std::cos(ls.azimuth * deg) * std::cos(ls.elevation * deg),
                        std::sin(ls.azimuth * deg) * std::cos(ls.elevation * deg),
                        std::sin(ls.elevation * deg)};
    const TVec3 spotDir =
        Normalize({ls.pointsAtX - ls.x, ls.pointsAtY - ls.y, ls.pointsAtZ - ls.z});
    const bool hasCone = IsValid(ls.limitingConeAngle);
    const double cosCone = hasCone ? std::cos(std::fabs(ls.limitingConeAngle) * deg) : -1;
    const double spotExp = ls.specularExponent;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const TVec3 n = SurfaceNormal(src, x, y, p.surfaceScale);
            TVec3 l = distant;
            // The direction to a near light differs per pixel and starts at the surface, whose
            // height is the alpha times surfaceScale.
            if (ls.kind != lkDistant) {
                const double z = p.surfaceScale * src.At(x, y).A;
                l = Normalize({ls.x - x, ls.y - y, ls.z - z});
            }
            double lr = p.color.R, lg = p.color.G, lb = p.color.B;
            if (ls.kind == lkSpot) {
                // Here l points to the light and spotDir away from it, so the negated product is
                // the cosine between the beam's axis and the ray to the pixel. With a cone of 30
                // degrees the limit is 0.866, and a pixel 40 degrees off the axis, at 0.766, stays
                // dark. Refusing values of 0 or less also keeps negative bases out of pow.
                const double minusLDotS = -Dot(l, spotDir);
                if (minusLDotS <= 0 || (hasCone && minusLDotS < cosCone)) {
                    lr = lg = lb = 0;
                } else {
                    const double f = std::pow(minusLDotS, spotExp);
                    lr *= f;
                    lg *= f;
                    lb *= f;
                }
            }
            double factor;
            if (p.specular) {
                // The viewer is taken to be straight above every pixel, at (0, 0, 1), so the
                // halfway vector is the light direction with 1 added to z.
                const TVec3 hv = Normalize({l.x, l.y, l.z + 1});
                const double nh = Dot(n, hv);
                factor = nh > 0 ? p.constant * std::pow(nh, p.exponent) : 0;
            } else {
                factor = p.constant * std::max(0.0, Dot(n, l));
            }
            const float r = float(std::clamp(factor * lr, 0.0, 1.0));
            const float g = float(std::clamp(factor * lg, 0.0, 1.0));
            const float b = float(std::clamp(factor * lb, 0.0, 1.0));
            if (p.specular) {
                // Alpha is the largest channel; the colour is taken as
                // premultiplied by it, as other renderers draw it.
                result.At(x, y) = {r, g, b, std::max({r, g, b})};
            } else {
                result.At(x, y) = {r, g, b, 1};
            }
        }
    return result;
}

} // namespace vexa
