#pragma once

#include <string_view>

struct sqlite3;

// The two collations of the seen-notice file. Every connection to the file needs them: the
// engine refuses the table's schema without them and compares its text columns through them.

// Case- and accent-blind order of UTF-8 texts: code points 0..255 are folded (a-z to A-Z, the
// Latin-1 letters to their plain capitals, a few Windows-1252 positions the same way), higher
// code points compare as they are. Negative, zero or positive like memcmp.
int SystemNoCaseCompare(std::string_view a, std::string_view b);

// Chronological order of date-time texts (YYYY-MM-DDThh:mm:ss, YYYY-MM-DD, separators optional,
// a space for the T); two texts that are no date-time compare as SystemNoCaseCompare, and such
// a text sorts before every date-time.
int Iso8601Compare(std::string_view a, std::string_view b);

// Registers "SYSTEMNOCASE" and "ISO8601" on a connection; returns the engine's result code.
int RegisterStoreCollations(sqlite3* db);
