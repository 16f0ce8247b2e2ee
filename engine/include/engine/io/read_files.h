// The three read files: a file on disk, a memory block, and a window onto
// part of another read file. Positions stay within 32-bit signed range.
#pragma once

#include <cstdio>

#include "engine/io/IReadFile.h"

namespace engine
{
namespace io
{

class CReadFile : public IReadFile
{
public:
	// Null when the file cannot be opened (an empty name, a folder, a
	// missing or unreadable file).
	static IReadFile *createReadFile(const path &fileName);
	~CReadFile() override;

	size_t read(void *buffer, size_t sizeToRead) override;
	bool seek(long finalPos, bool relativeMovement = false) override;
	long getSize() const override { return FileSize; }
	long getPos() const override;
	const path &getFileName() const override { return Filename; }
	EREAD_FILE_TYPE getType() const override { return ERFT_READ_FILE; }

	bool isOpen() const { return File != nullptr; }

private:
	explicit CReadFile(const path &fileName);

	FILE *File = nullptr;
	long FileSize = 0;
	path Filename;
};

class CMemoryReadFile : public IMemoryReadFile
{
public:
	// A null block, or a length outside 0 .. 2^31 - 1, gives an empty
	// file (the block is still freed as asked).
	CMemoryReadFile(const void *memory, long len, const path &fileName, bool deleteMemoryWhenDropped);
	~CMemoryReadFile() override;

	size_t read(void *buffer, size_t sizeToRead) override;
	bool seek(long finalPos, bool relativeMovement = false) override;
	long getSize() const override { return Len; }
	long getPos() const override { return Pos; }
	const path &getFileName() const override { return Filename; }
	EREAD_FILE_TYPE getType() const override { return ERFT_MEMORY_READ_FILE; }
	const void *getBuffer() const override { return Buffer; }

private:
	const void *Buffer;
	long Len;
	long Pos = 0;
	path Filename;
	bool deleteMemoryWhenDropped;
};

class CLimitReadFile : public IReadFile
{
public:
	// Holds a reference on the file. A negative start or size, or a
	// window reaching past 2^31 - 1, gives an empty window.
	CLimitReadFile(IReadFile *alreadyOpenedFile, long pos, long areaSize, const path &name);
	~CLimitReadFile() override;

	size_t read(void *buffer, size_t sizeToRead) override;
	// Clamped into the window; always true.
	bool seek(long finalPos, bool relativeMovement = false) override;
	long getSize() const override { return AreaEnd - AreaStart; }
	long getPos() const override { return Pos; }
	const path &getFileName() const override { return Filename; }
	EREAD_FILE_TYPE getType() const override { return ERFT_LIMIT_READ_FILE; }

private:
	path Filename;
	long AreaStart = 0;
	long AreaEnd = 0;
	long Pos = 0;
	IReadFile *File;
};

// Always a new file (see the constructors for bad arguments).
IReadFile *createMemoryReadFile(const void *memory, long size, const path &fileName,
		bool deleteMemoryWhenDropped);
IReadFile *createLimitReadFile(const path &fileName, IReadFile *alreadyOpenedFile,
		long pos, long areaSize);

} // namespace io
} // namespace engine
