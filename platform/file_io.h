// Descriptor-level file calls (open, read, write, close, fstat) on every
// system: POSIX's, and on Windows the C runtime's, where every file is opened
// in binary mode (see platform/win/process) and O_CLOEXEC is the runtime's
// "not inherited" flag.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#else
#include <unistd.h>
#endif


namespace namelor {

// The characters that end a folder's name in a path.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "/\\";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

}  // namespace namelor
