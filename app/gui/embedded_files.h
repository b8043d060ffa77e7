// Files linked into the program: the translation catalogues and the icons.
#pragma once

#include <string_view>
#include <vector>

namespace rastrel {

struct TEmbeddedFile {
    std::string_view Name;
    std::string_view Data;
};

/// The German catalogues under their resource names (IDR_TRANS_DE_DEFAULT, ...).
std::vector<TEmbeddedFile> EmbeddedCatalogues();
/// The SVG sources of the button icons, by icon name.
std::vector<TEmbeddedFile> EmbeddedIcons();

} // namespace rastrel
