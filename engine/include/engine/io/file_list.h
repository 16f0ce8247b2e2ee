// The file list: entries kept as '/'-separated paths, optionally lowered or
// cut to their last component, ordered folders first and then by full name
// with 'A'-'Z' folded.
#pragma once

#include "engine/core/array.h"
#include "engine/io/IFileList.h"

namespace engine
{
namespace io
{

// Returned by reference for indices past the end.
extern const path emptyFileListEntry;

struct SFileListEntry
{
	path Name;
	path FullName;
	u32 Size = 0;
	bool IsDirectory = false;

	// Order and equality look at the folder flag and the full name only.
	bool operator<(const SFileListEntry &other) const;
	bool operator==(const SFileListEntry &other) const;
};

class CFileList : public IFileList
{
public:
	CFileList(const path &path, bool ignoreCase, bool ignorePaths);

	u32 getFileCount() const override { return Files.size(); }
	const path &getFileName(u32 index) const override;
	const path &getFullFileName(u32 index) const override;
	u32 getFileSize(u32 index) const override;
	bool isDirectory(u32 index) const override;
	s32 findFile(const path &filename, bool isFolder = false) const override;
	const path &getPath() const override { return Path; }
	u32 addItem(const path &fullPath, u32 size, bool isDirectory) override;
	void sort() override { Files.sort(); }

private:
	bool IgnorePaths;
	bool IgnoreCase;
	path Path;
	core::array<SFileListEntry> Files;
};

} // namespace io
} // namespace engine
