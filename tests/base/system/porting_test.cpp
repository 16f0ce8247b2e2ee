#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

// Some platform behaviour (paths, fatal errors, signals) belongs to a whole
// process. The parent tests run this binary again with VX_PORTING_CHILD
// naming what to do; the child prints what it found on standard output and
// logs to standard error.

namespace
{

using namespace std::chrono_literals;

std::string self_path()
{
	return std::filesystem::read_symlink("/proc/self/exe").string();
}

vxtest::ProcessResult run_child(const std::string &action, vxtest::ProcessOptions opts,
		const std::string &binary = self_path())
{
	opts.env["VX_PORTING_CHILD"] = action;
	return vxtest::run_process(binary, {"--gtest_filter=PortingChild.Run"}, opts);
}

// "KEY=value" lines of the child's output.
std::string field(const std::string &out, const std::string &key)
{
	const std::string marker = "\n" + key + "=";
	const size_t pos = ("\n" + out).find(marker);
	if (pos == std::string::npos)
		return "<missing " + key + ">";
	const size_t start = pos + marker.size() - 1;
	return out.substr(start, out.find('\n', start) - start);
}

int count(const std::string &text, const std::string &what)
{
	int n = 0;
	for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
		n++;
	return n;
}

void child_paths()
{
	porting::initializePaths();
	std::cout << "SHARE=" << porting::path_share << "\nUSER=" << porting::path_user
			<< "\nCACHE=" << porting::path_cache << "\nLOCALE=" << porting::path_locale
			<< std::endl;
}

// A process-directed signal, as kill(1) sends it.
void run_kill(int sig)
{
	kill(getpid(), sig);
}

bool wait_for_flag(int seconds)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	while (!*porting::signal_handler_killstatus()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(5ms);
	}
	return true;
}

// First SIGINT: flag and one line. Second: nothing visible, the process lives
// on. Third: the default action ends the process.
void child_signals()
{
	porting::signal_handler_init();
	run_kill(SIGINT);
	std::cout << "FLAG=" << (wait_for_flag(10) ? "set" : "unset") << std::endl;
	run_kill(SIGINT);
	std::this_thread::sleep_for(300ms);
	std::cout << "SURVIVED=yes" << std::endl;
	run_kill(SIGINT);
	std::this_thread::sleep_for(10s);
	std::cout << "THIRD=ignored" << std::endl;
}

} // namespace

TEST(PortingChild, Run)
{
	const char *action = getenv("VX_PORTING_CHILD");
	if (!action)
		GTEST_SKIP() << "runs only as a subprocess of the platform tests";
	g_logger.addOutputMaxLevel(&stderr_output, LL_INFO);
	const std::string a = action;
	if (a == "paths")
		child_paths();
	else if (a == "signals")
		child_signals();
	std::cout.flush();
}

TEST(PortingPaths, UserPathTable)
{
	const std::string long_value(PATH_MAX, 'x');
	struct Case
	{
		std::map<std::string, std::string> env;
		std::vector<std::string> unset;
		std::string user;        // expected user path, or empty for a fatal error
		std::string message;     // expected in standard error
		bool deprecated;
	} cases[] = {
		{{{"VOXARA_USER_PATH", "/v"}, {"PELLDORN_USER_PATH", "/p"}}, {}, "/v", "", false},
		{{{"PELLDORN_USER_PATH", "/p"}}, {"VOXARA_USER_PATH"}, "/p", "", true},
		{{{"VOXARA_USER_PATH", ""}, {"PELLDORN_USER_PATH", "/p"}}, {}, "/p", "", true},
		{{{"HOME", "/h"}}, {"VOXARA_USER_PATH", "PELLDORN_USER_PATH"}, "/h/.pelldorn", "", false},
		{{{"VOXARA_USER_PATH", long_value}}, {}, "",
			"A fatal error occurred: Failed to get VOXARA_USER_PATH (too large for buffer)", false},
		{{{"PELLDORN_USER_PATH", long_value}}, {"VOXARA_USER_PATH"}, "",
			"A fatal error occurred: Failed to get PELLDORN_USER_PATH (too large for buffer)", false},
		{{}, {"VOXARA_USER_PATH", "PELLDORN_USER_PATH", "HOME"}, "",
			"A fatal error occurred: Failed to get HOME", false},
		{{{"HOME", ""}}, {"VOXARA_USER_PATH", "PELLDORN_USER_PATH"}, "",
			"A fatal error occurred: Failed to get HOME", false},
	};
	vxtest::TempDir dir;
	for (const Case &c : cases) {
		vxtest::ProcessOptions opts;
		opts.env = c.env;
		opts.unset = c.unset;
		opts.cwd = dir.path();
		const vxtest::ProcessResult r = run_child("paths", opts);
		SCOPED_TRACE(c.user + c.message);
		if (c.user.empty()) {
			EXPECT_FALSE(r.exited && r.exit_status == 0);
			EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
			continue;
		}
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		EXPECT_EQ(field(r.out, "USER"), c.user);
		EXPECT_EQ(field(r.out, "CACHE"), c.user + "/cache");
		EXPECT_EQ(count(r.err, "PELLDORN_USER_PATH is deprecated, use VOXARA_USER_PATH instead."),
				c.deprecated ? 1 : 0);
	}
}

