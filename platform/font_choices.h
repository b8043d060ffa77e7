// The user's font choices: the families that stand for CSS's generic names
// and the standard font, and font files and folders added for a run.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rastrel {

/// An empty family keeps the built-in choice (browsers' defaults); the
/// lists add fonts to the system's for this process.
struct TFontChoices {
    std::string standardFamily; ///< text with no font-family, or none installed
    std::string serifFamily;
    std::string sansSerifFamily;
    std::string monospaceFamily;
    std::string cursiveFamily;
    std::string fantasyFamily;
    std::vector<std::string> fontFiles; ///< font files added to the system's fonts
    std::vector<std::string> fontDirs;  ///< folders whose fonts are added
    bool operator==(const TFontChoices &) const = default;
};

/// Sets the choices for the conversions that start after this call: one set
/// for the process, as the fonts added to the font configuration are the
/// process's. A front end sets them before a run; safe from any thread,
/// also while other threads draw (their next look-ups see the new fonts).
/// Files and folders that cannot be added are named by FontSourcesNotAdded.
void SetFontChoices(const TFontChoices &choices);
/// The choices in force.
TFontChoices CurrentFontChoices();
/// Grows by one with every SetFontChoices that changes the choices, so that
/// caches of font look-ups know when to forget.
uint64_t FontChoicesGeneration();
/// The font files and folders of the choices in force that the font
/// configuration could not add (missing, unreadable, not fonts).
std::vector<std::string> FontSourcesNotAdded();

/// The lock of the font configuration: look-ups of fonts hold it shared,
/// SetFontChoices holds it alone while it changes the fonts added for a run.
/// Taken before the lock of the choices themselves.
std::shared_mutex &FontConfigLock();

/// The family asked for in place of `generic` ("serif", "sans-serif",
/// "monospace", "cursive", "fantasy", in any letter case; an empty name for
/// the standard font): the user's choice, else the one Chromium's settings
/// name on Linux ("Times New Roman", "Times New Roman", "Arial",
/// "Monospace", "Comic Sans MS", "Impact"). Empty for any other name.
std::string ChosenFamily(const TFontChoices &choices, std::string_view generic);

} // namespace rastrel
