// Keyword tables: attribute values that are one of a few words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa {

/// A keyword (its name's hash) and the value it stands for.
template <class T> struct TKeyword {
    uint32_t hash;
    T value;
};

/// Sets `field` to the value of the keyword that `hash` names and returns
/// true; leaves it and returns false when the table has no such keyword.
template <class T, size_t N>
bool ReadKeyword(uint32_t hash, const TKeyword<T> (&table)[N], T &field) {
    for (const TKeyword<T> &k : table)
        if (k.hash == hash) {
            field = k.value;
            return true;
        }
    return false;
}

} // namespace vexa
