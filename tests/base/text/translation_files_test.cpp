// The three translation file readers over small files, hand-made binary
// catalogues (tests/tools/mo_craft.py) and catalogues compiled by GNU
// gettext's msgfmt.
#include <gtest/gtest.h>

#include "base/text/translation.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using Lines = std::vector<std::string>;

namespace
{

struct Loaded
{
	Lines entries;
	Lines errors;
};

Loaded load(const std::string &name, std::string_view data, const std::string &target = "de")
{
	vxtest::LogCapture errors(LL_ERROR);
	Translations tr;
	tr.setTargetLanguage(target);
	tr.loadTranslation(name, data);
	return {tr.dumpEntries(), errors.lines()};
}

} // namespace

TEST(TranslationFiles, NamesGiveLanguageAndBaseName)
{
	struct Case
	{
		const char *name, *language, *base;
	} cases[] = {
		{"mymod.de.tr", "de", "mymod.de"},
		{"mymod.tr", "", "mymod"},
		{"mymod..po", "", "mymod."},
		{"mymod.extra.zh_Hant.mo", "zh_TW", "mymod.extra.zh_Hant"},
		{"a.zh_Hans.tr", "zh_CN", "a.zh_Hans"},
		{"a.b.nb_NO.po", "nb", "a.b.nb_NO"},
		{"a.pt_BR.po", "pt_BR", "a.pt_BR"},
		{"mymod.de.TR", "", ""},
		{"mymod.de.Po", "", ""},
		{".tr", "", ""},
		{"x.tr", "", "x"},
		{"tr", "", ""},
		{"", "", ""},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Translations::getFileLanguage(c.name), c.language) << c.name;
		EXPECT_EQ(Translations::getFileBaseName(c.name), c.base) << c.name;
	}

	for (const char *bad : {"mod.de.TR", "mod.de.txt", ".tr", "po"}) {
		const Loaded l = load(bad, "x=y\n");
		EXPECT_TRUE(l.entries.empty()) << bad;
		EXPECT_EQ(l.errors, Lines{std::string("loadTranslation called with invalid filename: \"") +
				bad + "\""});
	}
}

TEST(TranslationFiles, TrLines)
{
	const std::string bom = "\xEF\xBB\xBF";
	struct Case
	{
		std::string data;
		Lines entries, errors;
	} cases[] = {
		{"# textdomain: mod\nHello=Hallo\n", {"mod|Hello=Hallo"}, {}},
		{"x=1\n# textdomain: a\nx=2\n# textdomain: b\nx=3", {"a|x=2", "b|x=3", "|x=1"}, {}},
		// Nothing after the colon: one piece, the domain stays.
		{"# textdomain: a\n# textdomain:\nx=y", {"a|x=y"},
				{"Invalid textdomain translation line \"# textdomain:\""}},
		{"# textdomain: a\n# textdomain: \nx=y", {"|x=y"}, {}},
		{"# textdomain: a:b\nx=y", {"a|x=y"}, {}},
		{"# textdomain:mod\nx=y", {"mod|x=y"}, {}},
		{"#textdomain: mod\nx=y", {"|x=y"}, {}},
		{"# X-Source-Language:\nx=y", {"|x=y"},
				{"Invalid source language translation line \"# X-Source-Language:\""}},
		{"a=b=c\n", {"|a=b=c"}, {}},
		{"@=x=y\n", {"|=x=y"}, {}},
		{"a@nb=c@@d@1@\n", {"|a\nb=c@@d@1\n"}, {}},
		// A final '@' joins the next physical line; '=' there still ends
		// the source.
		{"a@\nb=c@\nd\nz=w", {"|a\nb=c\nd", "|z=w"}, {}},
		{"a@\r\nb=c@\r\nd\r\nz=w\r\n", {"|a\nb=c\nd", "|z=w"}, {}},
		// An empty continuation line ends the line at once.
		{"a@\n\n=c", {"|=c"}, {"Malformed translation line \"\" in text domain "}},
		// Continuations at the end of the data.
		{"a=b@", {"|a=b\n"}, {}},
		{"a=b@\n", {"|a=b\n"}, {}},
		{"a@", {}, {}},
		{"a@\n", {}, {"Malformed translation line \"\" in text domain "}},
		{"x=\ny=z", {"|y=z"}, {}},
		{"# textdomain: dom\nno equals\ny=z",
				{"dom|y=z"}, {"Malformed translation line \"no equals\" in text domain dom"}},
		{"   \n \n", {}, {"Malformed translation line \"   \" in text domain ",
				"Malformed translation line \" \" in text domain "}},
		{" #x=y\n#x=z\n\n", {"| #x=y"}, {}},
		{bom + "# textdomain: dom\nx=y",
				{"|x=y"}, {"Malformed translation line \"" + bom + "# textdomain: dom\" in text domain "}},
		{"x=\xff\xfe", {"|x=\xEF\xBF\xBD\xEF\xBF\xBD"}, {}},
		{"x=1\nx=2\n", {"|x=2"}, {}},
	};
	for (const Case &c : cases) {
		const Loaded l = load("mod.de.tr", c.data);
		EXPECT_EQ(l.entries, c.entries) << c.data;
		EXPECT_EQ(l.errors, c.errors) << c.data;
	}
	// Within one English file the first entry stays.
	EXPECT_EQ(load("mod.en.tr", "x=1\nx=2\n").entries, Lines{"|x=1"});
}