TEST(PortingPaths, ShareFolderFollowsTheExecutable)
{
	vxtest::TempDir dir;
	struct Case { std::string exec_dir, share; } cases[] = {
		{"G/bin", "G/bin/.."},
		{"G/bin/Release", "G/bin/Release/../.."},
		{"G/bin/RelWithDebInfo", "G/bin/RelWithDebInfo/../.."},
		{"G/notbin/Debug", "G/notbin/Debug/.."},
		{"G/bin/Other", "G/bin/Other/.."},
	};
	for (const Case &c : cases) {
		const std::string folder = dir.file(c.exec_dir);
		std::filesystem::create_directories(folder);
		const std::string binary = folder + "/test_core";
		std::error_code ec;
		std::filesystem::create_hard_link(self_path(), binary, ec);
		if (ec)
			std::filesystem::copy_file(self_path(), binary);
		vxtest::ProcessOptions opts;
		opts.env["VOXARA_USER_PATH"] = dir.file("user");
		const vxtest::ProcessResult r = run_child("paths", opts, binary);
		EXPECT_EQ(field(r.out, "SHARE"), dir.file(c.share)) << r.err;
	}
}

TEST(PortingPaths, LocaleCacheTagAndOldTempFolder)
{
	vxtest::TempDir dir;
	const std::string user = dir.file("user");
	dir.write("user/cache/tmp/old/file", "x");
	dir.write("work/locale/de/x.mo", "");

	vxtest::ProcessOptions opts;
	opts.env["VOXARA_USER_PATH"] = user;
	opts.cwd = dir.file("work");
	vxtest::ProcessResult r = run_child("paths", opts);
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;

	EXPECT_FALSE(fs::PathExists(user + "/cache/tmp"));
	EXPECT_EQ(dir.read("user/cache/CACHEDIR.TAG"),
			"Signature: 8a477f597d28d172789f06886806bc55\n"
			"# This file is a cache directory tag automatically created by Ostravelund.\n"
			"# For information about cache directory tags, see: "
			"https://bford.info/cachedir/\n");
	// The share folder (the build folder) has no locale; the working one has.
	EXPECT_EQ(field(r.out, "LOCALE"), "locale");
	EXPECT_NE(r.err.find("Using static locale directory: locale"), std::string::npos);
	EXPECT_NE(r.err.find("Detected user path: " + user), std::string::npos);

	// An existing tag stays as it is; without any locale folder: one info
	// line, no warning (no catalogue ships with the program).
	dir.write("user/cache/CACHEDIR.TAG", "mine");
	opts.cwd = dir.path();
	r = run_child("paths", opts);
	EXPECT_EQ(dir.read("user/cache/CACHEDIR.TAG"), "mine");
	EXPECT_EQ(field(r.out, "LOCALE"), field(r.out, "SHARE") + "/locale");
	const std::string told = "No locale directory (" + field(r.out, "SHARE") +
			"/locale): no translations ship, the engine's texts stay English\n";
	const size_t at = r.err.find(told);
	ASSERT_NE(at, std::string::npos) << r.err;
	const size_t line = r.err.rfind('\n', at) + 1;
	EXPECT_NE(r.err.substr(line, at - line).find("INFO["), std::string::npos) << r.err;
	EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
}

