#include "engine/io/write_files.h"

#include <cstring>

#include "engine/io/memory_file_rules.h"

namespace engine
{
namespace io
{

IWriteFile *createMemoryWriteFile(void *memory, long size, const path &fileName,
		bool deleteMemoryWhenDropped)
{
	return new CMemoryWriteFile(memory, size, fileName, deleteMemoryWhenDropped);
}

CMemoryWriteFile::CMemoryWriteFile(void *memory, long len, const path &fileName, bool d) :
	Buffer(memory), Len(memory_file_rules::usableLength(memory, len)), Filename(fileName),
	deleteMemoryWhenDropped(d)
{}

CMemoryWriteFile::~CMemoryWriteFile()
{
	if (deleteMemoryWhenDropped)
		delete[] static_cast<c8 *>(Buffer);
}

size_t CMemoryWriteFile::write(const void *buffer, size_t sizeToWrite)
{
	const long amount = memory_file_rules::transferAmount(sizeToWrite, Len, Pos);
	if (amount <= 0 || !buffer)
		return 0;
	std::memcpy(static_cast<c8 *>(Buffer) + Pos, buffer, static_cast<size_t>(amount));
	Pos += amount;
	return static_cast<size_t>(amount);
}

bool CMemoryWriteFile::seek(long finalPos, bool relativeMovement)
{
	return memory_file_rules::seek(finalPos, relativeMovement, Len, Pos);
}

} // namespace io
} // namespace engine
