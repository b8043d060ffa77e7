// The bytes of an SVG file as the reader wants them: gzip-compressed files
// (".svgz") are inflated, everything else passes unchanged.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "svg/vexa_svg_gzip.h"
#include "raster/vexa_limits.h"

namespace vexa {

/// Reads a document file; false (and `error` set) when it is not a regular
/// file (a FIFO or a device would never end), is larger than
/// kMaxSvgFileBytes, or cannot be read.
bool ReadSvgFileBytes(const std::string &fileName, std::string &bytes, std::string &error);

/// Reads a stream to its end; false (and `error` set) when it holds more
/// than kMaxSvgFileBytes.
bool ReadSvgStreamBytes(std::istream &in, std::string &bytes, std::string &error);

/// Bytes that are not gzip data are returned unchanged; gzip data is
/// inflated (`error` set and an empty result when that fails).
std::string SvgTextOfFileBytes(std::string bytes, std::string &error);

/// True when the file name ends in ".svg" or ".svgz", in any letter case.
bool IsSvgFileName(std::string_view name);

} // namespace vexa
