#include "script/lua/mod_vfs.h"

#include "base/system/filesys.h"
#include "base/system/log.h"

void ModVFS::scanModSubfolder(const std::string &mod_name, const std::string &folder,
		std::string prefix)
{
	for (const fs::DirListNode &entry : fs::GetDirListing(folder)) {
		if (entry.name.empty() || entry.name[0] == '.')
			continue;
		const std::string path = folder + "/" + entry.name;
		if (entry.dir) {
			scanModSubfolder(mod_name, path, prefix + entry.name + "/");
			continue;
		}
		std::string content;
		if (!fs::ReadFile(path, content, true)) {
			errorstream << "ModVFS: could not read \"" << path << "\"" << std::endl;
			continue;
		}
		m_files[mod_name + ":" + prefix + entry.name] = std::move(content);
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