TEST(TranslationFiles, PoLinesAndEntries)
{
	const std::string header = "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n\n";
	const std::string apples = "msgid \"apple\"\nmsgid_plural \"apples\"\n"
			"msgstr[0] \"Apfel\"\nmsgstr[1] \"\xC3\x84pfel\"\n";
	const Lines apple_entries = {"dom|apple[0]=Apfel", "dom|apple[1]=\xC3\x84pfel",
			"dom|apples[0]=Apfel", "dom|apples[1]=\xC3\x84pfel"};
	const std::string mismatch = "Translations: incorrect number of plural translations "
			"(expected 2, got 1)";
	struct Case
	{
		std::string data;
		Lines entries, errors;
	} cases[] = {
		{"msgid \"a\" \"b\"\nmsgstr \"x\"", {"dom|ab=x"}, {}},
		{"msgid \"a\" x \"b\"\nmsgid \"c\"\nmsgstr \"y\"", {"dom|c=y"},
				{"Excessive content within string concatenation in po file line: "
				 "msgid \"a\" x \"b\""}},
		{"msgid \"a\\\"b\"\nmsgstr \"q\"", {"dom|a\"b=q"}, {}},
		{"msgid \"a\\\\\"\nmsgstr \"q\"", {"dom|a\\=q"}, {}},
		{"msgid \"a\"\n# note\n\"b\"\n\n\nmsgstr \"x\"\n\"y\"", {"dom|ab=xy"}, {}},
		{"msgid \"a\"\r\nmsgstr \"x\"\r\n", {"dom|a=x"}, {}},
		{"   \nmsgid \"a\"\nmsgstr \"x\"", {"dom|a=x"}, {"Unable to parse po file line:    "}},
		{" #, fuzzy\nmsgid \"a\"\nmsgstr \"x\"", {"dom|a=x"},
				{"Unable to parse po file line:  #, fuzzy"}},
		{"msgid \"a\"\nmsgstr \"x\"  junk", {},
				{"Excessive content at the end of po file line: msgstr \"x\"  junk",
				 "Could not load translation: entry for msgid \"a\" does not contain a msgstr field"}},
		{"msgid \"a\nmsgstr \"x\"", {},
				{"String extends beyond po file line: msgid \"a",
				 "Unable to parse po file: Last entry has no \"msgid\" field"}},
		{"\"x\"\nmsgid \"a\"\nmsgstr \"b\"", {"dom|a=b"},
				{"Unable to parse po file: continuation of non-existant previous line"}},
		{"msgid \"a\"\nmsgstr \"b\"\nmsgstr \"c\"", {"dom|a=b"},
				{"Unable to parse po file: Key \"msgstr\" was already present in previous entry"}},
		{"msgctxt \"c\"\nmsgctxt \"d\"\nmsgid \"x\"\nmsgstr \"y\"", {"d|x=y"},
				{"Unable to parse po file: previous entry has no \"msgid\" field but is not empty"}},
		{"msgctxt \"ctx\"\nmsgid \"hello\"\nmsgstr \"hallo\"", {"ctx|hello=hallo"}, {}},
		// The header and fuzzy flags.
		{header + apples, apple_entries, {}},
		{"#, fuzzy\n" + header + apples + "\nmsgid \"s\"\nmsgstr \"t\"", {"dom|s=t"}, {}},
		{header + "#, fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n\nmsgid \"c\"\nmsgstr \"d\"",
				{"dom|c=d"}, {}},
		{header + "msgid \"c\"\nmsgstr \"d\"\n#, c-format, fuzzy\nmsgid \"a\"\nmsgstr \"b\"",
				{"dom|c=d"}, {}},
		{header + "#, fuzzy, c-format\nmsgid \"a\"\nmsgstr \"b\"", {"dom|a=b"}, {}},
		{header + "msgid \"apple\"\nmsgid_plural \"apples\"\nmsgstr[0] \"A\"\nmsgstr[2] \"C\"",
				{}, {mismatch, mismatch}},
		{header + "msgid \"apple\"\nmsgid_plural \"apples\"\nmsgstr \"A\"", {},
				{"Translations: incorrect number of plural translations (expected 2, got 0)",
				 "Translations: incorrect number of plural translations (expected 2, got 0)"}},
		{header + header + apples, apple_entries,
				{"Attempt to override existing po header entry"}},
		{"msgid \"\"\nmsgid \"a\"\nmsgstr \"b\"", {"dom|a=b"},
				{"Header entry has no \"msgstr\" field"}},
		{"msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=n +;\\n\"\n\n" + apples +
						"msgid \"x\"\nmsgstr \"y\"",
				{"dom|x=y"},
				{"Invalid Plural-Forms line: Plural-Forms: nplurals=2; plural=n +;",
				 "Translations: incorrect number of plural translations (expected 0, got 2)",
				 "Translations: incorrect number of plural translations (expected 0, got 2)"}},
		{"msgid \"a\"", {},
				{"Could not load translation: entry for msgid \"a\" does not contain a msgstr field"}},
		{"msgid \"x\"\nmsgstr \"\\U0001F600\\u00e4\"", {"dom|x=\xF0\x9F\x98\x80\xC3\xA4"}, {}},
	};
	for (const Case &c : cases) {
		const Loaded l = load("dom.de.po", c.data);
		EXPECT_EQ(l.entries, c.entries) << c.data;
		EXPECT_EQ(l.errors, c.errors) << c.data;
	}
}

