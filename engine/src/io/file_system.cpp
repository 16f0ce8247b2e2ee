#include "engine/io/file_system.h"

#include <algorithm>
#include <string>

#include "engine/core/array.h"
#include "engine/io/file_list.h"
#include "engine/io/read_files.h"
#include "engine/io/write_files.h"
#include "engine/os/platform.h"

namespace engine
{
namespace io
{

namespace
{

// The larger of the last '/' and the last '\', or -1.
s32 file_system_last_separator(const path &name)
{
	return std::max(name.findLast('/'), name.findLast('\\'));
}

// Cuts the last folder off a flattened result that ends with '/': up to
// and including the separator in front of it, or to nothing when that
// separator is the first character or missing.
void file_system_drop_last_directory(path &result)
{
	s32 seen = 0;
	for (s32 i = static_cast<s32>(result.size()) - 1; i >= 0; --i) {
		if (result[static_cast<u32>(i)] != '/' && result[static_cast<u32>(i)] != '\\')
			continue;
		if (++seen == 2) {
			if (i > 0) {
				result = result.subString(0, i + 1);
				return;
			}
			break;
		}
	}
	result.clear();
}

// Folds 'A'-'Z' on both sides, then compares byte for byte.
bool file_system_same_component(const path &a, const path &b)
{
	if (a.size() != b.size())
		return false;
	for (u32 i = 0; i < a.size(); ++i)
		if (core::ascii_lower(a[i]) != core::ascii_lower(b[i]))
			return false;
	return true;
}

// The first character of a "X:" first component, lowered; 0 for none.
c8 file_system_drive(const core::array<path> &components)
{
	if (components.empty() || components[0].size() < 2 || components[0][1] != ':')
		return 0;
	return core::ascii_lower(components[0][0]);
}

} // namespace

IFileSystem *createFileSystem()
{
	CFileSystem *fs = new CFileSystem();
	fs->getWorkingDirectory();
	return fs;
}

CFileSystem::CFileSystem() = default;

IReadFile *CFileSystem::createAndOpenFile(const path &filename)
{
	if (filename.empty())
		return nullptr;
	const path absolute = getAbsolutePath(filename);
	if (absolute.empty())
		return nullptr;
	return CReadFile::createReadFile(absolute);
}

IReadFile *CFileSystem::createMemoryReadFile(const void *memory, s32 len, const path &fileName,
		bool deleteMemoryWhenDropped)
{
	if (!memory)
		return nullptr;
	return io::createMemoryReadFile(memory, len, fileName, deleteMemoryWhenDropped);
}

IReadFile *CFileSystem::createLimitReadFile(const path &fileName, IReadFile *alreadyOpenedFile,
		long pos, long areaSize)
{
	if (!alreadyOpenedFile)
		return nullptr;
	return io::createLimitReadFile(fileName, alreadyOpenedFile, pos, areaSize);
}

IWriteFile *CFileSystem::createMemoryWriteFile(void *memory, s32 len, const path &fileName,
		bool deleteMemoryWhenDropped)
{
	if (!memory)
		return nullptr;
	return io::createMemoryWriteFile(memory, len, fileName, deleteMemoryWhenDropped);
}

IWriteFile *CFileSystem::createAndWriteFile(const path &filename, bool append)
{
	return CWriteFile::createWriteFile(filename, append);
}

const path &CFileSystem::getWorkingDirectory()
{
	if (FileSystemType == EFST_NATIVE) {
		// A directory the system cannot report (removed, or not readable
		// on the way up) reads as empty.
		std::string current;
		if (!platform::currentDirectory(current))
			current.clear();
		path &stored = WorkingDirectory[EFST_NATIVE];
		stored = path(std::move(current));
		stored.replace('\\', '/');
		stored.truncateAtNul();
	}
	return WorkingDirectory[FileSystemType];
}

bool CFileSystem::changeWorkingDirectoryTo(const path &newDirectory)
{
	if (FileSystemType == EFST_VIRTUAL) {
		WorkingDirectory[EFST_VIRTUAL] = newDirectory;
		flattenFilename(WorkingDirectory[EFST_VIRTUAL], "");
		return true;
	}
	WorkingDirectory[EFST_NATIVE] = newDirectory;
	path native(newDirectory);
	native.replace('\\', '/');
	return platform::changeDirectory(native.str());
}

path CFileSystem::getAbsolutePath(const path &filename) const
{
	if (filename.empty())
		return filename;
	path name(filename);
	name.replace('\\', '/');
	std::string absolute;
	if (!platform::lexicalAbsolutePath(name.str(), absolute))
		return path();
	return path(std::move(absolute));
}

path CFileSystem::getFileDir(const path &filename) const
{
	const s32 last = file_system_last_separator(filename);
	if (last != -1)
		return filename.subString(0, last);
	return ".";
}

path CFileSystem::getFileBasename(const path &filename, bool keepExtension) const
{
	const s32 s = file_system_last_separator(filename);
	s32 e = 0;
	if (!keepExtension) {
		const s32 dot = filename.findLast('.');
		if (dot != -1 && dot >= s)
			e = static_cast<s32>(filename.size()) - dot;
	}
	if (s != -1)
		return filename.subString(static_cast<u32>(s + 1), static_cast<s32>(filename.size()) - s - 1 - e);
	if (e != 0)
		return filename.subString(0, static_cast<s32>(filename.size()) - e);
	return filename;
}

path &CFileSystem::flattenFilename(path &directory, const path &root) const
{
	directory.replace('\\', '/');
	if (directory.empty() || directory.lastChar() != '/')
		directory.append('/');

	path result;
	bool lastWasRealDir = false;
	u32 pos = 0;
	s32 slash;
	while ((slash = directory.findNext('/', pos)) >= 0) {
		const path component = directory.subString(pos, slash - static_cast<s32>(pos) + 1);
		if (component == "../") {
			if (lastWasRealDir) {
				file_system_drop_last_directory(result);
				lastWasRealDir = !result.empty();
			} else {
				result.append("../");
				lastWasRealDir = false;
			}
		} else if (component == "/") {
			// An empty component: the path starts again from the root.
			result = root;
		} else if (component != "./") {
			result.append(component);
			lastWasRealDir = true;
		}
		pos = static_cast<u32>(slash) + 1;
	}
	directory = result;
	return directory;
}

path CFileSystem::getRelativeFilename(const path &filename, const path &directory) const
{
	if (filename.empty() || directory.empty())
		return filename;

	const path absolute = getAbsolutePath(filename);
	const path absoluteDirectory = getAbsolutePath(directory);
	if (absolute.empty() || absoluteDirectory.empty())
		return filename;

	// Split into folder part, base name and extension; the extension
	// starts at the first dot of the last component.
	path folder;
	path base;
	path extension;
	s32 dot = -1;
	s32 i = static_cast<s32>(absolute.size()) - 1;
	for (; i >= 0; --i) {
		const c8 c = absolute[static_cast<u32>(i)];
		if (c == '.') {
			extension = absolute.subString(static_cast<u32>(i + 1), static_cast<s32>(absolute.size()) - i - 1);
			dot = i;
		} else if (c == '/' || c == '\\') {
			const s32 baseEnd = dot != -1 ? dot : static_cast<s32>(absolute.size());
			base = absolute.subString(static_cast<u32>(i + 1), baseEnd - i - 1);
			folder = absolute.subString(0, i + 1);
			folder.replace('\\', '/');
			break;
		}
	}
	if (i < 0)
		base = absolute.subString(0, dot != -1 ? dot : static_cast<s32>(absolute.size()));

	core::array<path> fileComponents;
	core::array<path> directoryComponents;
	const c8 separators[] = {'/', '\\'};
	folder.split(fileComponents, separators, 2);
	absoluteDirectory.split(directoryComponents, separators, 2);

	if (file_system_drive(fileComponents) != file_system_drive(directoryComponents))
		return filename;

	u32 f = 0;
	u32 d = 0;
	while (f < fileComponents.size() && d < directoryComponents.size() &&
			file_system_same_component(fileComponents[f], directoryComponents[d])) {
		++f;
		++d;
	}

	path result;
	for (; d < directoryComponents.size(); ++d)
		result.append("../");
	for (; f < fileComponents.size(); ++f) {
		result.append(fileComponents[f]);
		result.append('/');
	}
	result.append(base);
	if (!extension.empty()) {
		result.append('.');
		result.append(extension);
	}
	return result;
}

IFileList *CFileSystem::createFileList()
{
	path listed = getWorkingDirectory();
	listed.replace('\\', '/');
	if (!listed.empty() && listed.lastChar() != '/')
		listed.append('/');

	CFileList *list;
	if (FileSystemType == EFST_NATIVE) {
		// Names stay as on disk: on a case-sensitive system a lowered
		// name names another file, or none. Order and lookups fold A-Z
		// all the same.
		list = new CFileList(listed, false, false);
		// A folder that cannot be opened, or vanishes meanwhile, lists as
		// empty.
		platform::listDirectory(".", [&](const platform::DirectoryEntry &entry) {
			path full(listed);
			full.append(path(entry.Name));
			list->addItem(full, entry.Size, entry.IsDirectory);
		});
	} else {
		list = new CFileList(listed, false, false);
		list->addItem(listed + path("."), 0, true);
		list->addItem(listed + path(".."), 0, true);
	}
	list->sort();
	return list;
}

IFileList *CFileSystem::createEmptyFileList(const path &p, bool ignoreCase, bool ignorePaths)
{
	return new CFileList(p, ignoreCase, ignorePaths);
}

EFileSystemType CFileSystem::setFileListSystem(EFileSystemType listType)
{
	const EFileSystemType previous = FileSystemType;
	// Only the two known types index the working directories.
	if (listType == EFST_NATIVE || listType == EFST_VIRTUAL)
		FileSystemType = listType;
	return previous;
}

bool CFileSystem::existFile(const path &filename) const
{
	path name(filename);
	name.replace('\\', '/');
	return platform::pathExists(name.str());
}

} // namespace io
} // namespace engine
