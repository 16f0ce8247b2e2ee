// The engine layer's thin POSIX layer: the few operating-system services the
// clock, the logger and the file system need, each without a fixed-size
// buffer. Paths here are plain '/'-separated byte strings; the file system
// above does the engine's own path rules.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/types.h"

namespace engine
{
namespace platform
{

// CLOCK_MONOTONIC in milliseconds, truncated to 32 bits (it wraps).
u32 monotonicMilliseconds();

// The process's current directory; false (and out untouched) when the
// system cannot tell, for example because it was removed.
bool currentDirectory(std::string &out);
bool changeDirectory(const std::string &path);

// Working directory + name with "." and ".." resolved as text: no symlink
// is followed and the name need not exist. No trailing '/' except for the
// root; ".." at the root stays at the root. False when the name holds a NUL
// or is relative and the current directory cannot be read.
bool lexicalAbsolutePath(std::string_view name, std::string &out);

// Whether anything (file, folder, ...) exists at the path.
bool pathExists(const std::string &path);

struct DirectoryEntry
{
	std::string Name;
	// Truncated to 32 bits.
	u32 Size = 0;
	bool IsDirectory = false;
};

// Calls visit for every entry of the folder in the system's order, "." and
// ".." included. A symbolic link counts as what it points to (a broken one
// as itself). False when the folder cannot be opened; an entry that
// vanishes between reading its name and its details is skipped.
bool listDirectory(const std::string &path, const std::function<void(const DirectoryEntry &)> &visit);

} // namespace platform
} // namespace engine
