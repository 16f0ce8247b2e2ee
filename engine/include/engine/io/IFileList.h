// A list of file and folder entries, folders first, searched without regard
// to the case of ASCII letters.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/io/path.h"

namespace engine
{
namespace io
{

class IFileList : public virtual IReferenceCounted
{
public:
	virtual u32 getFileCount() const = 0;
	// The last component of the entry's path; empty for a bad index.
	virtual const path &getFileName(u32 index) const = 0;
	// The whole path ('/'-separated); empty for a bad index.
	virtual const path &getFullFileName(u32 index) const = 0;
	virtual u32 getFileSize(u32 index) const = 0;
	virtual bool isDirectory(u32 index) const = 0;
	// The index of the entry with this full name (a trailing '/' asks for
	// a folder), or -1.
	virtual s32 findFile(const path &filename, bool isFolder = false) const = 0;
	virtual const path &getPath() const = 0;
	// Returns the new entry's index (until the next sort).
	virtual u32 addItem(const path &fullPath, u32 size, bool isDirectory) = 0;
	virtual void sort() = 0;
};

} // namespace io
} // namespace engine