TEST(TranslationFiles, UnescapeC)
{
	const std::wstring nothing;
	struct Case
	{
		std::wstring in, out;
		Lines errors;
	} cases[] = {
		{L"plain", L"plain", {}},
		{L"\\101\\x41", L"AA", {}},
		{L"\\1234", L"S4", {}},
		{L"\\0", std::wstring(1, L'\0'), {}},
		{L"\\777x", L"x", {}},
		{L"\\xD800\\xdfff\\x110041", nothing, {}},
		{L"\\x100000041", L"A", {}},
		{L"\\xe9\\xFFFF", L"\u00e9\uffff", {}},
		{L"\\uD800", L"\ufffd", {}},
		{L"\\U0001F600", L"\U0001F600", {}},
		{L"\\U00110000\\Uffffffff", L"\ufffd\ufffd", {}},
		{L"\\\"\\'\\?\\\\", L"\"'?\\", {}},
		{L"\\a\\b\\e\\f\\n\\r\\t\\v", L"\a\b\x1b\f\n\r\t\v", {}},
		{L"\\q", nothing, {"Unknown escape sequence \"\\q\", ignoring"}},
		{L"ab\\", L"ab", {"Unfinished escape sequence at the end of \"ab\\\""}},
		{L"\\xg", L"g", {"Invalid escape sequence \\x, ignoring"}},
		{L"\\x", nothing, {"Unfinished escape sequence at the end of \"\\x\"",
				"Invalid escape sequence \\x, ignoring"}},
		{L"\\u12G4z", L"z", {"Invalid unicode escape sequence \"\\u12G4\", ignoring"}},
		{L"\\u12", nothing, {"Unfinished escape sequence at the end of \"\\u12\"",
				"Invalid unicode escape sequence \"\\u12\", ignoring"}},
		{L"\\U0001F60", nothing, {"Unfinished escape sequence at the end of \"\\U0001F60\"",
				"Invalid unicode escape sequence \"\\U0001F60\", ignoring"}},
	};
	for (const Case &c : cases) {
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_EQ(Translations::unescapeC(c.in), c.out) << testing::PrintToString(c.in);
		EXPECT_EQ(errors.lines(), c.errors) << testing::PrintToString(c.in);
	}
}

