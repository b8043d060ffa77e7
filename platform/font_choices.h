// The user's font choices: the families that stand for CSS's generic names
// and the standard font, and font files and folders added for a run.
#pragma once

#include <cstdint>
#include <string>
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
/// process's. A front end sets them before a run; safe from any thread.
void SetFontChoices(const TFontChoices &choices);
/// The choices in force.
TFontChoices CurrentFontChoices();
/// Grows by one with every SetFontChoices that changes the choices, so that
/// caches of font look-ups know when to forget.
uint64_t FontChoicesGeneration();

} // namespace rastrel
