// Translations of mod-provided text for one language: a table of single
// translations and a table of plural entries, both keyed by the text
// domain, "|" and the source text. The in-text translation markup is
// resolved against it (base/text/translation_markup.h).
//
// No locking of its own: filling a table while another thread reads it is
// the owner's matter.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/system/types.h"

class GettextPluralForm;

class Translations
{
public:
	Translations();
	~Translations();

	// Empties both tables.
	void clear();

	// The stored translation, or s itself (the caller's string) when there
	// is none.
	const std::wstring &getTranslation(const std::wstring &textdomain,
			const std::wstring &s) const;

	// The entry's form for the count, or s itself when there is no entry,
	// the plural rule picks a form that was not given, or that form is
	// empty.
	const std::wstring &getPluralTranslation(const std::wstring &textdomain,
			const std::wstring &s, u32 number) const;

	// An empty translation stores nothing. With fallback set an existing
	// translation is kept (English files fill gaps only); without it
	// replaced.
	void addTranslation(const std::wstring &textdomain, const std::wstring &original,
			const std::wstring &translated, bool fallback = false);

	// Stores nothing without a plural rule, and reports a form count that
	// differs from what the rule declares. The forms are copied.
	void addPluralTranslation(const std::wstring &textdomain,
			const std::shared_ptr<GettextPluralForm> &plural,
			const std::wstring &original, const std::vector<std::wstring> &translated,
			bool fallback = false);

private:
	typedef std::pair<std::shared_ptr<GettextPluralForm>, std::vector<std::wstring>>
			PluralEntry;

	std::unordered_map<std::wstring, std::wstring> m_translations;
	std::unordered_map<std::wstring, PluralEntry> m_plural_translations;
};

// The client's translations, for the whole run.
extern Translations client_translations;