namespace
{

class Catalogues : public ::testing::Test
{
protected:
	// Runs a program and fails the test when it does not succeed.
	void run(const std::string &program, const std::vector<std::string> &args)
	{
		const vxtest::ProcessResult r = vxtest::run_process(program, args);
		ASSERT_TRUE(r.exited && r.exit_status == 0) << program << ": " << r.err;
	}

	// The .po text compiled by msgfmt in the given byte order.
	std::string compile(const std::string &po, bool big_endian)
	{
		dir.write("in.po", po);
		std::vector<std::string> args{"-o", dir.file("out.mo"), dir.file("in.po")};
		if (big_endian)
			args.insert(args.begin(), "--endianness=big");
		run("/usr/bin/msgfmt", args);
		return dir.read("out.mo");
	}

	vxtest::TempDir dir;
};

} // namespace

TEST_F(Catalogues, MoFailures)
{
	run("/usr/bin/python3", {vxtest::source_dir() + "/tests/tools/mo_craft.py", dir.path()});
	const Lines good = {"ctx|bye=tsch\xC3\xBCss", "dom|apple[0]=Apfel",
			"dom|apple[1]=\xC3\x84pfel", "dom|apples[0]=Apfel", "dom|apples[1]=\xC3\x84pfel",
			"dom|hello=hallo"};
	const Lines without_hello = {"ctx|bye=tsch\xC3\xBCss", "dom|apple[0]=Apfel",
			"dom|apple[1]=\xC3\x84pfel", "dom|apples[0]=Apfel", "dom|apples[1]=\xC3\x84pfel"};
	const std::string zero_forms = "Translations: incorrect number of plural translations "
			"(expected 0, got 2)";
	struct Case
	{
		const char *file;
		Lines entries, errors;
	} cases[] = {
		{"good_le.mo", good, {}},
		{"good_be.mo", good, {}},
		{"short.mo", {}, {"Ignoring too short mo file"}},
		{"empty_catalogue.mo", {}, {}},
		{"bad_magic.mo", {}, {"Bad magic number for mo file: 0x00010203"}},
		{"revision1.mo", {}, {"Unknown revision 1 for mo file"}},
		{"tables_past_end.mo", {}, {"Ignoring truncated mo file"}},
		{"count_overflows.mo", {}, {"Ignoring truncated mo file"}},
		{"string_past_end.mo", without_hello, {"Ignoring translation out of mo file"}},
		{"missing_nul.mo", without_hello, {"String in mo entry does not have a trailing NUL"}},
		{"second_header.mo", good, {"Attempt to override existing mo header entry"}},
		{"bad_plural_forms.mo", {"dom|hello=hallo"},
				{"Invalid Plural-Forms line: Plural-Forms: nplurals=2; plural=n +;", zero_forms,
				 zero_forms}},
	};
	for (const Case &c : cases) {
		const Loaded l = load("dom.de.mo", dir.read(c.file));
		EXPECT_EQ(l.entries, c.entries) << c.file;
		EXPECT_EQ(l.errors, c.errors) << c.file;
	}
}

