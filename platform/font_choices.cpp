#include "platform/font_choices.h"

#include <atomic>
#include <mutex>

namespace rastrel {

namespace {

std::mutex gChoicesLock;
TFontChoices gChoices;
std::atomic<uint64_t> gGeneration{0};

} // namespace

void SetFontChoices(const TFontChoices &choices) {
    std::lock_guard lock(gChoicesLock);
    if (choices == gChoices)
        return;
    gChoices = choices;
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

TFontChoices CurrentFontChoices() {
    std::lock_guard lock(gChoicesLock);
    return gChoices;
}

uint64_t FontChoicesGeneration() {
    return gGeneration.load(std::memory_order_acquire);
}

} // namespace rastrel
