// The element level of the form language: version elements, the count
// check, unknown and not-yet-built elements, the guard around one element's
// parser, and text that is broken in every way a server can break it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/system/log.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::FormFixture;
using vxtest::LogCapture;

class FormLanguageTest : public FormFixture
{
};

TEST_F(FormLanguageTest, VersionElements)
{
	struct Case
	{
		std::string element;
		bool is_version;
		u16 version;
	};
	const Case cases[] = {
		{"formspec_version[6", true, 6},
		{"\n  formspec_version[7", true, 7},
		{"formspec_version[ 6", false, 1},
		{"formspec_version[6.0", false, 1},
		{"formspec_version[65538", true, 2},
		// Beyond an int: read as the largest int, then kept in 16 bits.
		{"formspec_version[99999999999999999999999", true, 65535},
		{"formspec_version[6[x", true, 6},
		{"formspec_version[", false, 1},
		{"formspec_version", false, 1},
		{"Formspec_version[6", false, 1},
		{"", false, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.element);
		formtest::TestFormMenu *m = menu("");
		EXPECT_EQ(m->parseVersionDirect(c.element), c.is_version);
		EXPECT_EQ(m->getFormspecVersion(), c.version);
	}
}

TEST_F(FormLanguageTest, VersionAsFirstElementAndInTheMiddle)
{
	LogCapture errors(LL_ERROR);
	LogCapture infos(LL_INFO);
	// A four-parameter label is one too many until version 13.
	formtest::TestFormMenu *m = menu("formspec_version[6]size[4,4]label[0,0;1,1;one;y]"
									 "formspec_version[13]label[0,0;1,1;two;y]");
	m->build({1280, 720});
	EXPECT_EQ(m->getFormspecVersion(), 13);
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{"Invalid label element(4): '0,0;1,1;one;y'"}));
	EXPECT_EQ(m->childKinds(), (std::vector<std::string>{"bg", "two"}));

	// A blank before the number: no version element, an unknown one.
	m = menu("formspec_version[ 6]size[4,4]");
	m->build({1280, 720});
	EXPECT_EQ(m->getFormspecVersion(), 1);
	EXPECT_EQ(infos.count("Unknown DrawSpec: type=formspec_version, data=\" 6\""), 1u);
}

TEST_F(FormLanguageTest, ParameterCountAtVersions12And13)
{
	formtest::TestFormMenu *m = menu("");
	std::vector<std::string> parts{"left over"};
	{
		LogCapture errors(LL_ERROR);
		m->parseVersionDirect("formspec_version[12");
		EXPECT_FALSE(m->precheckElement("label", "0,0;a;b;c", 2, 3, parts));
		EXPECT_EQ(errors.lines(), (std::vector<std::string>{"Invalid label element(4): '0,0;a;b;c'"}));
		// The list holds the new pieces even when the check fails.
		EXPECT_EQ(parts, (std::vector<std::string>{"0,0", "a", "b", "c"}));
		EXPECT_FALSE(m->precheckElement("label", "0,0", 2, 3, parts));
		EXPECT_EQ(errors.count("Invalid label element(1): '0,0'"), 1u);
	}
	{
		LogCapture errors(LL_ERROR);
		m->parseVersionDirect("formspec_version[13");
		EXPECT_TRUE(m->precheckElement("label", "0,0;a;b;c", 2, 3, parts));
		// The minimum holds at every version; an empty text is one piece.
		EXPECT_FALSE(m->precheckElement("label", "", 2, 3, parts));
		EXPECT_EQ(parts, (std::vector<std::string>{""}));
		EXPECT_EQ(errors.lines(), (std::vector<std::string>{"Invalid label element(1): ''"}));
	}
}

