// The server's own translation tables, one per language code that anyone
// asked for: texts the server translates itself (and the Lua API's
// translation of a string for one player) use them.
#include <set>

#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/text/translation.h"
#include "server/core/server.h"

Translations *Server::getTranslationLanguage(const std::string &lang_code)
{
	if (lang_code.empty())
		return nullptr;
	std::lock_guard<std::mutex> lock(m_translations_mutex);
	std::unique_ptr<Translations> &slot = m_translation_languages[lang_code];
	if (slot)
		return slot.get();

	auto translations = std::make_unique<Translations>();
	translations->setTargetLanguage(lang_code);
	const auto wanted = [&](const std::string &name) {
		const std::string_view language = Translations::getFileLanguage(name);
		return language == lang_code || language == "en";
	};
	// The order of the files does not matter: English entries are
	// fallbacks whenever they are read.
	for (const auto &[name, info] : m_media) {
		if (!wanted(name))
			continue;
		std::string data;
		if (!fs::ReadFile(info.path, data)) {
			errorstream << "Server: cannot read translation file \"" << info.path << "\""
					<< std::endl;
			continue;
		}
		translations->loadTranslation(name, data);
	}
	if (!m_media_collected && m_modmgr) {
		// A mod translating while the mods load: the files the collection
		// will take, read where it will find them. Of two files with one
		// name it takes the first it can, as the collection does; a file
		// added to the media already stands before them all.
		std::set<std::string> taken;
		for (const std::string &dir : getMediaFolders()) {
			for (const fs::DirListNode &entry : fs::GetDirListing(dir)) {
				if (entry.dir || !wanted(entry.name) || m_media.count(entry.name) ||
						taken.count(entry.name) || mediaNameRefusal(entry.name))
					continue;
				std::string data;
				if (!fs::ReadFile(dir + "/" + entry.name, data) || data.empty())
					continue;
				taken.insert(entry.name);
				translations->loadTranslation(entry.name, data);
			}
		}
	}
	slot = std::move(translations);
	return slot.get();
}

void Server::dropTranslationTables()
{
	std::lock_guard<std::mutex> lock(m_translations_mutex);
	m_translation_languages.clear();
}
