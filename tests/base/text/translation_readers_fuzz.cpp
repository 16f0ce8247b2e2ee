// Translation files are media any server may push: each reader takes any
// bytes without crashing, throwing or reading outside them.
#include <string>

#include "base/text/translation.h"
#include "tests/support/fuzz.h"

namespace
{
int load_as(const char *name, const uint8_t *data, size_t size)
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
} // namespace

VX_FUZZ_TARGET(translation_tr) { return load_as("mod.en.tr", data, size); }
VX_FUZZ_TARGET(translation_po) { return load_as("mod.en.po", data, size); }
VX_FUZZ_TARGET(translation_mo) { return load_as("mod.en.mo", data, size); }
