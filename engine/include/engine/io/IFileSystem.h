// The engine layer's one way to files and folders: it makes file objects,
// works on path strings (always producing '/'), and lists the working
// directory. Every file object it returns belongs to the caller.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/io/path.h"

namespace engine
{
namespace io
{

class IReadFile;
class IWriteFile;
class IFileList;

enum EFileSystemType : s32
{
	// The process's current directory; listings enumerate it.
	EFST_NATIVE = 0,
	// A working directory kept only here; listings hold "." and "..".
	EFST_VIRTUAL = 1,
};

class IFileSystem : public virtual IReferenceCounted
{
public:
	// Opens the file under its absolute path; null when it cannot.
	virtual IReadFile *createAndOpenFile(const path &filename) = 0;
	// Null for a null block. With deleteMemoryWhenDropped the file frees
	// the block with delete[] at its end.
	virtual IReadFile *createMemoryReadFile(const void *memory, s32 len,
			const path &fileName, bool deleteMemoryWhenDropped = false) = 0;
	// A window of areaSize bytes from pos; holds a reference on the file.
	virtual IReadFile *createLimitReadFile(const path &fileName, IReadFile *alreadyOpenedFile,
			long pos, long areaSize) = 0;
	virtual IWriteFile *createMemoryWriteFile(void *memory, s32 len,
			const path &fileName, bool deleteMemoryWhenDropped = false) = 0;
	// The name is used as given; append writes after the old content,
	// otherwise the file is emptied first.
	virtual IWriteFile *createAndWriteFile(const path &filename, bool append = false) = 0;

	virtual const path &getWorkingDirectory() = 0;
	virtual bool changeWorkingDirectoryTo(const path &newDirectory) = 0;
	// Lexical: the name need not exist, links are not followed. Empty for
	// an empty name or one that cannot be resolved.
	virtual path getAbsolutePath(const path &filename) const = 0;
	virtual path getFileDir(const path &filename) const = 0;
	virtual path getFileBasename(const path &filename, bool keepExtension = true) const = 0;
	virtual path &flattenFilename(path &directory, const path &root = "/") const = 0;
	virtual path getRelativeFilename(const path &filename, const path &directory) const = 0;

	// Never null; empty when the folder cannot be read.
	virtual IFileList *createFileList() = 0;
	virtual IFileList *createEmptyFileList(const path &path, bool ignoreCase, bool ignorePaths) = 0;
	// Returns the previous type.
	virtual EFileSystemType setFileListSystem(EFileSystemType listType) = 0;
	virtual bool existFile(const path &filename) const = 0;
};

// A new native file system (the caller drops it).
IFileSystem *createFileSystem();

} // namespace io
} // namespace engine
