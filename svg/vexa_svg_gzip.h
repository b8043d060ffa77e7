// gzip-compressed SVG text (".svgz" files, compressed pictures in data URLs):
// recognising and inflating it, with a bound on the inflated size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include "raster/vexa_limits.h"

namespace vexa {

/// True when the bytes start with the gzip signature.
bool IsGzipData(std::string_view bytes);

/// Inflates gzip data into `out`; false (and `error` set) when the data is
/// damaged, truncated or inflates beyond kMaxSvgFileBytes.
bool InflateGzip(std::string_view bytes, std::string &out, std::string &error);

} // namespace vexa
