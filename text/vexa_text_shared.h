// The one thing other units need of the program's font manager without the
// whole text unit's declarations.
#pragma once

namespace vexa {

/// FreezeReaders of the program's font manager (FontManager()): from now on
/// its readers stay until the program ends, as documents on several threads
/// share them.
void FreezeFontManagerReaders();

} // namespace vexa
