#include "base/text/translation.h"

#include <algorithm>

#include "base/system/log.h"
#include "base/text/gettext_plural_form.h"
#include "base/text/string.h"

Translations client_translations;

static std::wstring make_key(const std::wstring &textdomain, const std::wstring &s)
{
	std::wstring key;
	key.reserve(textdomain.size() + 1 + s.size());
	key.append(textdomain).append(1, L'|').append(s);
	return key;
}

Translations::Translations() = default;
Translations::~Translations() = default;

void Translations::clear()
{
	m_translations.clear();
	m_plural_translations.clear();
}

const std::wstring &Translations::getTranslation(const std::wstring &textdomain,
		const std::wstring &s) const
{
	const auto it = m_translations.find(make_key(textdomain, s));
	return it == m_translations.end() ? s : it->second;
}

const std::wstring &Translations::getPluralTranslation(const std::wstring &textdomain,
		const std::wstring &s, u32 number) const
{
	const auto it = m_plural_translations.find(make_key(textdomain, s));
	if (it == m_plural_translations.end())
		return s;
	const auto &[plural, forms] = it->second;
	const u32 index = (*plural)(number);
	if (index >= forms.size() || forms[index].empty())
		return s;
	return forms[index];
}

void Translations::addTranslation(const std::wstring &textdomain,
		const std::wstring &original, const std::wstring &translated, bool fallback)
{
	if (translated.empty())
		return;
	const auto [it, inserted] = m_translations.emplace(make_key(textdomain, original), translated);
	if (!inserted && !fallback)
		it->second = translated;
}

void Translations::addPluralTranslation(const std::wstring &textdomain,
		const std::shared_ptr<GettextPluralForm> &plural,
		const std::wstring &original, const std::vector<std::wstring> &translated,
		bool fallback)
{
	if (!plural)
		return;
	if (plural->size() != translated.size()) {
		errorstream << "Translations: incorrect number of plural translations (expected "
				<< plural->size() << ", got " << translated.size() << ")" << std::endl;
		return;
	}
	const auto [it, inserted] = m_plural_translations.emplace(
			make_key(textdomain, original), PluralEntry(plural, translated));
	if (!inserted && !fallback)
		it->second = PluralEntry(plural, translated);
}

namespace
{
constexpr std::string_view FILE_ENDINGS[] = {".tr", ".po", ".mo"};
constexpr size_t ENDING_SIZE = 3;

bool has_translation_ending(std::string_view name)
{
	if (name.size() < ENDING_SIZE)
		return false;
	const std::string_view ending = name.substr(name.size() - ENDING_SIZE);
	for (std::string_view known : FILE_ENDINGS) {
		if (ending == known)
			return true;
	}
	return false;
}
} // namespace

std::string_view Translations::getFileLanguage(std::string_view name)
{
	if (!has_translation_ending(name) || name.size() == ENDING_SIZE)
		return {};
	const std::string_view stem = name.substr(0, name.size() - ENDING_SIZE);
	const size_t dot = stem.rfind('.');
	if (dot == std::string_view::npos)
		return {};
	const std::string_view language = stem.substr(dot + 1);
	// Codes whose files are named after the script or region while the
	// client asks for the language.
	static constexpr std::pair<std::string_view, std::string_view> renamed[] = {
			{"zh_Hant", "zh_TW"}, {"zh_Hans", "zh_CN"}, {"nb_NO", "nb"}};
	for (const auto &[from, to] : renamed) {
		if (language == from)
			return to;
	}
	return language;
}

std::string_view Translations::getFileBaseName(std::string_view name)
{
	if (!has_translation_ending(name))
		return {};
	return name.substr(0, name.size() - ENDING_SIZE);
}

void Translations::loadTranslation(const std::string &name, std::string_view data)
{
	const bool fallback = getFileLanguage(name) == "en";
	// The text domain of a gettext catalogue is its name up to the first dot.
	const std::string textdomain = name.substr(0, name.find('.'));
	const std::string_view ending = name.size() > ENDING_SIZE
			? std::string_view(name).substr(name.size() - ENDING_SIZE)
			: std::string_view();
	if (ending == ".tr") {
		loadTrTranslation(data, fallback);
	} else if (ending == ".po") {
		loadPoTranslation(textdomain, data, fallback);
	} else if (ending == ".mo") {
		loadMoTranslation(utf8_to_wide(textdomain), data, fallback);
	} else {
		errorstream << "loadTranslation called with invalid filename: \"" << name << "\""
				<< std::endl;
	}
}

bool Translations::stopsAtSourceLanguage(std::string_view rest, bool fallback) const
{
	const std::string language = trim(rest);
	return fallback && !language.empty() && language == m_target_language;
}

std::vector<std::string> Translations::dumpEntries() const
{
	std::vector<std::string> lines;
	lines.reserve(m_translations.size() + m_plural_translations.size());
	for (const auto &[key, text] : m_translations)
		lines.push_back(wide_to_utf8(key) + "=" + wide_to_utf8(text));
	for (const auto &[key, entry] : m_plural_translations) {
		const auto &forms = entry.second;
		for (size_t i = 0; i < forms.size(); i++) {
			lines.push_back(wide_to_utf8(key) + "[" + std::to_string(i) + "]=" +
					wide_to_utf8(forms[i]));
		}
	}
	std::sort(lines.begin(), lines.end());
	return lines;
}
