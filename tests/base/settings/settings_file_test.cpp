#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

// The info lines the reader writes about bad text, as one text.
class InfoCapture : public vxtest::LogCapture
{
public:
	InfoCapture() : vxtest::LogCapture(LL_INFO) {}

	std::string text() const
	{
		std::string all;
		for (const std::string &line : lines())
			all.append(line).append("\n");
		return all;
	}
};

bool parse(Settings &s, const std::string &text, std::string_view filename = "")
{
	std::istringstream is(text);
	return s.parseConfigLines(is, filename);
}

std::string written(const Settings &s)
{
	std::ostringstream os;
	s.writeLines(os);
	return os.str();
}

struct FileStamp
{
	ino_t inode;
	struct timespec mtime;
};

FileStamp stamp(const std::string &path)
{
	struct stat st;
	EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
	return {st.st_ino, st.st_mtim};
}

} // namespace

TEST(SettingsFile, ReadingCases)
{
	struct Case
	{
		const char *what;
		std::string text;
		bool ok;
		std::vector<std::pair<std::string, std::string>> values;
	};
	const Case cases[] = {
		{"comments and blanks only", "# a\n\n   \n\t# b\n", true, {}},
		{"blanks dropped around name, '=' and value", "  a  =  b c  \n", true, {{"a", "b c"}}},
		{"two '=' in a row", "a == b\n", true, {{"a", "= b"}}},
		{"'#' after '=' is part of the value", "a = 1 # not a comment\n", true, {{"a", "1 # not a comment"}}},
		{"empty value", "a =\n", true, {{"a", ""}}},
		{"later line wins", "a = 1\na = 2\n", true, {{"a", "2"}}},
		{"line without '=' skipped", "a = 1\nnonsense\nb = 2\n", true, {{"a", "1"}, {"b", "2"}}},
		{"top-level '}' is an invalid line", "}\na = 1\n", true, {{"a", "1"}}},
		{"no final line break", "a = 1", true, {{"a", "1"}}},
		{"multi-line value keeps inner blanks",
				"a = \"\"\" \nline one\n     line two\n\"\"\"\nb = 2\n", true,
				{{"a", "line one\n     line two"}, {"b", "2"}}},
		{"empty multi-line value", "a = \"\"\"\n\"\"\"\n", true, {{"a", ""}}},
		{"indented quotes do not close", "a = \"\"\"\n  \"\"\"\n\"\"\"\n", true, {{"a", "  \"\"\""}}},
		{"CRLF line endings",
				"a = 1\r\nb = \"\"\"\r\nx\r\ny\r\n\"\"\"\r\nc = 3\r\n", true,
				{{"a", "1"}, {"b", "x\ny"}, {"c", "3"}}},
		{"unterminated multi-line value is kept as read",
				"a = 1\nb = \"\"\"\nx\n", false, {{"a", "1"}, {"b", "x\n"}}},
		{"NUL bytes are ordinary characters",
				std::string("a = x\0y\n\0\nb = 2\n", 17), true,
				{{"a", std::string("x\0y", 3)}, {"b", "2"}}},
	};
	for (const Case &c : cases) {
		Settings s;
		EXPECT_EQ(parse(s, c.text), c.ok) << c.what;
		EXPECT_EQ(s.getNames().size(), c.values.size()) << c.what;
		for (const auto &kv : c.values) {
			std::string value;
			EXPECT_TRUE(s.getNoEx(kv.first, value)) << c.what << ": " << kv.first;
			EXPECT_EQ(value, kv.second) << c.what << ": " << kv.first;
		}
	}
}

TEST(SettingsFile, Groups)
{
	Settings s;
	ASSERT_TRUE(parse(s,
			"g = {\n"
			"\ta = 1\n"
			"\tm = \"\"\"\n"
			"   keeps its blanks\n"
			"\t\"\"\"\n"   // indented: content, not the end
			"\"\"\"\n"
			"\tinner = {\n"
			"\t\tb = 2\n"
			"\t\t}\n"      // an indented brace closes too
			"    }\n"
			"after = yes\n"));
	auto g = s.getGroup("g");
	EXPECT_EQ(g->get("a"), "1");
	EXPECT_EQ(g->get("m"), "   keeps its blanks\n\t\"\"\"");
	EXPECT_EQ(g->getGroup("inner")->get("b"), "2");
	EXPECT_EQ(s.get("after"), "yes");
}

