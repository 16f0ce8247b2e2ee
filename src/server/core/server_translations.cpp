// The server's own translation tables, one per language code that anyone
// asked for: texts the server translates itself (and the Lua API's
// translation of a string for one player) use them.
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
	// The order of the files does not matter: English entries are
	// fallbacks whenever they are read.
	for (const auto &[name, info] : m_media) {
		const std::string_view language = Translations::getFileLanguage(name);
		if (language != lang_code && language != "en")
			continue;
		std::string data;
		if (!fs::ReadFile(info.path, data)) {
			errorstream << "Server: cannot read translation file \"" << info.path << "\""
					<< std::endl;
			continue;
		}
		translations->loadTranslation(name, data);
	}
	slot = std::move(translations);
	return slot.get();
}
