// A file written byte by byte: on disk or into a memory block.
#pragma once

#include <cstddef>

#include "engine/IReferenceCounted.h"
#include "engine/io/path.h"

namespace engine
{
namespace io
{

class IWriteFile : public virtual IReferenceCounted
{
public:
	virtual size_t write(const void *buffer, size_t sizeToWrite) = 0;
	virtual bool seek(long finalPos, bool relativeMovement = false) = 0;
	virtual long getPos() const = 0;
	virtual const path &getFileName() const = 0;
	virtual bool flush() = 0;
};

} // namespace io
} // namespace engine
