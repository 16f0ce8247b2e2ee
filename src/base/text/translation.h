// Translations of mod-provided text for one language: a table of single
// translations and a table of plural entries, both keyed by the text
// domain, "|" and the source text. The in-text translation markup is
// resolved against it (base/text/translation_markup.h).
//
// Mods ship translations as media in three formats, read by loadTranslation
// after the ending of the file name: the engine's own ".tr" lines, gettext
// ".po" text catalogues and compiled ".mo" catalogues. Files whose language
// is "en" are fallbacks: their entries only fill keys no other file filled.
// The readers never stop on bad input: each problem is one line in the
// error log and reading goes on; they never read outside the given bytes.
//
// No locking of its own: filling a table while another thread reads it is
// the owner's matter.
#pragma once

#include <memory>
#include <map>
#include <string>
#include <string_view>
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

	// The language of a translation file name ("mod.de.tr" gives "de"),
	// empty when the name names none; "zh_Hant", "zh_Hans" and "nb_NO" give
	// "zh_TW", "zh_CN" and "nb". The view points into name or a constant.
	static std::string_view getFileLanguage(std::string_view name);
	// The name without its ".tr", ".po" or ".mo" ending; empty for others.
	static std::string_view getFileBaseName(std::string_view name);

	// The language the object translates into; an English file that
	// declares this language as its source language is read no further.
	void setTargetLanguage(const std::string &language) { m_target_language = language; }

	// Reads one translation file: name is the media name (no folder), data
	// its whole content. A name without a known ending logs and loads
	// nothing.
	void loadTranslation(const std::string &name, std::string_view data);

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

	// Reads a gettext text catalogue into the tables.
	void loadPoTranslation(const std::string &textdomain, std::string_view data,
			bool fallback);
	// Adds one assembled catalogue entry (field name to value).
	void loadPoEntry(const std::wstring &textdomain,
			const std::shared_ptr<GettextPluralForm> &plural_form,
			const std::map<std::wstring, std::wstring> &entry, bool fallback);
	// The text of a C string literal's body with its escapes resolved; bad
	// escapes are logged and dropped.
	static std::wstring unescapeC(std::wstring_view str);

	// Every entry as one text line, sorted: "key=translation" for single
	// entries, "key[i]=form" for plural ones. For tests and diagnostics.
	std::vector<std::string> dumpEntries() const;

private:
	void loadTrTranslation(std::string_view data, bool fallback);
	void loadMoTranslation(const std::wstring &textdomain, std::string_view data,
			bool fallback);
	// A header line "X-Source-Language: ..." of a catalogue: true when the
	// English file must be read no further.
	bool stopsAtSourceLanguage(std::string_view rest, bool fallback) const;

	typedef std::pair<std::shared_ptr<GettextPluralForm>, std::vector<std::wstring>>
			PluralEntry;

	std::string m_target_language;
	std::unordered_map<std::wstring, std::wstring> m_translations;
	std::unordered_map<std::wstring, PluralEntry> m_plural_translations;
};

// The client's translations, for the whole run.
extern Translations client_translations;
