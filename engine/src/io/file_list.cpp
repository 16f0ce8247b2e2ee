#include "engine/io/file_list.h"

#include <algorithm>
#include <utility>

namespace engine
{
namespace io
{

const path emptyFileListEntry;

namespace
{

// The file list's fold: 'A'-'Z' as lower case, every byte taken signed, so
// bytes 0x80-0xFF sort before all ASCII.
s32 file_list_folded(c8 c)
{
	const s32 v = static_cast<signed char>(c);
	return (v >= 'A' && v <= 'Z') ? v + 32 : v;
}

// Without the leading folders, unless the only separator is the first
// character.
path file_list_last_component(const path &name)
{
	const s32 slash = std::max(name.findLast('/'), name.findLast('\\'));
	if (slash > 0)
		return name.subString(static_cast<u32>(slash + 1), static_cast<s32>(name.size()));
	return name;
}

} // namespace

bool SFileListEntry::operator<(const SFileListEntry &other) const
{
	if (IsDirectory != other.IsDirectory)
		return IsDirectory;
	const c8 *a = FullName.c_str();
	const c8 *b = other.FullName.c_str();
	for (; *a && *b; ++a, ++b) {
		const s32 fa = file_list_folded(*a);
		const s32 fb = file_list_folded(*b);
		if (fa != fb)
			return fa < fb;
	}
	return FullName.size() < other.FullName.size();
}

bool SFileListEntry::operator==(const SFileListEntry &other) const
{
	return IsDirectory == other.IsDirectory && FullName.equals_ignore_case(other.FullName);
}

CFileList::CFileList(const path &p, bool ignoreCase, bool ignorePaths) :
	IgnorePaths(ignorePaths), IgnoreCase(ignoreCase), Path(p)
{
	Path.replace('\\', '/');
}

const path &CFileList::getFileName(u32 index) const
{
	return index < Files.size() ? Files[index].Name : emptyFileListEntry;
}

const path &CFileList::getFullFileName(u32 index) const
{
	return index < Files.size() ? Files[index].FullName : emptyFileListEntry;
}

u32 CFileList::getFileSize(u32 index) const
{
	return index < Files.size() ? Files[index].Size : 0;
}

bool CFileList::isDirectory(u32 index) const
{
	return index < Files.size() && Files[index].IsDirectory;
}

u32 CFileList::addItem(const path &fullPath, u32 size, bool isDirectory)
{
	SFileListEntry entry;
	entry.Size = size;
	entry.IsDirectory = isDirectory;
	entry.Name = fullPath;
	entry.Name.replace('\\', '/');
	if (!entry.Name.empty() && entry.Name.lastChar() == '/') {
		entry.IsDirectory = true;
		entry.Name = entry.Name.subString(0, static_cast<s32>(entry.Name.size()) - 1);
	}
	if (IgnoreCase)
		entry.Name.make_lower();
	entry.FullName = entry.Name;
	entry.Name = file_list_last_component(entry.Name);
	if (IgnorePaths)
		entry.FullName = entry.Name;
	Files.push_back(std::move(entry));
	return Files.size() - 1;
}

s32 CFileList::findFile(const path &filename, bool isFolder) const
{
	SFileListEntry entry;
	entry.FullName = filename;
	entry.FullName.replace('\\', '/');
	entry.IsDirectory = isFolder;
	if (!entry.FullName.empty() && entry.FullName.lastChar() == '/') {
		entry.IsDirectory = true;
		entry.FullName = entry.FullName.subString(0, static_cast<s32>(entry.FullName.size()) - 1);
	}
	if (IgnoreCase)
		entry.FullName.make_lower();
	if (IgnorePaths)
		entry.FullName = file_list_last_component(entry.FullName);
	return std::as_const(Files).binary_search(entry);
}

} // namespace io
} // namespace engine