TEST(PortingPaths, TarExcludeCachesLeavesTheCacheOut)
{
	vxtest::TempDir dir;
	vxtest::ProcessOptions opts;
	opts.env["VOXARA_USER_PATH"] = dir.file("user");
	ASSERT_EQ(run_child("paths", opts).exit_status, 0);
	dir.write("user/cache/media/big.png", "cached");
	dir.write("user/worlds/w/world.zm", "kept");

	const vxtest::ProcessResult r = vxtest::run_process("/bin/tar",
			{"--exclude-caches", "-cvf", dir.file("out.tar"), "-C", dir.path(), "user"});
	ASSERT_EQ(r.exit_status, 0) << r.err;
	EXPECT_NE(r.out.find("user/worlds/w/world.zm"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("big.png"), std::string::npos) << r.out;
}

TEST(PortingSignals, FirstStopSignalSetsFlagOnceThenDefaultActionReturns)
{
	const vxtest::ProcessResult r = run_child("signals", {});
	EXPECT_EQ(field(r.out, "FLAG"), "set") << r.err;
	EXPECT_EQ(field(r.out, "SURVIVED"), "yes") << r.err;
	EXPECT_EQ(r.out.find("THIRD="), std::string::npos);
	EXPECT_EQ(r.signal, SIGINT);
	EXPECT_EQ(count(r.err, "INFO: event_handler(): Ctrl+C, Close Event, Logoff Event or "
			"Shutdown Event, shutting down."), 1) << r.err;
}

TEST(PortingSystem, SysinfoAgreesWithUname)
{
	const auto uname = [](const char *opt) {
		std::string out = vxtest::run_process("/bin/uname", {opt}).out;
		while (!out.empty() && out.back() == '\n')
			out.pop_back();
		return out;
	};
	EXPECT_EQ(porting::get_sysinfo(), uname("-s") + "/" + uname("-r") + " " + uname("-m"));
	EXPECT_EQ(&porting::get_sysinfo(), &porting::get_sysinfo());
}

TEST(PortingSystem, SmallServices)
{
	char buf[PATH_MAX];
	ASSERT_TRUE(porting::getCurrentExecPath(buf, sizeof(buf)));
	const std::string exe = buf;
	EXPECT_EQ(exe, self_path());
	// No room for the terminator.
	EXPECT_FALSE(porting::getCurrentExecPath(buf, exe.size()));
	EXPECT_TRUE(porting::getCurrentExecPath(buf, exe.size() + 1));

	EXPECT_GT(porting::getMemorySizeMB(), 0u);

	EXPECT_EQ(porting::ConvertError(ENOENT), "No such file or directory");
	EXPECT_EQ(porting::ConvertError(98765), "98765");

	char small[5];
	EXPECT_EQ(porting::zm_snprintf(small, sizeof(small), "%d-%s", 12, "abc"), 6);
	EXPECT_STREQ(small, "12-a");

	porting::path_share = "/s";
	EXPECT_EQ(porting::getDataPath("fonts"), "/s/fonts");

	const u64 ms = porting::getTimeMs(), us = porting::getTimeUs();
	EXPECT_LE(ms * 1000, us);
	EXPECT_STREQ(TimePrecision_units[TIME_PREC_US], "us");
}

TEST(PortingSystem, SecureRandomFillsLargeBuffers)
{
	std::vector<u8> a(1 << 20, 0), b(1 << 20, 0);
	ASSERT_TRUE(porting::secure_rand_fill_buf(a.data(), a.size()));
	ASSERT_TRUE(porting::secure_rand_fill_buf(b.data(), b.size()));
	EXPECT_NE(a, b);
	// The last bytes were written too.
	size_t zeros = 0;
	for (size_t i = a.size() - 4096; i < a.size(); i++)
		zeros += a[i] == 0;
	EXPECT_LT(zeros, 100u);
	EXPECT_TRUE(porting::secure_rand_fill_buf(nullptr, 0));
}

TEST(PortingOpen, UrlGoesToTheOpenerAsItsOnlyArgument)
{
	vxtest::TempDir dir;
	// A stand-in opener that records its arguments, one per line.
	dir.write("bin/xdg-open",
			"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + dir.file("calls") +
			"\"; done\necho --- >> \"" + dir.file("calls") + "\"\n");
	std::filesystem::permissions(dir.file("bin/xdg-open"), std::filesystem::perms::owner_all);
	std::optional<vxtest::ScopedEnv> path(std::in_place, "PATH");
	path->set(dir.file("bin") + ":" + path->saved().value_or(""));

	vxtest::LogCapture errors(LL_ERROR);
	const std::string tricky = "https://example.com/a b;$(touch " + dir.file("pwned") + ")'\"`";
	EXPECT_TRUE(porting::open_url(tricky));
	EXPECT_TRUE(porting::open_url("http://"));
	EXPECT_FALSE(porting::open_url("HTTP://example.com"));
	EXPECT_FALSE(porting::open_url("ftp://example.com"));
	EXPECT_FALSE(porting::open_url("example.com"));
	EXPECT_FALSE(porting::open_url("https://a\r.b"));
	EXPECT_FALSE(porting::open_url("https://a\n.b"));
	EXPECT_FALSE(porting::open_directory(dir.file("nonexistent")));
	EXPECT_TRUE(porting::open_directory(dir.path() + "/bin/.."));
	path.reset();

	EXPECT_EQ(dir.read("calls"), tricky + "\n---\nhttp://\n---\n" +
			fs::AbsolutePath(dir.path()) + "\n---\n");
	EXPECT_FALSE(fs::PathExists(dir.file("pwned")));
	const std::vector<std::string> expected = {
		"Unable to open browser as URL is missing schema: HTTP://example.com",
		"Unable to open browser as URL is missing schema: ftp://example.com",
		"Unable to open browser as URL is missing schema: example.com",
		"Unable to open URI as it is invalid, contains new line: https://a\r.b",
		"Unable to open URI as it is invalid, contains new line: https://a",
		"Unable to open directory as it does not exist: " + dir.file("nonexistent"),
	};
	std::vector<std::string> lines = errors.lines();
	// "\n" splits the second new-line case into two log lines.
	lines.erase(std::remove(lines.begin(), lines.end(), ".b"), lines.end());
	EXPECT_EQ(lines, expected);
}

TEST(PortingOpen, FailingOpenerReportsFalse)
{
	vxtest::TempDir dir;
	dir.write("bin/xdg-open", "#!/bin/sh\nexit 3\n");
	std::filesystem::permissions(dir.file("bin/xdg-open"), std::filesystem::perms::owner_all);
	const vxtest::ScopedEnv path("PATH", dir.file("bin"));
	EXPECT_FALSE(porting::open_url("https://example.com"));
	path.set("/nonexistent");
	EXPECT_FALSE(porting::open_url("https://example.com"));
}