TEST(SettingsFile, FailuresNameTheFileAndKeepEarlierEntries)
{
	struct Case
	{
		std::string text;
		std::vector<std::string> messages;
	};
	const Case cases[] = {
		{"a = 1\ng = {\n\tb = 2\n",
				{"No end tag found for settings in my.conf",
						"Failed to parse settings group \"g\" in my.conf"}},
		{"a = 1\nm = \"\"\"\nnever closed\n",
				{"Unterminated multi-line setting \"m\" in my.conf"}},
		{"a = 1\njust words\n",
				{"Ignoring invalid settings line: \"just words\" in my.conf"}},
	};
	for (const Case &c : cases) {
		InfoCapture log;
		Settings s;
		parse(s, c.text, "my.conf");
		EXPECT_EQ(s.get("a"), "1");
		for (const std::string &m : c.messages)
			EXPECT_NE(log.text().find(m), std::string::npos) << m << "\n" << log.text();
	}

	// Without a file name the messages name none.
	InfoCapture log;
	Settings s;
	parse(s, "junk\n");
	EXPECT_NE(log.text().find("Ignoring invalid settings line: \"junk\"\n"), std::string::npos);
}

TEST(SettingsFile, EmbeddedBlockStopsAtEndTag)
{
	Settings s("[end]");
	std::istringstream is("a = 1\n  [end]  \nrest of the file\n");
	EXPECT_TRUE(s.parseConfigLines(is));
	std::string rest;
	std::getline(is, rest);
	EXPECT_EQ(rest, "rest of the file");

	Settings missing("[end]");
	InfoCapture log;
	EXPECT_FALSE(parse(missing, "a = 1\n"));
	EXPECT_NE(log.text().find("No end tag found for settings"), std::string::npos);

	std::ostringstream os;
	s.writeLines(os, 1);
	EXPECT_EQ(os.str(), "\ta = 1\n\t[end]\n");
}

TEST(SettingsFile, WrittenForms)
{
	Settings group("}");
	group.set("a", "1");
	group.set("b", "2");
	Settings s;
	s.setGroup("g", group);
	s.set("multi", "x\ny\n");
	s.set("plain", "v");
	EXPECT_EQ(written(s),
			"g = {\n"
			"\ta = 1\n"
			"\tb = 2\n"
			"\t}\n"
			"multi = \"\"\"\n"
			"x\n"
			"y\n"
			"\n"
			"\"\"\"\n"
			"plain = v\n");
}

TEST(SettingsFile, ValuesSurviveWriteAndRead)
{
	const std::string values[] = {
		"plain", "", "x\ny", "ends with a line break\n", "\n", "a\n\nb",
		// A lone "{" must not come back as a group, and blanks at either
		// end must not vanish.
		"{", " lead", "trail ", "\ttabs\t", "  ", " {",
		"line ends in CR\r", "a\r\nb", "x \"\"\" inside", "# hash", "= equals",
	};
	for (const std::string &value : values) {
		Settings s;
		ASSERT_TRUE(s.set("key", value)) << value;
		s.set("next", "after");
		Settings back;
		EXPECT_TRUE(parse(back, written(s))) << value;
		EXPECT_EQ(back.get("key"), value);
		EXPECT_EQ(back.get("next"), "after") << value;
	}
}

TEST(SettingsFile, LongLine)
{
	const std::string big(1 << 20, 'v');
	Settings s;
	EXPECT_TRUE(parse(s, "a = " + big + "\n" + big + "\nb = 1\n"));
	EXPECT_EQ(s.get("a"), big);
	EXPECT_EQ(s.get("b"), "1");
}

TEST(SettingsFile, GoldenFileRoundTrip)
{
	vxtest::TempDir tmp;
	const std::string golden = vxtest::read_file(vxtest::test_data_dir() + "/settings/golden.conf");
	const std::string expected = vxtest::read_file(
			vxtest::test_data_dir() + "/settings/golden_written.conf");
	tmp.write("golden.conf", golden);

	Settings s;
	ASSERT_TRUE(s.readConfigFile(tmp.file("golden.conf").c_str()));
	EXPECT_EQ(written(s), expected);

	// The written form reads back to the same written form.
	Settings again;
	ASSERT_TRUE(parse(again, expected));
	EXPECT_EQ(written(again), expected);

	// Nothing changed: the file is not touched at all.
	const FileStamp before = stamp(tmp.file("golden.conf"));
	EXPECT_TRUE(s.updateConfigFile(tmp.file("golden.conf").c_str()));
	const FileStamp after = stamp(tmp.file("golden.conf"));
	EXPECT_EQ(before.inode, after.inode);
	EXPECT_EQ(before.mtime.tv_sec, after.mtime.tv_sec);
	EXPECT_EQ(before.mtime.tv_nsec, after.mtime.tv_nsec);
	EXPECT_EQ(tmp.read("golden.conf"), golden);
}

