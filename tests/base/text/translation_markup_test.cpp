#include <gtest/gtest.h>

#include "base/text/gettext_plural_form.h"
#include "base/text/translation.h"
#include "base/text/translation_markup.h"
#include "tests/support/log_capture.h"

namespace
{

const std::wstring ESC = L"\x1b";
const std::wstring F = ESC + L"F", E = ESC + L"E";

std::wstring T(const std::wstring &params)
{
	return ESC + L"(T@" + params + L")";
}

// Translations that remember the counts plural lookups were made with.
struct Fixture
{
	Fixture()
	{
		full.addTranslation(L"mod", L"Hello", L"Hallo");
		full.addTranslation(L"mod", L"@1 and @2", L"@2 und @1");
		full.addTranslation(L"mod", L"a@@b", L"x@@y@");
		full.addTranslation(L"mod", L"@1 or @2", L"@3 @1");
		full.addTranslation(L"", L"Short", L"Kurz");
		full.addTranslation(L"mod", L"inner", L"innen");
		full.addTranslation(L"mod", L"<@1>", L"[@1]");
		auto rule = std::make_shared<GettextPluralForm>(2, [this](u32 n) {
			counts.push_back(n);
			return n == 1 ? 0u : 1u;
		});
		full.addPluralTranslation(L"mod", rule, L"@1 apples", {L"@1 Apfel", L"@1 Äpfel"});
	}
	Translations full;
	std::vector<u32> counts;
};

} // namespace

TEST(TranslationMarkup, Cases)
{
	const std::string bad_arg = "Ignoring out-of-bounds argument escape sequence in translation";
	struct Case
	{
		const char *name;
		std::wstring text;
		bool with_table;
		std::wstring result;
		std::vector<std::string> errors;
		std::vector<u32> plural_counts;
	};
	const std::wstring ten_args = [] {
		std::wstring s = T(L"mod");
		for (int n = 1; n <= 10; n++)
			s += F + std::to_wstring(n % 10) + E;
		return s + E;
	}();
	const Case cases[] = {
		{"plain", L"Just text", true, L"Just text", {}, {}},
		{"colour outside", ESC + L"(c@#ff0000)red", true, ESC + L"(c@#ff0000)red", {}, {}},
		{"untranslated", T(L"other") + L"Hello" + E, true, L"Hello", {}, {}},
		{"translated", T(L"mod") + L"Hello" + E + L"!", true, L"Hallo!", {}, {}},
		{"no table", T(L"mod") + L"Hello" + E, false, L"Hello", {}, {}},
		{"short form", ESC + L"TShort" + E, true, L"Kurz", {}, {}},
		{"arguments untranslated", T(L"mod") + F + L"A" + E + L" and " + F + L"B" + E + E, false,
			L"A and B", {}, {}},
		{"arguments reordered", T(L"mod") + F + L"A" + E + L" and " + F + L"B" + E + E, true,
			L"B und A", {}, {}},
		{"literal @", T(L"mod") + L"a@b" + E, false, L"a@b", {}, {}},
		{"literal @ translated", T(L"mod") + L"a@b" + E, true, L"x@y@", {}, {}},
		{"out of bounds", T(L"mod") + F + L"A" + E + L" or " + F + L"B" + E + E, true, L" A",
			{bad_arg}, {}},
		{"plural 12", T(L"mod@12") + F + L"12" + E + L" apples" + E, true, L"12 Äpfel", {}, {12}},
		{"plural 1", T(L"mod@1") + F + L"1" + E + L" apples" + E, true, L"1 Apfel", {}, {1}},
		{"plural 12a", T(L"mod@12a") + F + L"12" + E + L" apples" + E, true, L"12 apples", {}, {}},
		{"plural empty", T(L"mod@") + F + L"12" + E + L" apples" + E, true, L"12 apples", {}, {}},
		{"plural 2500000", T(L"mod@2500000") + F + L"n" + E + L" apples" + E, true, L"n Äpfel", {},
			{1500000}},
		{"colour inside", T(L"mod") + L"Hel" + ESC + L"(c@#fff)lo" + E, true, L"Hallo",
			{"Ignoring escape sequence 'c@#fff' in translation"}, {}},
		{"start inside", T(L"mod") + L"Hel" + T(L"x") + L"lo" + E, true, L"Hallo",
			{"Ignoring escape sequence 'T@x' in translation"}, {}},
		{"colour in argument", T(L"mod") + L"<" + F + ESC + L"(c@#f00)A" + E + L">" + E, true,
			L"[" + ESC + L"(c@#f00)A]", {}, {}},
		{"nested", T(L"mod") + L"<" + F + T(L"mod") + L"inner" + E + E + L">" + E, true, L"[innen]",
			{}, {}},
		{"ten arguments", ten_args, false, L"123456789", {"Ignoring too many arguments to translation"}, {}},
		{"stray end", L"abc" + E + L"def", true, L"abc", {}, {}},
		{"unterminated", T(L"mod") + L"Hello", true, L"Hallo", {}, {}},
		{"unterminated argument", T(L"mod") + F + L"A", true, L"A", {}, {}},
		{"unclosed parameters", L"ab" + ESC + L"(c@#fff", true, L"ab" + ESC + L"(c@#fff", {}, {}},
		{"escaped parenthesis", ESC + L"(c@\\)x)y", true, ESC + L"(c@\\)x)y", {}, {}},
		{"ESC at end", L"abc" + ESC, true, L"abc" + ESC, {}, {}},
		{"domain with escaped @", T(L"m\\@d") + L"Hello" + E, true, L"Hello", {}, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Fixture fx;
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_EQ(translate_string(c.text, c.with_table ? &fx.full : nullptr), c.result);
		EXPECT_EQ(errors.lines(), c.errors);
		EXPECT_EQ(fx.counts, c.plural_counts);
	}
}

TEST(TranslationMarkup, UsesTheClientTranslationsByDefault)
{
	client_translations.addTranslation(L"client", L"Quit", L"Beenden");
	EXPECT_EQ(translate_string(T(L"client") + L"Quit" + E), L"Beenden");
	client_translations.clear();
	EXPECT_EQ(translate_string(T(L"client") + L"Quit" + E), L"Quit");
}

TEST(TranslationMarkup, DeepNestingIsDroppedNotOverflowed)
{
	// Each level is a translatable string whose only argument holds the
	// next level.
	auto nest = [](size_t levels) {
		std::wstring s;
		for (size_t i = 0; i < levels; i++)
			s += ESC + L"T" + F;
		s += L"x";
		for (size_t i = 0; i < levels; i++)
			s += E + E;
		return s + L"after";
	};
	{
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_EQ(translate_string(nest(50), nullptr), L"xafter");
		EXPECT_TRUE(errors.lines().empty());
	}
	for (size_t levels : {150, 100000}) {
		vxtest::LogCapture errors(LL_ERROR);
		// The innermost argument is dropped; the text after it survives.
		EXPECT_EQ(translate_string(nest(levels), nullptr), L"after");
		EXPECT_EQ(errors.lines(), std::vector<std::string>{
				"Ignoring translation markup nested deeper than 100 levels"});
	}
}
