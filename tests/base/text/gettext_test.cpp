#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/text/gettext.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace
{

// A German catalogue of the engine's domain, built by the real msgfmt.
class GettextTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		tmp.write("voxara.po",
				"msgid \"\"\n"
				"msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
				"msgid \"LANG_CODE\"\nmsgstr \"de\"\n\n"
				"msgid \"Available worlds:\"\nmsgstr \"Verfügbare Welten:\"\n\n"
				"msgid \"%d worlds\"\nmsgstr \"%d Welten\"\n");
		std::filesystem::create_directories(tmp.file("locale/de/LC_MESSAGES"));
		auto r = vxtest::run_process("/usr/bin/msgfmt",
				{"-o", tmp.file("locale/de/LC_MESSAGES/voxara.mo"), tmp.file("voxara.po")});
		ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
		locale_dir = tmp.file("locale");
	}

	void TearDown() override { setlocale(LC_ALL, "C"); }

	// Unset for the test, which may set them; back as they were after it.
	const vxtest::ScopedEnv language{"LANGUAGE", nullptr};
	const vxtest::ScopedEnv lc_all{"LC_ALL", nullptr};
	const vxtest::ScopedEnv lc_messages{"LC_MESSAGES", nullptr};
	const vxtest::ScopedEnv lang{"LANG", nullptr};
	vxtest::TempDir tmp;
	std::string locale_dir;
};

} // namespace

TEST_F(GettextTest, ConfiguredLanguageSelectsCatalogue)
{
	init_gettext(locale_dir.c_str(), "de", 0, nullptr);
	EXPECT_EQ(strgettext("Available worlds:"), "Verfügbare Welten:");
	EXPECT_EQ(wstrgettext("Available worlds:"), L"Verfügbare Welten:");
	EXPECT_EQ(gettext_get_lang_code(), "de");
	EXPECT_EQ(fmtgettext("%d worlds", 3), "3 Welten");
	EXPECT_EQ(fwgettext("%d worlds", 3), L"3 Welten");
	// A message the catalogue lacks comes back unchanged.
	EXPECT_EQ(strgettext("Not in the catalogue"), "Not in the catalogue");
}

TEST_F(GettextTest, ConfiguredLanguageReplacesInheritedLanguage)
{
	setenv("LANGUAGE", "fr", 1);
	init_gettext(locale_dir.c_str(), "de", 0, nullptr);
	EXPECT_STREQ(getenv("LANGUAGE"), "de");
	EXPECT_EQ(gettext_get_lang_code(), "de");
}

TEST_F(GettextTest, InheritedLanguageUsedWhenSettingEmpty)
{
	setenv("LANGUAGE", "de", 1);
	init_gettext(locale_dir.c_str(), "", 0, nullptr);
	EXPECT_EQ(strgettext("Available worlds:"), "Verfügbare Welten:");
}

TEST_F(GettextTest, WithoutCatalogueTextsStayEnglish)
{
	struct Case
	{
		const char *language;
		std::string path;
	};
	const Case cases[] = {
		{"", locale_dir},                       // no language at all
		{"de", tmp.file("no-such-folder")},     // no catalogue folder
		{"xx_nonsense.@@", locale_dir},         // LANGUAGE set to nonsense
		{"en", locale_dir},                     // a language without catalogue
	};
	for (const Case &c : cases) {
		unsetenv("LANGUAGE");
		init_gettext(c.path.c_str(), c.language, 0, nullptr);
		EXPECT_EQ(strgettext("Available worlds:"), "Available worlds:") << c.language;
		EXPECT_EQ(gettext_get_lang_code(), "en") << c.language;
	}
}

TEST_F(GettextTest, EmptyTextIsNotLookedUp)
{
	// gettext("") would answer with the catalogue's header entry.
	init_gettext(locale_dir.c_str(), "de", 0, nullptr);
	EXPECT_EQ(strgettext(""), "");
	EXPECT_EQ(wstrgettext(""), L"");
}

TEST_F(GettextTest, NumbersKeepDecimalPointInGermanLocale)
{
	setenv("LC_ALL", "de_DE.UTF-8", 1);
	init_gettext(locale_dir.c_str(), "", 0, nullptr);
	// The test means something only if the German locale was really set:
	// test.sh generates it.
	ASSERT_STREQ(setlocale(LC_MESSAGES, nullptr), "de_DE.UTF-8")
			<< "the de_DE.UTF-8 locale is missing (run ./test.sh)";
	char buf[32];
	std::snprintf(buf, sizeof(buf), "%.2f", 1.5);
	EXPECT_STREQ(buf, "1.50");
	EXPECT_EQ(std::strtod("2.25", nullptr), 2.25);
	EXPECT_EQ(fmtgettext("%.1f", 0.5), "0.5");
}

TEST(Gettext, FormattingLengths)
{
	// No translation set up: the formats stand for themselves.
	const std::string long_arg(300, 'x');
	EXPECT_EQ(fmtgettext("<%s>", long_arg.c_str()), "<" + long_arg + ">");
	// An empty result is a valid result, not a formatting error.
	EXPECT_EQ(fmtgettext("%s", ""), "");
	EXPECT_EQ(fwgettext("%s", long_arg.c_str()), std::wstring(254, L'x'));
	EXPECT_EQ(fwgettext("%d", 42), L"42");
}

TEST(Gettext, FormatErrorThrows)
{
	// A wide character that has no multibyte form fails the conversion.
	setlocale(LC_ALL, "C.UTF-8");
	const wchar_t bad[] = {(wchar_t)0xD800, 0};
	try {
		fmtgettext("%ls", bad);
		FAIL() << "no exception";
	} catch (const std::runtime_error &e) {
		EXPECT_STREQ(e.what(), "gettext format error: %ls");
	}
	setlocale(LC_ALL, "C");
}
