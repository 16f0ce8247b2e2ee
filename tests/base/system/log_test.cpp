// Logging: line format, line splitting, value formatting, outputs and the
// debug file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/hex.h"

namespace
{

struct Captured
{
	LogLevel level;
	std::string combined, time, thread_name, payload;
	bool raw;
};

// Records every call, whole lines and their pieces.
class CaptureOutput : public ILogOutput
{
public:
	void logRaw(LogLevel lev, std::string_view line) override
	{
		lines.push_back({lev, std::string(line), "", "", "", true});
	}
	void log(LogLevel lev, const std::string &combined, const std::string &time,
			const std::string &thread_name, std::string_view payload) override
	{
		lines.push_back({lev, combined, time, thread_name, std::string(payload), false});
	}
	std::vector<std::string> payloads() const
	{
		std::vector<std::string> r;
		for (const auto &l : lines)
			r.push_back(l.raw ? l.combined : l.payload);
		return r;
	}
	std::vector<Captured> lines;
};

// Registers a capture output on every level, names the thread and turns
// time stamps off for the life of a test.
class LogFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_ts = Logger::timestamp_mode;
		Logger::timestamp_mode = 0;
		g_logger.registerThread("Tester");
		g_logger.addOutput(&out);
	}
	void TearDown() override
	{
		g_logger.removeOutput(&out);
		g_logger.deregisterThread();
		Logger::timestamp_mode = m_old_ts;
	}
	CaptureOutput out;

private:
	uint8_t m_old_ts;
};

} // namespace

TEST_F(LogFixture, EveryStreamFormatsWithItsLevelLabel)
{
	struct Case
	{
		LogStream &stream;
		LogLevel level;
		const char *line;
	};
	const Case cases[] = {
		{dstream, LL_NONE, "[Tester]: x"},
		{errorstream, LL_ERROR, "ERROR[Tester]: x"},
		{warningstream, LL_WARNING, "WARNING[Tester]: x"},
		{actionstream, LL_ACTION, "ACTION[Tester]: x"},
		{infostream, LL_INFO, "INFO[Tester]: x"},
		{verbosestream, LL_VERBOSE, "VERBOSE[Tester]: x"},
		{tracestream, LL_TRACE, "TRACE[Tester]: x"},
		{derr_con, LL_VERBOSE, "VERBOSE[Tester]: x"},
		{dout_con, LL_TRACE, "TRACE[Tester]: x"},
	};
	for (const Case &c : cases) {
		out.lines.clear();
		c.stream << "x" << std::endl;
		ASSERT_EQ(out.lines.size(), 1u) << c.line;
		const Captured &l = out.lines[0];
		EXPECT_FALSE(l.raw);
		EXPECT_EQ(l.level, c.level);
		EXPECT_EQ(l.combined, c.line);
		EXPECT_EQ(l.time, "");
		EXPECT_EQ(l.thread_name, "Tester");
		EXPECT_EQ(l.payload, "x");
	}
}

TEST_F(LogFixture, WallClockStampMatchesTodaysDate)
{
	Logger::timestamp_mode = 1;
	auto today = [] {
		FILE *p = popen("date +%Y-%m-%d", "r");
		char buf[32] = {};
		if (p) {
			if (!fgets(buf, sizeof(buf), p))
				buf[0] = 0;
			pclose(p);
		}
		std::string s(buf);
		while (!s.empty() && s.back() == '\n')
			s.pop_back();
		return s;
	};
	const std::string before = today();
	infostream << "a" << 1 << std::endl;
	const std::string after = today();
	ASSERT_EQ(out.lines.size(), 1u);
	const Captured &l = out.lines[0];
	EXPECT_THAT(l.combined, ::testing::MatchesRegex(
			"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: INFO\\[Tester\\]: a1"));
	EXPECT_EQ(l.time.size(), 19u);
	const std::string date = l.time.substr(0, 10);
	EXPECT_TRUE(date == before || date == after) << date << " vs " << before;
}