TEST_F(Catalogues, MoEdgeCases)
{
	// Forms separated by NUL: one at the counted end adds no empty form, two
	// in a row give an empty form that a lookup answers with the source.
	const std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n"
			"Plural-Forms: nplurals=3; plural=n;\\n\"\n\n"
			"msgid \"one\"\nmsgid_plural \"more\"\nmsgstr[0] \"a\"\nmsgstr[1] \"\"\n"
			"msgstr[2] \"c\"\n";
	Translations tr;
	tr.loadTranslation("dom.de.mo", compile(po, false));
	const std::wstring one = L"one";
	EXPECT_EQ(tr.getPluralTranslation(L"dom", one, 0), L"a");
	EXPECT_EQ(&tr.getPluralTranslation(L"dom", one, 1), &one);
	EXPECT_EQ(tr.getPluralTranslation(L"dom", L"more", 2), L"c");
}

// Each .po fixture, compiled by msgfmt in both byte orders, loads to the
// same tables as the text catalogue itself; fuzzy entries are in none.
TEST_F(Catalogues, PoAndMoAgree)
{
	for (const char *name : {"plurals.de.po", "forms.ru.po"}) {
		const std::string po = vxtest::read_file(vxtest::test_data_dir() + "/translations/" + name);
		const std::string base = std::string(name).substr(0, std::string(name).size() - 3);
		const Loaded text = load(base + ".po", po);
		EXPECT_TRUE(text.errors.empty()) << name;
		EXPECT_GE(text.entries.size(), 5u) << name;
		for (bool big : {false, true}) {
			const Loaded binary = load(base + ".mo", compile(po, big));
			EXPECT_EQ(binary.entries, text.entries) << name << (big ? " big" : " little");
			EXPECT_TRUE(binary.errors.empty()) << name;
		}
		for (const std::string &e : text.entries)
			EXPECT_EQ(e.find("Vermutung"), std::string::npos);
	}
	const Loaded de = load("plurals.de.po",
			vxtest::read_file(vxtest::test_data_dir() + "/translations/plurals.de.po"));
	const Lines expected = {"door|Open=Offen", "menu|@1 file[0]=@1 Datei",
			"menu|@1 file[1]=@1 Dateien", "menu|@1 files[0]=@1 Datei",
			"menu|@1 files[1]=@1 Dateien", "menu|Open=\xC3\x96\x66\x66nen", "plurals|@1 apple[0]=@1 Apfel",
			"plurals|@1 apple[1]=@1 \xC3\x84pfel", "plurals|@1 apples[0]=@1 Apfel",
			"plurals|@1 apples[1]=@1 \xC3\x84pfel", "plurals|Hello=Hallo",
			"plurals|Sure %d=Sicher %d", "plurals|Two\nlines=Zwei\nZeilen \"zitiert\"\ttab"};
	EXPECT_EQ(de.entries, expected);
}

