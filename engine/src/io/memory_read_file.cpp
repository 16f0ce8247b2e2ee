#include "engine/io/read_files.h"

#include <cstring>

#include "engine/io/memory_file_rules.h"

namespace engine
{
namespace io
{

IReadFile *createMemoryReadFile(const void *memory, long size, const path &fileName,
		bool deleteMemoryWhenDropped)
{
	return new CMemoryReadFile(memory, size, fileName, deleteMemoryWhenDropped);
}

CMemoryReadFile::CMemoryReadFile(const void *memory, long len, const path &fileName,
		bool d) :
	Buffer(memory), Len(memory_file_rules::usableLength(memory, len)), Filename(fileName),
	deleteMemoryWhenDropped(d)
{}

CMemoryReadFile::~CMemoryReadFile()
{
	if (deleteMemoryWhenDropped)
		delete[] static_cast<const c8 *>(Buffer);
}

size_t CMemoryReadFile::read(void *buffer, size_t sizeToRead)
{
	const long amount = memory_file_rules::transferAmount(sizeToRead, Len, Pos);
	if (amount <= 0 || !buffer)
		return 0;
	std::memcpy(buffer, static_cast<const c8 *>(Buffer) + Pos, static_cast<size_t>(amount));
	Pos += amount;
	return static_cast<size_t>(amount);
}

bool CMemoryReadFile::seek(long finalPos, bool relativeMovement)
{
	return memory_file_rules::seek(finalPos, relativeMovement, Len, Pos);
}

} // namespace io
} // namespace engine