TEST_F(LogFixture, RelativeStampIsEightColumnsWithTwoDecimals)
{
	Logger::timestamp_mode = 2;
	actionstream << "r" << std::endl;
	ASSERT_EQ(out.lines.size(), 1u);
	const Captured &l = out.lines[0];
	// A test process is young: the seconds fit in eight columns.
	EXPECT_THAT(l.time, ::testing::MatchesRegex("\\[ +[0-9]+\\.[0-9]{2}\\]"));
	EXPECT_EQ(l.time.size(), 10u) << l.time;
	EXPECT_EQ(l.combined, l.time + ": ACTION[Tester]: r");
}

TEST_F(LogFixture, LinesAreSplitAtNewlinesAnd256BytesWithoutCuttingUtf8)
{
	const std::string x255(255, 'x'), x254(254, 'x');
	struct Case
	{
		const char *name;
		std::vector<std::string> writes; // each ended by std::endl
		std::vector<std::string> lines;
	};
	const Case cases[] = {
		{"two lines in one write", {"a\nb"}, {"a", "b"}},
		{"endl alone", {""}, {}},
		{"300 bytes", {std::string(300, 'y')}, {std::string(256, 'y'), std::string(44, 'y')}},
		{"exactly 256 bytes", {std::string(256, 'z')}, {std::string(256, 'z')}},
		{"two-byte char across 256", {x255 + "\xC3\xA9" + "tail"},
				{x255, "\xC3\xA9tail"}},
		{"three-byte char across 256", {x254 + "\xE2\x82\xAC" + "t"},
				{x254, "\xE2\x82\xAC" "t"}},
		{"four-byte char across 256", {x254 + "\xF0\x9F\x98\x80" + "t"},
				{x254, "\xF0\x9F\x98\x80" "t"}},
		{"incomplete sequence carried to the next line", {"ab\xC3", "\xA9" "c"},
				{"ab", "\xC3\xA9" "c"}},
		{"invalid bytes pass unchanged", {"\xFF\xFE" "a\x80"}, {"\xFF\xFE" "a\x80"}},
		{"embedded NUL", {std::string("a\0b", 3)}, {std::string("a\0b", 3)}},
	};
	for (const Case &c : cases) {
		out.lines.clear();
		for (const std::string &w : c.writes)
			infostream << w << std::endl;
		EXPECT_EQ(out.payloads(), c.lines) << c.name;
	}
}

TEST_F(LogFixture, ValuesAreWrittenAsTheirTextForms)
{
	enum Small : uint8_t { SMALL_A = 'A' };
	enum class Wide : int16_t { W = -7 };
	const char *null_text = nullptr;
	char *null_mutable = nullptr;

	infostream << v3s16(1, -2, 3) << " " << v3f(1.5f, 0.f, -2.f) << " "
			<< v2s32(4, 5) << std::endl;
	infostream << true << false << " " << (unsigned char)'Q' << " " << SMALL_A
			<< " " << Wide::W << " " << (int16_t)-5 << " " << (uint64_t)18446744073709551615ull
			<< std::endl;
	infostream << 0.1f << " " << 1e20 << " " << std::string_view("sv") << std::endl;
	infostream << null_text << " " << null_mutable << std::endl;
	infostream << std::hex << 255 << std::endl;
	infostream << 255 << std::dec << " " << 255 << std::endl;
	infostream << std::this_thread::get_id() << std::endl;

	EXPECT_EQ(out.payloads(), (std::vector<std::string>{
		"(1,-2,3) (1.5,0,-2) (4,5)",
		"10 Q A -7 -5 18446744073709551615",
		"0.1 1e+20 sv",
		"(null) (null)",
		"ff",
		"ff 255",
		std::to_string(Logger::getCurrentThreadId()),
	}));
}

TEST_F(LogFixture, FailedStreamIsRepairedAndMarked)
{
	std::ostream &os = infostream;
	os.setstate(std::ios::failbit);
	infostream << "x" << std::endl;
	os.setstate(std::ios::eofbit | std::ios::badbit | std::ios::failbit);
	infostream << "y" << std::endl;
	EXPECT_EQ(out.payloads(), (std::vector<std::string>{
		"(ostream:failbit)x",
		"(ostream:eofbit)(ostream:badbit)(ostream:failbit)y",
	}));
}

namespace
{
struct Counted
{
	static int formatted;
};
int Counted::formatted = 0;
std::ostream &operator<<(std::ostream &os, const Counted &)
{
	++Counted::formatted;
	return os << "counted";
}
} // namespace

