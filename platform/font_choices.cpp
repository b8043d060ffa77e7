/*
 * Holds one process-wide set of font choices and mirrors its file and folder lists into
 * fontconfig. SetFontChoices replaces the set under two locks and raises a counter, which can be
 * read without either lock. ChosenFamily uses only the choices passed to it, so callers take a
 * copy from CurrentFontChoices first.
 */
#include "platform/font_choices.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>

namespace rastrel {

namespace {

std::mutex gChoicesLock;
TFontChoices gChoices;
std::vector<std::string> gNotAdded;
std::atomic<uint64_t> gGeneration{0};

// The added fonts of the current font configuration become exactly the
// files and folders listed; what fontconfig refuses is returned.
std::vector<std::string> ApplyAddedFonts(const TFontChoices &choices) {
    std::vector<std::string> refused;
    // Clearing first is what removes fonts that are no longer listed; everything still wanted is
    // added again below.
    FcConfigAppFontClear(nullptr);
    for (const std::string &file : choices.fontFiles)
        if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(file.c_str())))
            refused.push_back(file);
    // fontconfig takes a missing folder for an empty one.
    for (const std::string &dir : choices.fontDirs) {
        // With an error code, is_directory reports an unreadable path as false instead of
        // throwing.
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error) ||
            !FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8 *>(dir.c_str())))
            refused.push_back(dir);
    }
    return refused;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::shared_mutex &FontConfigLock() {
    static std::shared_mutex lock;
    return lock;
}

void SetFontChoices(const TFontChoices &choices) {
    // Waits until look-ups holding the lock shared have finished. They may call CurrentFontChoices
    // meanwhile, so taking the two locks in the opposite order here could deadlock.
    std::unique_lock config(FontConfigLock());
    std::lock_guard lock(gChoicesLock);
    if (choices == gChoices)
        return;
    // If only family names changed, the added fonts stay and gNotAdded remains valid.
    if (choices.fontFiles != gChoices.fontFiles || choices.fontDirs != gChoices.fontDirs)
        gNotAdded = ApplyAddedFonts(choices);
    gChoices = choices;
    // Raised after the choices are stored, so a thread that sees the new number also gets the new
    // choices.
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

TFontChoices CurrentFontChoices() {
    std::lock_guard lock(gChoicesLock);
    return gChoices;
}

uint64_t FontChoicesGeneration() {
    return gGeneration.load(std::memory_order_acquire);
}

std::vector<std::string> FontSourcesNotAdded() {
    std::lock_guard lock(gChoicesLock);
    return gNotAdded;
}

std::string ChosenFamily(const TFontChoices &choices, std::string_view generic) {
    struct Generic {
        const char *name;
        std::string TFontChoices::*field;
        const char *browserDefault;
    };
    static const Generic kGenerics[] = {
        {"", &TFontChoices::standardFamily, "Times New Roman"},
        {"serif", &TFontChoices::serifFamily, "Times New Roman"},
        {"sans-serif", &TFontChoices::sansSerifFamily, "Arial"},
        {"monospace", &TFontChoices::monospaceFamily, "Monospace"},
        {"cursive", &TFontChoices::cursiveFamily, "Comic Sans MS"},
        {"fantasy", &TFontChoices::fantasyFamily, "Impact"},
    };
    // "SERIF" with an empty serifFamily gives "Times New Roman"; "system-ui" matches no row and
    // gives an empty string.
    for (const Generic &g : kGenerics)
        if (SameName(generic, g.name)) {
            const std::string &chosen = choices.*g.field;
            return chosen.empty() ? g.browserDefault : chosen;
        }
    return {};
}

} // namespace rastrel
