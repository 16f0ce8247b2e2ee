#include "script/lua/mod_vfs.h"

#include "base/system/filesys.h"
#include "base/system/log.h"

void ModVFS::scanModSubfolder(const std::string &mod_name, const std::string &mod_path,
		std::string subpath)
{
	const std::string folder = mod_path + "/" + subpath;
	for (const fs::DirListNode &entry : fs::GetDirListing(folder)) {
		if (entry.name.empty() || entry.name[0] == '.')
			continue;
		if (entry.dir) {
			scanModSubfolder(mod_name, mod_path, subpath + entry.name + "/");
			continue;
		}
		// The folder separator is already "/", the one virtual names use; a
		// "\" is part of a POSIX file name and stays.
		const std::string real_path = folder + entry.name;
		const std::string vfs_path = mod_name + ":" + subpath + entry.name;
		verbosestream << "ModVFS: Loading \"" << real_path << "\" as \"" << vfs_path << "\"."
				<< std::endl;
		std::string content;
		if (!fs::ReadFile(real_path, content, false)) {
			errorstream << "ModVFS: Can't read file \"" << real_path << "\"." << std::endl;
			continue;
		}
		m_files[vfs_path] = std::move(content);
	}
}

void ModVFS::addFile(const std::string &name, std::string content)
{
	m_files[name] = std::move(content);
}

const std::string *ModVFS::getModFile(std::string name) const
{
	const size_t colon = name.find(':');
	if (colon == std::string::npos)
		return nullptr;
	size_t end = colon + 1;
	while (end < name.size() && name[end] == '/')
		end++;
	name.erase(colon + 1, end - colon - 1);
	auto it = m_files.find(name);
	return it == m_files.end() ? nullptr : &it->second;
}
