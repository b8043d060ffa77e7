/*
 * Keeps one flag pointer per thread; each scope saves the pointer it replaces, so nested scopes
 * must end in reverse order.
 */
#include "raster/vexa_cancel.h"

namespace vexa {

namespace {

thread_local const std::atomic<bool> *tCancelFlag = nullptr;

} // namespace

TCancelScope::TCancelScope(const std::atomic<bool> *flag) : fPrevious(tCancelFlag) {
    tCancelFlag = flag;
}

TCancelScope::~TCancelScope() {
    tCancelFlag = fPrevious;
}

bool DrawingCancelled() {
    const std::atomic<bool> *flag = tCancelFlag;
    return flag && flag->load(std::memory_order_relaxed);
}

} // namespace vexa