// English files only fill gaps, in every format and whatever the order; an
// English file whose source language is the target language is read no
// further, while the same declaration in a German file means nothing.
TEST_F(Catalogues, FallbackRuleAcrossFormats)
{
	const std::string de_tr = "# textdomain: mod\nHello=Hallo\n";
	const std::string en_po = "msgid \"Hello\"\nmsgstr \"Hi\"\n\nmsgid \"Bye\"\nmsgstr \"Bye now\"\n";
	for (bool english_first : {true, false}) {
		Translations tr;
		tr.setTargetLanguage("de");
		if (english_first)
			tr.loadTranslation("mod.en.po", en_po);
		tr.loadTranslation("mod.de.tr", de_tr);
		if (!english_first)
			tr.loadTranslation("mod.en.po", en_po);
		EXPECT_EQ(tr.dumpEntries(), (Lines{"mod|Bye=Bye now", "mod|Hello=Hallo"}));
	}

	const std::string tr_file = "x=1\n# X-Source-Language: de \ny=2\n";
	const std::string po_file = "msgid \"x\"\nmsgstr \"1\"\n\nmsgid \"\"\nmsgstr \""
			"Content-Type: text/plain; charset=UTF-8\\nX-Source-Language:  de\\n\"\n\n"
			"msgid \"y\"\nmsgstr \"2\"\n";
	const std::string mo_file = compile(po_file, false); // msgfmt puts the header first
	struct Case
	{
		std::string name, target;
		const std::string *data;
		Lines entries;
	} cases[] = {
		{"mod.en.tr", "de", &tr_file, {"|x=1"}},
		{"mod.en.tr", "fr", &tr_file, {"|x=1", "|y=2"}},
		{"mod.de.tr", "de", &tr_file, {"|x=1", "|y=2"}},
		{"mod.en.po", "de", &po_file, {"mod|x=1"}},
		{"mod.en.po", "fr", &po_file, {"mod|x=1", "mod|y=2"}},
		{"mod.de.po", "de", &po_file, {"mod|x=1", "mod|y=2"}},
		{"mod.en.mo", "de", &mo_file, {}},
		{"mod.en.mo", "fr", &mo_file, {"mod|x=1", "mod|y=2"}},
		{"mod.de.mo", "de", &mo_file, {"mod|x=1", "mod|y=2"}},
	};
	for (const Case &c : cases) {
		const Loaded l = load(c.name, *c.data, c.target);
		EXPECT_EQ(l.entries, c.entries) << c.name << " into " << c.target;
		EXPECT_TRUE(l.errors.empty()) << c.name;
	}
}

// Hostile sizes cost one short message each (the input they echo is cut)
// and leave the rest of the file readable.
TEST(TranslationFiles, HugeLinesAreOneMessageEach)
{
	const std::string huge(10 << 20, 'x');
	// An odd run: the last quote is escaped, the string never closes.
	const std::string backslashes = "msgid \"" + std::string((5 << 20) + 1, '\\') + "\"\n";
	struct Case
	{
		const char *name;
		std::string data;
		std::string first_error_prefix;
		Lines entries;
	} cases[] = {
		{"mod.de.tr", huge + "\na=b\n", "Malformed translation line \"xxx", {"|a=b"}},
		{"mod.de.po", huge + "\nmsgid \"a\"\nmsgstr \"b\"\n", "Unable to parse po file line: xxx",
				{"mod|a=b"}},
		{"mod.de.po", "msgid \"" + huge + "\nmsgid \"a\"\nmsgstr \"b\"\n",
				"String extends beyond po file line: msgid \"xxx", {"mod|a=b"}},
		{"mod.de.po", backslashes + "msgid \"a\"\nmsgstr \"b\"\n",
				"String extends beyond po file line: msgid \"\\\\", {"mod|a=b"}},
	};
	for (const Case &c : cases) {
		const Loaded l = load(c.name, c.data);
		ASSERT_EQ(l.errors.size(), 1u) << c.name;
		EXPECT_EQ(l.errors[0].rfind(c.first_error_prefix, 0), 0u) << l.errors[0].substr(0, 60);
		EXPECT_LT(l.errors[0].size(), 200u);
		EXPECT_NE(l.errors[0].find("..."), std::string::npos);
		EXPECT_EQ(l.entries, c.entries) << c.name;
	}
}
