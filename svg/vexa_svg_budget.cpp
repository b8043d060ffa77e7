/*
 * Counts the work of one document's drawing and throws EVexaError when a total goes over its
 * limit. Limits are copied into a budget when it is made, and Reset then derives the pixel and
 * held-byte limits from the image size, so it has to follow SetLimits, which puts the plain values
 * back. The running counters share one check, CheckUse, while bytes held at once are tracked by
 * THold objects whose lifetime is the holding. For content drawn repeatedly, CheckRepeat comes
 * before a drawing and RememberCost after it.
 */
#include "svg/vexa_svg_budget.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <unistd.h>

#include "raster/vexa_cancel.h"
#include "raster/vexa_types.h"

namespace vexa {

namespace {

std::atomic<int64_t> gMemoryBudget{0}; // 0: not set, half the machine's memory

int64_t MachineMemory() {
    // Without usable answers from sysconf, 8 GiB is assumed, which makes the default budget 4 GiB.
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? int64_t(pages) * size : int64_t(8) << 30;
}

[[noreturn]] void Refuse(int64_t limit, const char *what) {
    throw EVexaError("too complex: more than " + std::to_string(limit) + " " + what);
}

} // namespace

void SetMemoryBudget(int64_t bytes) {
    gMemoryBudget.store(std::max<int64_t>(bytes, 0), std::memory_order_relaxed);
}

int64_t MemoryBudget() {
    const int64_t set = gMemoryBudget.load(std::memory_order_relaxed);
    return set > 0 ? set : MachineMemory() / 2;
}

TWorkLimits DefaultWorkLimits() {
    TWorkLimits l;
    // A snapshot: a later SetMemoryBudget does not reach budgets that already exist. This value is
    // not put through ScaledLimit.
    l.heldBytes = MemoryBudget();
    l.elementDraws = ScaledLimit(l.elementDraws);
    l.pixels = ScaledLimit(l.pixels);
    l.pixelsPerImagePixel = ScaledLimit(l.pixelsPerImagePixel);
    l.pathPoints = ScaledLimit(l.pathPoints);
    l.glyphs = ScaledLimit(l.glyphs);
    l.fileReads = ScaledLimit(l.fileReads);
    l.documentHeldBytes = ScaledLimit(l.documentHeldBytes);
    return l;
}

void TWorkBudget::Reset(int64_t imagePixels) {
    // This also zeroes the held bytes, so no THold may be alive here: its destructor would
    // subtract from the new count.
    fUse = {};
    fCosts.clear();
    // A product that would overflow becomes 0, so the max below falls back to the fixed limit.
    const int64_t perImage = imagePixels > 0 && fLimits.pixelsPerImagePixel > 0 &&
                                     imagePixels < INT64_MAX / fLimits.pixelsPerImagePixel
                                 ? imagePixels * fLimits.pixelsPerImagePixel
                                 : 0;
    fPixelLimit = std::max(fLimits.pixels, perImage);
    const int64_t bytesPerImage = int64_t(sizeof(TColor32)) * fLimits.heldBytesPerImageByte;
    const int64_t heldPerImage =
        imagePixels > 0 && bytesPerImage > 0 && imagePixels < INT64_MAX / bytesPerImage
            ? imagePixels * bytesPerImage
            : 0;
    fHeldLimit = std::max(fLimits.documentHeldBytes, heldPerImage);
}

void TWorkBudget::SetShares(int shares) {
    fShares = std::max(shares, 1);
}

TWorkBudget::THold::THold(TWorkBudget &budget, int64_t bytes)
    : fBudget(budget), fBytes(std::max<int64_t>(bytes, 0)) {
    const int64_t limit = budget.HeldLimit();
    TWorkUse &use = budget.fUse;
    // The check precedes the addition because a constructor that throws gets no destructor call;
    // nothing would take the bytes off again.
    if (use.heldBytes + fBytes > limit)
        Refuse(limit, "bytes of layers, filter images and glyph outlines held at once");
    use.heldBytes += fBytes;
    use.peakHeldBytes = std::max(use.peakHeldBytes, use.heldBytes);
}

TWorkBudget::THold::~THold() {
    fBudget.fUse.heldBytes -= fBytes;
}

int64_t TWorkBudget::HeldLimit() const {
    // With 8 GiB and 4 shares the first term is 2 GiB, and the smaller term wins. SetShares keeps
    // the divisor at 1 or more.
    return std::min(fLimits.heldBytes / fShares, fHeldLimit);
}

void TWorkBudget::CountDecodedBytes(int64_t bytes) {
    fUse.decodedBytes += std::max<int64_t>(bytes, 0);
    if (fUse.decodedBytes > HeldLimit())
        Refuse(HeldLimit(), "bytes of decoded images");
}

// Reaching a limit exactly is allowed; only going beyond it throws.
void TWorkBudget::CheckUse(const TWorkUse &use) const {
    if (use.elementDraws > fLimits.elementDraws)
        Refuse(fLimits.elementDraws, "elements drawn (every drawing through use, patterns and "
                                     "markers counts)");
    if (use.pixels > fPixelLimit)
        Refuse(fPixelLimit, "pixels of layers, filters, images and painted shapes");
    if (use.pathPoints > fLimits.pathPoints)
        Refuse(fLimits.pathPoints, "path points drawn");
    if (use.glyphs > fLimits.glyphs)
        Refuse(fLimits.glyphs, "glyphs laid out");
    if (use.fileReads > fLimits.fileReads)
        Refuse(fLimits.fileReads, "linked files read");
}

void TWorkBudget::CountElementDraw() {
    // Between elements a drawing asked to end by another thread stops.
    CheckCancelled();
    ++fUse.elementDraws;
    CheckUse(fUse);
}

void TWorkBudget::CountPixels(int64_t count) {
    // Total and addend are each capped at half the int64 range, so neither this sum nor the one in
    // CheckRepeat can overflow.
    fUse.pixels =
        std::min(fUse.pixels + std::clamp<int64_t>(count, 0, INT64_MAX / 2), INT64_MAX / 2);
    CheckUse(fUse);
}

void TWorkBudget::CountFilterTaps(int64_t count, int64_t taps) {
    count = std::max<int64_t>(count, 0);
    taps = std::max<int64_t>(taps, 0);
    // Dividing first detects a product that is too large without computing it.
    CountPixels(taps > 0 && count > INT64_MAX / 2 / taps ? INT64_MAX / 2 : count * taps);
}

void TWorkBudget::CountPathPoints(int64_t count) {
    fUse.pathPoints += std::max<int64_t>(count, 0);
    CheckUse(fUse);
}

void TWorkBudget::CountGlyphs(int64_t count) {
    fUse.glyphs += std::max<int64_t>(count, 0);
    CheckUse(fUse);
}

void TWorkBudget::CountFileRead() {
    ++fUse.fileReads;
    CheckUse(fUse);
}

void TWorkBudget::CheckRepeat(const void *what) const {
    const auto it = fCosts.find(what);
    // A first drawing has no recorded cost and passes.
    if (it == fCosts.end())
        return;
    const TWorkUse &cost = it->second;
    CheckUse({fUse.elementDraws + cost.elementDraws, fUse.pixels + cost.pixels,
              fUse.pathPoints + cost.pathPoints, fUse.glyphs + cost.glyphs,
              fUse.fileReads + cost.fileReads});
}

// `before` must be a copy of Use() taken before the drawing, since a reference to the live count
// would give a cost of 0. Going from 100 to 350 pixels records 250; under a limit of 500,
// CheckRepeat then refuses at once, as 350 + 250 is 600.
void TWorkBudget::RememberCost(const void *what, const TWorkUse &before) {
    fCosts[what] = {fUse.elementDraws - before.elementDraws, fUse.pixels - before.pixels,
                    fUse.pathPoints - before.pathPoints, fUse.glyphs - before.glyphs,
                    fUse.fileReads - before.fileReads};
}

} // namespace vexa
