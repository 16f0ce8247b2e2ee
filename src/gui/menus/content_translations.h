// Translations of content packages that are not running (a game, mod or
// modpack shown in the main menu): the file of a text domain and language
// is found in the package's "locale" folders, a ".mo" before a ".po" before
// a ".tr", and the last one loaded is kept.
#pragma once

#include <string>

#include "base/text/translation.h"

// path + ".mo", ".po" or ".tr", the first that exists; "" for none.
std::string findLocaleFileWithExtension(const std::string &path);
// The first mod in path (modpacks opened, sorted by mod order) whose
// "locale" folder holds filename_no_ext with one of the three endings.
std::string findLocaleFileInMods(const std::string &path, const std::string &filename_no_ext);

class ContentTranslationCache
{
public:
	// The translations of domain into lang for the package at path; null
	// for an empty domain or language or when the package has no such file.
	// The pointer stays valid until another package's file is loaded.
	Translations *get(const std::string &path, const std::string &domain, const std::string &lang);

	const std::string &getCachedKey() const { return m_key; }
	// Files read so far (a repeated request reads none).
	int getReadCount() const { return m_reads; }

private:
	std::string m_key;
	Translations m_translations;
	int m_reads = 0;
};
