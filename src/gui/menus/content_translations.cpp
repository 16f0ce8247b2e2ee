#include "gui/menus/content_translations.h"

#include "base/system/filesys.h"
#include "base/system/log.h"
#include "content/content_info.h"
#include "content/mods.h"

std::string findLocaleFileWithExtension(const std::string &path)
{
	for (const char *ending : {".mo", ".po", ".tr"}) {
		const std::string candidate = path + ending;
		if (fs::IsFile(candidate))
			return candidate;
	}
	return "";
}

std::string findLocaleFileInMods(const std::string &path, const std::string &filename_no_ext)
{
	// A folder that is missing or not a folder has no mods.
	if (!fs::IsDir(path))
		return "";
	const std::vector<ModSpec> mods = flattenMods(getModsInPath(path, "root"), true);
	for (const ModSpec &mod : mods) {
		const std::string found = findLocaleFileWithExtension(mod.path + "/locale/" + filename_no_ext);
		if (!found.empty())
			return found;
	}
	return "";
}

Translations *ContentTranslationCache::get(const std::string &path, const std::string &domain,
		const std::string &lang)
{
	if (domain.empty() || lang.empty())
		return nullptr;
	const std::string filename_no_ext = domain + "." + lang;
	const std::string key = path + "/locale/" + filename_no_ext;
	if (key == m_key)
		return &m_translations;

	std::string file;
	try {
		switch (getContentType(path)) {
		case CONTENT_TYPE_MODPACK:
			file = findLocaleFileInMods(path, filename_no_ext);
			break;
		case CONTENT_TYPE_GAME:
			file = findLocaleFileInMods(path + "/mods", filename_no_ext);
			break;
		default:
			file = findLocaleFileWithExtension(key);
			break;
		}
	} catch (const std::exception &e) {
		// A broken mod folder (a bad name, say) must not take the menu down.
		warningstream << "Content translations of " << path << ": " << e.what() << std::endl;
		return nullptr;
	}
	if (file.empty())
		return nullptr;

	m_key = key;
	m_translations.clear();
	m_translations.setTargetLanguage(lang);
	std::string data;
	++m_reads;
	if (fs::ReadFile(file, data)) {
		try {
			m_translations.loadTranslation(fs::GetFilenameFromPath(file.c_str()), data);
		} catch (const std::exception &e) {
			// A damaged file leaves the table empty rather than half filled.
			warningstream << "Content translations: " << file << ": " << e.what() << std::endl;
			m_translations.clear();
			m_translations.setTargetLanguage(lang);
		}
	}
	return &m_translations;
}
