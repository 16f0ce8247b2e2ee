#include "base/text/translation.h"

#include "base/system/log.h"
#include "base/text/gettext_plural_form.h"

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
