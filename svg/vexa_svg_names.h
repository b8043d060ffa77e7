// The names of the elements, attributes and properties the engine reads, and
// the ids they are known by. XML names are exact: "rect" is an element and
// "RECT" is not, and a name that shares its hash with a known one is still
// unknown. CSS property names are matched without regard to ASCII case.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vexa {

/// The id of an element or attribute name: for a name of the engine's table
/// (written exactly so) its GetHash, the value every dispatch on names is
/// keyed by; for any other name an id that no name of the table has (names
/// compare equal by id only when they are the same text).
uint32_t NameId(std::string_view name);
/// NameId of a CSS property name: ASCII letters compare without case
/// (custom properties, "--name", stay exact).
uint32_t CssNameId(std::string_view name);
/// True when `id` is that of a name in the engine's table.
bool IsKnownNameId(uint32_t id);
/// The names of the table.
std::span<const std::string_view> KnownNames();

} // namespace vexa
