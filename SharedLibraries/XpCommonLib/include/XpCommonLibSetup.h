#pragma once

// The common library's process-wide setup. It runs once, during the static initialisation of every
// program that uses the library: each translation unit that includes this header (through
// XpString.h) asks for it, so no program can link the library without it.

// Ignores SIGXFSZ unless the program chose its own handling, so that a write past the file-size
// limit fails with EFBIG and every save answers its error code instead of ending the program.
// Always true.
bool XpCommonLibInitialize();

namespace xp_detail
{
inline const bool st_commonLibInitialized = XpCommonLibInitialize();
} // namespace xp_detail
