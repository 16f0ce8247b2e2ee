// Translation markup from a server: any text resolves without crashing,
// with and without a table. Bytes stand for characters one to one, which
// reaches every character the markup gives meaning to.
#include "base/text/gettext_plural_form.h"
#include "base/text/translation.h"
#include "base/text/translation_markup.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(translation_markup)
{
	static Translations *tr = [] {
		auto *t = new Translations();
		t->addTranslation(L"mod", L"@1 and @2", L"@2 @3 @ @@ @1");
		t->addPluralTranslation(L"mod", std::make_shared<GettextPluralForm>(2, [](u32 n) { return n % 3; }),
				L"@1", {L"one @1", L"many @1"});
		return t;
	}();
	std::wstring text;
	for (size_t i = 0; i < size; i++)
		text.push_back((wchar_t)data[i]);
	translate_string(text, nullptr);
	translate_string(text, tr);
	return 0;
}