TEST_F(LogFixture, DisabledLevelEvaluatesButNeitherFormatsNorBuffers)
{
	g_logger.removeOutput(&out);
	g_logger.addOutput(&out, LL_INFO);
	ASSERT_FALSE(g_logger.hasOutput(LL_VERBOSE));

	int evaluated = 0;
	Counted::formatted = 0;
	verbosestream << "pending " << ++evaluated << Counted();
	EXPECT_EQ(evaluated, 1);
	EXPECT_EQ(Counted::formatted, 0);
	EXPECT_TRUE(out.lines.empty());

	// Nothing of the disabled statement waits in the buffer.
	g_logger.addOutput(&out, LL_VERBOSE);
	verbosestream << Counted() << std::endl;
	EXPECT_EQ(Counted::formatted, 1);
	EXPECT_EQ(out.payloads(), std::vector<std::string>{"counted"});
}

TEST_F(LogFixture, UnregisteredThreadShowsHexIdThenItsName)
{
	std::string expected_fallback, first, second;
	std::thread t([&] {
		expected_fallback = "#0x" + vxtest::to_hex(Logger::getCurrentThreadId());
		infostream << "one" << std::endl;
		g_logger.registerThread("Worker");
		infostream << "two" << std::endl;
		g_logger.deregisterThread();
	});
	t.join();
	ASSERT_EQ(out.lines.size(), 2u);
	EXPECT_EQ(out.lines[0].thread_name, expected_fallback);
	EXPECT_EQ(out.lines[0].combined, "INFO[" + expected_fallback + "]: one");
	EXPECT_EQ(out.lines[1].combined, "INFO[Worker]: two");
}

TEST_F(LogFixture, RawStreamReachesLevelZeroUnformatted)
{
	rawstream << "  plain text" << std::endl;
	ASSERT_EQ(out.lines.size(), 1u);
	EXPECT_TRUE(out.lines[0].raw);
	EXPECT_EQ(out.lines[0].level, LL_NONE);
	EXPECT_EQ(out.lines[0].combined, "  plain text");

	// Console form: the text and a newline, no colour even in "always".
	std::ostringstream os;
	StreamLogOutput console(os, true);
	g_logger.addOutput(&console, LL_NONE);
	const uint8_t old = Logger::color_mode;
	Logger::color_mode = 1;
	rawstream << "listed" << std::endl;
	Logger::color_mode = old;
	g_logger.removeOutput(&console);
	EXPECT_EQ(os.str(), "listed\n");
}

TEST(Logger, StringToLevelAcceptsExactNamesOnly)
{
	const std::pair<const char *, LogLevel> cases[] = {
		{"none", LL_NONE}, {"error", LL_ERROR}, {"warning", LL_WARNING},
		{"action", LL_ACTION}, {"info", LL_INFO}, {"verbose", LL_VERBOSE},
		{"trace", LL_TRACE}, {"WARNING", LL_MAX}, {"warn", LL_MAX},
		{"", LL_MAX}, {"info ", LL_MAX},
	};
	for (const auto &c : cases)
		EXPECT_EQ(Logger::stringToLevel(c.first), c.second) << c.first;
}

TEST(Logger, RemoveOutputReportsTheLevelsItLeft)
{
	Logger logger;
	CaptureOutput a, b;
	logger.addOutput(&a, LL_INFO);
	logger.addOutput(&a, LL_INFO);
	EXPECT_EQ(logger.removeOutput(&a), 1 << LL_INFO);
	EXPECT_TRUE(logger.hasOutput(LL_INFO));
	EXPECT_EQ(logger.removeOutput(&a), 1 << LL_INFO);
	EXPECT_FALSE(logger.hasOutput(LL_INFO));
	EXPECT_EQ(logger.removeOutput(&b), 0);

	logger.addOutputMaxLevel(&a, LL_ACTION);
	for (int l = 0; l < (int)LL_MAX; l++)
		EXPECT_EQ(logger.hasOutput((LogLevel)l), l <= (int)LL_ACTION) << l;
	logger.addOutput(&b);
	EXPECT_EQ(logger.removeOutput(&a), 0x0F);
	EXPECT_EQ(logger.removeOutput(&b), 0x7F);
	for (int l = 0; l < (int)LL_MAX; l++)
		EXPECT_FALSE(logger.hasOutput((LogLevel)l)) << l;
}

