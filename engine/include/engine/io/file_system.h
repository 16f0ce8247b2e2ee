// The native/virtual file system service behind io::createFileSystem.
#pragma once

#include "engine/io/IFileSystem.h"

namespace engine
{
namespace io
{

class CFileSystem : public IFileSystem
{
public:
	CFileSystem();

	IReadFile *createAndOpenFile(const path &filename) override;
	IReadFile *createMemoryReadFile(const void *memory, s32 len, const path &fileName,
			bool deleteMemoryWhenDropped = false) override;
	IReadFile *createLimitReadFile(const path &fileName, IReadFile *alreadyOpenedFile,
			long pos, long areaSize) override;
	IWriteFile *createMemoryWriteFile(void *memory, s32 len, const path &fileName,
			bool deleteMemoryWhenDropped = false) override;
	IWriteFile *createAndWriteFile(const path &filename, bool append = false) override;

	const path &getWorkingDirectory() override;
	bool changeWorkingDirectoryTo(const path &newDirectory) override;
	path getAbsolutePath(const path &filename) const override;
	path getFileDir(const path &filename) const override;
	path getFileBasename(const path &filename, bool keepExtension = true) const override;
	path &flattenFilename(path &directory, const path &root = "/") const override;
	path getRelativeFilename(const path &filename, const path &directory) const override;

	IFileList *createFileList() override;
	IFileList *createEmptyFileList(const path &path, bool ignoreCase, bool ignorePaths) override;
	EFileSystemType setFileListSystem(EFileSystemType listType) override;
	bool existFile(const path &filename) const override;

private:
	EFileSystemType FileSystemType = EFST_NATIVE;
	// Indexed by the type.
	path WorkingDirectory[2];
};

} // namespace io
} // namespace engine
