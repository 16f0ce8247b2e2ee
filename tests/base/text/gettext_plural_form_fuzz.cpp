// Plural-Forms lines from untrusted catalogues: parsing never crashes or
// recurses without bound, and an invalid line answers 0 everywhere.
#include <cstdlib>
#include <string>

#include "base/text/gettext_plural_form.h"
#include "base/text/string.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(gettext_plural_form)
{
	const std::wstring body = utf8_to_wide(std::string_view((const char *)data, size));
	const GettextPluralForm bare(body);
	const GettextPluralForm line(L"Plural-Forms: nplurals=3; plural=" + body + L";");
	for (const GettextPluralForm *form : {&bare, &line}) {
		for (u32 n : {0u, 1u, 2u, 11u, 101u, 0xFFFFFFFFu}) {
			const u32 value = (*form)(n);
			if (!*form && value != 0)
				abort();
		}
	}
	return 0;
}