TEST(StreamLogOutput, ColoursFollowModeTerminalAndLevel)
{
	struct Case
	{
		uint8_t mode;
		bool tty;
		LogLevel level;
		const char *expected;
	};
	const Case cases[] = {
		{1, false, LL_ERROR, "\033[91mline\n\033[0m"},
		{1, false, LL_WARNING, "\033[93mline\n\033[0m"},
		{1, false, LL_INFO, "\033[37mline\n\033[0m"},
		{1, false, LL_VERBOSE, "\033[2mline\n\033[0m"},
		{1, false, LL_TRACE, "\033[2mline\n\033[0m"},
		{1, false, LL_ACTION, "line\n"},
		{1, false, LL_NONE, "line\n"},
		{2, true, LL_ERROR, "\033[91mline\n\033[0m"},
		{2, false, LL_ERROR, "line\n"},
		{0, true, LL_ERROR, "line\n"},
	};
	const uint8_t old = Logger::color_mode;
	for (const Case &c : cases) {
		std::ostringstream os;
		StreamLogOutput output(os, c.tty);
		Logger::color_mode = c.mode;
		output.logRaw(c.level, "line");
		EXPECT_EQ(os.str(), c.expected) << (int)c.mode << c.tty << c.level;
	}
	Logger::color_mode = old;
}

namespace
{
const std::string separator = "\n\n-------------\n  Separator\n-------------\n\n";
}

TEST(FileLogOutput, RotatesOnlyAFileOverTheLimit)
{
	struct Case
	{
		const char *name;
		size_t size;
		int64_t limit;
		bool moved;
	};
	const Case cases[] = {
		{"limit 0 never moves", 5000, 0, false},
		{"negative limit never moves", 5000, -1, false},
		{"exactly the limit stays", 100, 100, false},
		{"one byte over moves", 101, 100, true},
	};
	for (const Case &c : cases) {
		vxtest::TempDir dir;
		const std::string old_text(c.size, 'o');
		dir.write("debug.txt", old_text);
		dir.write("debug.txt.1", "older generation");
		{
			FileLogOutput f;
			f.setFile(dir.file("debug.txt"), c.limit);
			f.logRaw(LL_ERROR, "new line");
		}
		if (c.moved) {
			EXPECT_EQ(dir.read("debug.txt.1"), old_text) << c.name;
			EXPECT_EQ(dir.read("debug.txt"), separator + "new line\n") << c.name;
		} else {
			EXPECT_EQ(dir.read("debug.txt.1"), "older generation") << c.name;
			EXPECT_EQ(dir.read("debug.txt"), old_text + separator + "new line\n") << c.name;
		}
	}
}

TEST(FileLogOutput, MissingFileIsCreatedAndReopenMovesOn)
{
	vxtest::TempDir dir;
	FileLogOutput f;
	f.setFile(dir.file("a.txt"), 10);
	f.logRaw(LL_INFO, "first");
	f.setFile(dir.file("b.txt"), 0);
	f.logRaw(LL_INFO, "second");
	EXPECT_EQ(dir.read("a.txt"), separator + "first\n");
	EXPECT_EQ(dir.read("b.txt"), separator + "second\n");
}

TEST_F(LogFixture, UnopenableLogFileThrowsAndSaysWhy)
{
	vxtest::TempDir dir;
	FileLogOutput f;
	try {
		f.setFile(dir.file("no/such/folder/debug.txt"), 0);
		FAIL() << "setFile did not throw";
	} catch (const FileNotGoodException &e) {
		EXPECT_STREQ(e.what(), "Failed to open log file");
	}
	ASSERT_EQ(out.lines.size(), 1u);
	EXPECT_EQ(out.lines[0].level, LL_ERROR);
	EXPECT_EQ(out.lines[0].payload, "Failed to open \"" + dir.file("no/such/folder/debug.txt") +
			"\": No such file or directory");
	// A failed open leaves the output closed: lines go nowhere.
	f.logRaw(LL_INFO, "dropped");
}
