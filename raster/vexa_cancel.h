// Drawing that another thread may abandon. The thread that draws names a flag
// for the drawings it makes (TCancelScope); the element loop and the
// rasterizer's row loop ask for it, so a long picture ends within a row or an
// element of the flag being set, by an EVexaCancelled that unwinds the
// drawing like any other error.
#pragma once

#include <atomic>

#include "raster/vexa_types.h"

namespace vexa {

class EVexaCancelled : public EVexaError {
public:
    EVexaCancelled() : EVexaError("Drawing cancelled") {}
};

/// Makes `flag` (may be null) the cancellation flag of the calling thread for
/// its lifetime; the previous flag returns afterwards.
class TCancelScope {
public:
    explicit TCancelScope(const std::atomic<bool> *flag);
    ~TCancelScope();
    TCancelScope(const TCancelScope &) = delete;
    TCancelScope &operator=(const TCancelScope &) = delete;

private:
    const std::atomic<bool> *fPrevious;
};

/// Whether the calling thread's drawing has been asked to end.
bool DrawingCancelled();

/// Throws EVexaCancelled when the calling thread's drawing has been asked to end.
inline void CheckCancelled() {
    if (DrawingCancelled())
        throw EVexaCancelled();
}

} // namespace vexa
