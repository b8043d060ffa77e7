#include "app/lang_utils.h"

namespace rastrel {

std::string _(const std::string& english) { return english; }

}  // namespace rastrel
