// Shared by the three translation reader harnesses: loads the bytes as one
// English file into tables for two target languages (so the source-language
// stop is taken as well) and looks a text up.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text/translation.h"

inline int fuzz_load_translation(const char *name, const uint8_t *data, size_t size)
{
	const std::string_view bytes(reinterpret_cast<const char *>(data), size);
	for (const char *target : {"de", "en"}) {
		Translations tr;
		tr.setTargetLanguage(target);
		tr.loadTranslation(name, bytes);
		tr.getTranslation(L"mod", L"x");
		tr.getPluralTranslation(L"mod", L"x", 3);
	}
	return 0;
}