TEST(SettingsFile, UpdateChangesOnlyWhatChanged)
{
	vxtest::TempDir tmp;
	const std::string old_text =
			"# my settings\n"
			"  keep   =   as it was   \n"
			"change = 1\n"
			"\n"
			"remove_me = x\n"
			"not a setting\n"
			"was_group = {\n"
			"\tinner = 1\n"
			"\tdeeper = {\n"
			"\t\tz = 1\n"
			"\t}\n"
			"}\n"
			"group = {\n"
			"  same = 1\n"
			"  old = 2\n"
			"}\n"
			"multi = \"\"\"\n"
			"two\n"
			"lines\n"
			"\"\"\"\n"
			"# the end";
	tmp.write("old.conf", old_text);
	tmp.write("new.conf", old_text);

	Settings s;
	ASSERT_TRUE(s.readConfigFile(tmp.file("new.conf").c_str()));
	s.set("change", "2");
	s.remove("remove_me");
	s.set("was_group", "now plain");
	s.getGroup("group")->remove("old");
	s.getGroup("group")->set("added", "3");
	s.set("appended_b", "b");
	s.set("appended_a", "a");
	ASSERT_TRUE(s.updateConfigFile(tmp.file("new.conf").c_str()));

	auto r = vxtest::run_process("/usr/bin/diff", {tmp.file("old.conf"), tmp.file("new.conf")});
	EXPECT_EQ(r.out,
			"3c3\n"
			"< change = 1\n"
			"---\n"
			"> change = 2\n"
			"5d4\n"
			"< remove_me = x\n"
			"7,12c6\n"
			"< was_group = {\n"
			"< \tinner = 1\n"
			"< \tdeeper = {\n"
			"< \t\tz = 1\n"
			"< \t}\n"
			"< }\n"
			"---\n"
			"> was_group = now plain\n"
			"15c9\n"
			"<   old = 2\n"
			"---\n"
			"> \tadded = 3\n"
			"21c15,17\n"
			"< # the end\n"
			"\\ No newline at end of file\n"
			"---\n"
			"> # the end\n"
			"> appended_a = a\n"
			"> appended_b = b\n");

	// What was written reads back as the store.
	Settings back;
	ASSERT_TRUE(back.readConfigFile(tmp.file("new.conf").c_str()));
	EXPECT_EQ(written(back), written(s));
}

TEST(SettingsFile, UpdateWithoutChangesNeedsNoFinalLineBreak)
{
	vxtest::TempDir tmp;
	tmp.write("a.conf", "a = 1\nb = 2");
	Settings s;
	ASSERT_TRUE(s.readConfigFile(tmp.file("a.conf").c_str()));
	const FileStamp before = stamp(tmp.file("a.conf"));
	EXPECT_TRUE(s.updateConfigFile(tmp.file("a.conf").c_str()));
	EXPECT_EQ(stamp(tmp.file("a.conf")).inode, before.inode);
	EXPECT_EQ(tmp.read("a.conf"), "a = 1\nb = 2");
}

TEST(SettingsFile, UpdateMissingFile)
{
	vxtest::TempDir tmp;
	const std::string path = tmp.file("new.conf");

	Settings empty;
	EXPECT_TRUE(empty.updateConfigFile(path.c_str()));
	struct stat st;
	EXPECT_NE(stat(path.c_str(), &st), 0) << "an empty store wrote a file";

	Settings s;
	s.set("b", "2");
	s.set("a", "1");
	EXPECT_TRUE(s.updateConfigFile(path.c_str()));
	EXPECT_EQ(tmp.read("new.conf"), "a = 1\nb = 2\n");
}

TEST(SettingsFile, UpdateFailsWhenFileCannotBeWritten)
{
	vxtest::TempDir tmp;
	Settings s;
	s.set("a", "1");
	// The target's folder does not exist: the safe write fails.
	EXPECT_FALSE(s.updateConfigFile(tmp.file("missing/x.conf").c_str()));
}

TEST(SettingsFile, ReadConfigFileRefusesWhatIsNoReadableFile)
{
	vxtest::TempDir tmp;
	Settings s;
	EXPECT_FALSE(s.readConfigFile(tmp.file("missing.conf").c_str()));
	EXPECT_FALSE(s.readConfigFile(tmp.path().c_str()));
	EXPECT_TRUE(s.getNames().empty());
}
