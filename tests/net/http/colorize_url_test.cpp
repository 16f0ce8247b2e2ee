#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "base/text/string.h"
#include "net/http/colorize_url.h"
#include "tests/support/process.h"

namespace
{

const std::string GREY = "\x1b(c@#aaa)", WHITE = "\x1b(c@#fff)", LIGHT_RED = "\x1b(c@#faa)";

} // namespace

TEST(ColorizeUrl, PartsInTheirColours)
{
	struct Case
	{
		const char *url;
		std::string expected;
	} cases[] = {
		{"https://user:pw@example.com:8080/a/b?q=1#frag",
				GREY + "https://user:pw@" + WHITE + "example.com" + GREY + ":8080/a/b?q=1#frag"},
		{"https://user@example.com/", GREY + "https://user@" + WHITE + "example.com" + GREY + "/"},
		{"http://[fe80::1%25eth0]:80/x",
				GREY + "http://" + WHITE + "[fe80::1]" + GREY + "%eth0:80/x"},
		{"http://ex\xC3\xA4mple.com/p",
				GREY + "http://" + WHITE + "ex" + LIGHT_RED + "%c3%a4" + WHITE + "mple.com" + GREY +
						"/p"},
		{"ftp://host", GREY + "ftp://" + WHITE + "host" + GREY + "/"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(colorize_url(c.url), c.expected) << c.url;

	for (const char *bad : {"not a url", "http://a b.com/", ""}) {
		try {
			colorize_url(bad);
			ADD_FAILURE() << "accepted " << bad;
		} catch (const std::runtime_error &e) {
			EXPECT_STREQ(e.what(), "URL is not valid");
		}
		EXPECT_EQ(colorize_url_or_raw(bad), bad);
	}
}

// The parts written agree with Python's reading of the same URLs.
TEST(ColorizeUrl, AgreesWithPythonUrlsplit)
{
	const std::vector<std::string> urls = {
		"https://user:secret@example.com:8443/path/to?x=1&y=2#part",
		"http://example.org/index.html",
		"https://a.b.c.example.net/p;params?q",
		"http://host:1/",
		"https://user@host.example/a#f",
	};
	std::vector<std::string> args{vxtest::source_dir() + "/tests/tools/url_parts.py"};
	args.insert(args.end(), urls.begin(), urls.end());
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3", args);
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::istringstream lines(r.out);
	for (const std::string &url : urls) {
		std::string line;
		ASSERT_TRUE(std::getline(lines, line));
		std::vector<std::string> p;
		std::istringstream fields(line + "|");
		for (std::string f; std::getline(fields, f, '|');)
			p.push_back(f);
		ASSERT_EQ(p.size(), 8u) << line;
		std::string expected = GREY + p[0] + "://" + p[1];
		if (!p[2].empty())
			expected += ":" + p[2];
		if (!p[1].empty() || !p[2].empty())
			expected += "@";
		expected += WHITE + p[3] + GREY;
		if (!p[4].empty())
			expected += ":" + p[4];
		expected += p[5];
		if (!p[6].empty())
			expected += "?" + p[6];
		if (!p[7].empty())
			expected += "#" + p[7];
		EXPECT_EQ(colorize_url(url), expected) << url;
	}
}
