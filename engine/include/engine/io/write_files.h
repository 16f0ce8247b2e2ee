// The two write files: a file on disk and a memory block.
#pragma once

#include <cstdio>

#include "engine/io/IWriteFile.h"

namespace engine
{
namespace io
{

class CWriteFile : public IWriteFile
{
public:
	// Null when the file cannot be opened. With append every write lands
	// after the old content; without, the file is emptied.
	static IWriteFile *createWriteFile(const path &fileName, bool append);
	~CWriteFile() override;

	size_t write(const void *buffer, size_t sizeToWrite) override;
	bool seek(long finalPos, bool relativeMovement = false) override;
	long getPos() const override;
	const path &getFileName() const override { return Filename; }
	bool flush() override;

	bool isOpen() const { return File != nullptr; }

private:
	CWriteFile(const path &fileName, bool append);

	path Filename;
	FILE *File = nullptr;
};

class CMemoryWriteFile : public IWriteFile
{
public:
	// The same rules as the memory read file.
	CMemoryWriteFile(void *memory, long len, const path &fileName, bool deleteMemoryWhenDropped);
	~CMemoryWriteFile() override;

	size_t write(const void *buffer, size_t sizeToWrite) override;
	bool seek(long finalPos, bool relativeMovement = false) override;
	long getPos() const override { return Pos; }
	const path &getFileName() const override { return Filename; }
	bool flush() override { return true; }

private:
	void *Buffer;
	long Len;
	long Pos = 0;
	path Filename;
	bool deleteMemoryWhenDropped;
};

IWriteFile *createMemoryWriteFile(void *memory, long size, const path &fileName,
		bool deleteMemoryWhenDropped);

} // namespace io
} // namespace engine