TEST_F(FormLanguageTest, UnknownElementsAndTheKnownKinds)
{
	LogCapture infos(LL_INFO);
	LogCapture errors(LL_ERROR);
	formtest::TestFormMenu *m = menu("size[4,4]foo[1;2]listring[]no_bracket]");
	m->build({1280, 720});
	EXPECT_EQ(infos.count("Unknown DrawSpec"), 1u);
	EXPECT_TRUE(infos.contains("Unknown DrawSpec: type=foo, data=\"1;2\""));
	// List rings need a client.
	EXPECT_EQ(errors.lines(),
			(std::vector<std::string>{"Attempted to use element listring with m_client == nullptr."}));
	EXPECT_FALSE(infos.contains("no_bracket"));
	// Unknown elements leave the window as it was: the background only.
	EXPECT_EQ(m->childKinds(), (std::vector<std::string>{"bg"}));

	const std::vector<std::string> names = GUIFormSpecMenu::elementNames();
	EXPECT_EQ(names.size(), 48u);
	EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 48u);
	// Every kind of the language has its parser: none is unknown, whatever
	// its (here missing) parameters.
	for (const std::string &name : names) {
		SCOPED_TRACE(name);
		LogCapture seen(LL_INFO);
		menu("size[4,4]" + name + "[]")->build({1280, 720});
		EXPECT_EQ(seen.count("Unknown DrawSpec"), 0u);
	}
}

TEST_F(FormLanguageTest, NamesAreTrimmedAndEscapedBracketsStayInLabels)
{
	formtest::TestFormMenu *m = menu("formspec_version[3]size[4,4]\n   label[0,0;a\\]b]\t label [0,1;two\\\\]");
	m->build({1280, 720});
	EXPECT_EQ(m->childKinds(), (std::vector<std::string>{"bg", "a]b", "two\\"}));
}

TEST_F(FormLanguageTest, AnElementWhoseParserThrowsIsSkipped)
{
	LogCapture errors(LL_ERROR);
	formtest::TestFormMenu *m = menu("formspec_version[3]size[4,4]label[0,0;before]list[current_player;main]"
									 "label[0,1;after]");
	EXPECT_NO_THROW(m->build({1280, 720}));
	// The list parser refuses before anything could throw: without a
	// client there is no inventory to show.
	EXPECT_EQ(errors.lines(),
			(std::vector<std::string>{"Attempted to use element list with m_client == nullptr."}));
	EXPECT_EQ(m->childKinds(), (std::vector<std::string>{"bg", "before", "after"}));
}

TEST_F(FormLanguageTest, BrokenTextsLogOncePerElementAndNeverThrow)
{
	struct Case
	{
		const char *what;
		std::string form;
		const char *line;
		size_t lines;
	};
	std::string many_unknown;
	for (int i = 0; i < 100000; ++i)
		many_unknown += "nope[" + std::to_string(i) + "]";
	std::string many_params = "label[0,0";
	for (int i = 0; i < 100000; ++i)
		many_params += ";p";
	many_params += "]";
	std::string deep = "size[4,4]";
	for (int i = 0; i < 10000; ++i)
		deep += "container[1,1]";
	std::string ten_mb = "size[4,4]label[0,0;" + std::string(10 << 20, 'x') + "]";
	const Case cases[] = {
		// More than a form may have: refused whole, with one line.
		{"100,000 unknown elements", many_unknown, "more than the 16384 a form may have", 1},
		{"16,000 unknown elements", many_unknown.substr(0, many_unknown.find("nope[16000]")),
				"Unknown DrawSpec", 16000},
		{"100,000 parameters", many_params, "Invalid label element(100001)", 1},
		{"10 MB label", ten_mb, "Invalid", 0},
		{"10,000 open containers", deep, "container was never closed", 1},
		{"unbalanced", "size[4,4]label[[[0,0;x]]]]label[0,0", "Invalid label element(1)", 1},
		{"NUL bytes", std::string("size[4,4]label[0,0;a\0b]nul\0[1]", 30), "Unknown DrawSpec", 1},
		{"invalid UTF-8", "size[4,4]label[0,0;\xff\xfe\xc3]\xc3\x28[1]", "Unknown DrawSpec", 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture infos(LL_INFO);
		LogCapture errors(LL_ERROR);
		formtest::TestFormMenu *m = menu(c.form);
		EXPECT_NO_THROW(m->build({1280, 720}));
		EXPECT_EQ(infos.count(c.line) + errors.count(c.line), c.lines);
	}
}

} // namespace
