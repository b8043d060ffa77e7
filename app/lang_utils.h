// Translation lookup of the application's texts.
#pragma once

#include <string>

namespace rastrel {

/// Returns the text of the current language for an English message text, or
/// the English text itself when there is no translation.
std::string _(const std::string& english);

}  // namespace rastrel
