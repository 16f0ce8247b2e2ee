// A file read byte by byte: on disk, in memory, or a window onto another.
// Loaders take their resource's name from getFileName.
#pragma once

#include <cstddef>

#include "engine/IReferenceCounted.h"
#include "engine/io/path.h"

namespace engine
{
namespace io
{

// Four characters, the first in the lowest byte.
enum EREAD_FILE_TYPE : u32
{
	ERFT_UNKNOWN = 0x6E6B6E75,   // "unkn"
	ERFT_READ_FILE = 0x64616572, // "read"
	ERFT_MEMORY_READ_FILE = 0x6D656D72, // "rmem"
	ERFT_LIMIT_READ_FILE = 0x6D696C72,  // "rlim"
};

class IReadFile : public virtual IReferenceCounted
{
public:
	// The number of bytes read; 0 at the end or on failure.
	virtual size_t read(void *buffer, size_t sizeToRead) = 0;
	// From the start, or from the current position when relative.
	virtual bool seek(long finalPos, bool relativeMovement = false) = 0;
	virtual long getSize() const = 0;
	virtual long getPos() const = 0;
	virtual const path &getFileName() const = 0;
	virtual EREAD_FILE_TYPE getType() const { return ERFT_UNKNOWN; }
};

class IMemoryReadFile : public IReadFile
{
public:
	virtual const void *getBuffer() const = 0;
};

} // namespace io
} // namespace engine
