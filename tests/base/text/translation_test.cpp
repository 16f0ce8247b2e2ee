#include <gtest/gtest.h>

#include "base/text/gettext_plural_form.h"
#include "base/text/translation.h"
#include "tests/support/log_capture.h"

namespace
{
std::shared_ptr<GettextPluralForm> two_forms()
{
	return std::make_shared<GettextPluralForm>(2, [](u32 n) { return n == 1 ? 0u : 1u; });
}
} // namespace

TEST(Translations, MissingKeysReturnTheCallersString)
{
	Translations tr;
	const std::wstring domain = L"mod", src = L"Hello";
	EXPECT_EQ(&tr.getTranslation(domain, src), &src);
	EXPECT_EQ(&tr.getPluralTranslation(domain, src, 3), &src);
}

TEST(Translations, FallbackKeepsAndOthersReplace)
{
	Translations tr;
	tr.addTranslation(L"mod", L"Hello", L"Hallo");
	tr.addTranslation(L"mod", L"Hello", L"Hello there", true); // an English fallback
	EXPECT_EQ(tr.getTranslation(L"mod", L"Hello"), L"Hallo");
	tr.addTranslation(L"mod", L"Hello", L"Servus");
	EXPECT_EQ(tr.getTranslation(L"mod", L"Hello"), L"Servus");
	// Empty translations never replace anything.
	tr.addTranslation(L"mod", L"Hello", L"");
	tr.addTranslation(L"mod", L"Hello", L"", true);
	EXPECT_EQ(tr.getTranslation(L"mod", L"Hello"), L"Servus");
	tr.addTranslation(L"mod", L"Bye", L"");
	const std::wstring bye = L"Bye";
	EXPECT_EQ(&tr.getTranslation(L"mod", bye), &bye);

	tr.clear();
	EXPECT_EQ(tr.getTranslation(L"mod", L"Hello"), L"Hello");
}

TEST(Translations, DomainAndSourceShareOneKey)
{
	Translations tr;
	tr.addTranslation(L"a|b", L"c", L"first");
	EXPECT_EQ(tr.getTranslation(L"a", L"b|c"), L"first");
}

TEST(Translations, PluralForms)
{
	Translations tr;
	const std::wstring src = L"@1 apples";
	tr.addPluralTranslation(L"mod", two_forms(), src, {L"@1 Apfel", L"@1 Äpfel"});
	EXPECT_EQ(tr.getPluralTranslation(L"mod", src, 1), L"@1 Apfel");
	EXPECT_EQ(tr.getPluralTranslation(L"mod", src, 5), L"@1 Äpfel");
	// The singular table is separate.
	EXPECT_EQ(&tr.getTranslation(L"mod", src), &src);

	// An empty form, or a form the catalogue did not give, falls back.
	const std::wstring odd = L"odd";
	tr.addPluralTranslation(L"mod", two_forms(), odd, {L"eins", L""});
	EXPECT_EQ(tr.getPluralTranslation(L"mod", odd, 1), L"eins");
	EXPECT_EQ(&tr.getPluralTranslation(L"mod", odd, 2), &odd);
	const std::wstring wild = L"wild";
	tr.addPluralTranslation(L"mod", std::make_shared<GettextPluralForm>(1, [](u32 n) { return n; }),
			wild, {L"form0"});
	EXPECT_EQ(tr.getPluralTranslation(L"mod", wild, 0), L"form0");
	EXPECT_EQ(&tr.getPluralTranslation(L"mod", wild, 7), &wild);

	// Fallback keeps the entry, others replace it.
	tr.addPluralTranslation(L"mod", two_forms(), src, {L"x", L"y"}, true);
	EXPECT_EQ(tr.getPluralTranslation(L"mod", src, 1), L"@1 Apfel");
	tr.addPluralTranslation(L"mod", two_forms(), src, {L"x", L"y"});
	EXPECT_EQ(tr.getPluralTranslation(L"mod", src, 1), L"x");
}

TEST(Translations, PluralEntriesNeedARuleAndTheRightFormCount)
{
	vxtest::LogCapture errors(LL_ERROR);
	Translations tr;
	const std::wstring src = L"n";
	tr.addPluralTranslation(L"mod", nullptr, src, {L"a", L"b"});
	EXPECT_TRUE(errors.lines().empty());
	tr.addPluralTranslation(L"mod", two_forms(), src, {L"a", L"b", L"c"});
	EXPECT_EQ(errors.lines(), std::vector<std::string>{
			"Translations: incorrect number of plural translations (expected 2, got 3)"});
	EXPECT_EQ(&tr.getPluralTranslation(L"mod", src, 1), &src);

	// A rule made without forms or function is invalid and picks form 0.
	const GettextPluralForm invalid(0, [](u32) { return 1u; });
	EXPECT_FALSE(invalid);
	EXPECT_EQ(invalid(5), 0u);
}
