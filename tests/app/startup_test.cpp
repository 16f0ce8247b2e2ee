// The program entry: the command line as the running executable answers
// it, the parser and the console log options in-process, and the password
// kept out of the process's visible arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "app/startup.h"
#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "net/transport/address.h"
#include "net/transport/socket.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace
{

// Patterns are POSIX extended regular expressions.
const std::string wall_stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: ";

// "2024-01-31 23:59:59: ": digits where the shape has '0'.
bool starts_with_wall_stamp(std::string_view line)
{
	const std::string_view shape = "0000-00-00 00:00:00: ";
	if (line.size() < shape.size())
		return false;
	for (size_t i = 0; i < shape.size(); i++) {
		if (shape[i] == '0' ? !isdigit((unsigned char)line[i]) : line[i] != shape[i])
			return false;
	}
	return true;
}

std::string help_text()
{
	static const std::string text =
			vxtest::read_file(vxtest::test_data_dir() + "/startup/help.txt");
	return text;
}

// A child with a known environment: no colour variables, no time stamps
// unless a case asks for them, and a private user folder.
vxtest::ProcessResult run(const std::vector<std::string> &args,
		const std::map<std::string, std::string> &env = {},
		const std::vector<std::string> &unset = {},
		std::optional<std::string> arg0 = std::nullopt)
{
	static vxtest::TempDir home;
	vxtest::ProcessOptions opts;
	opts.unset = {"CLICOLOR", "NO_COLOR", "CLICOLOR_FORCE", "LOG_TIMESTAMP", "LANGUAGE"};
	opts.env = {{"LOG_TIMESTAMP", "none"}, {"VOXARA_USER_PATH", home.path()},
			{"HOME", home.path()}};
	// The client role fails at once for want of a window, with an error
	// line, instead of opening its menu.
	opts.unset.push_back("DISPLAY");
	opts.env["SDL_VIDEODRIVER"] = "no-such-driver";
	for (const auto &kv : env)
		opts.env[kv.first] = kv.second;
	for (const auto &u : unset) {
		opts.env.erase(u);
		opts.unset.push_back(u);
	}
	opts.arg0 = arg0;
	opts.timeout_s = 30;
	return vxtest::run_voxara(args, opts);
}

// Lines logged before the log options apply carry the wall-clock stamp;
// it becomes "<time>: " so that tables can spell whole lines.
std::string mask_stamps(const std::string &text)
{
	std::string result;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		end = end == std::string::npos ? text.size() : end + 1;
		std::string_view line(text.data() + start, end - start);
		if (starts_with_wall_stamp(line)) {
			result += "<time>: ";
			line.remove_prefix(21);
		}
		result += line;
		start = end;
	}
	return result;
}

// The last line, without the colour reset that follows a coloured line.
// An argument vector with its own storage, ended by a null pointer.
struct Argv
{
	explicit Argv(std::vector<std::string> args) : storage(std::move(args))
	{
		for (std::string &a : storage)
			pointers.push_back(a.data());
		pointers.push_back(nullptr);
	}
	Argv(const Argv &) = delete; // the pointers point into storage
	int argc() const { return (int)storage.size(); }
	char **argv() { return pointers.data(); }

	std::vector<std::string> storage;
	std::vector<char *> pointers;
};

// The program name and then the arguments.
Argv program_args(const std::vector<std::string> &args)
{
	std::vector<std::string> all = {"voxara"};
	all.insert(all.end(), args.begin(), args.end());
	return Argv(all);
}

std::string last_line(const std::string &text)
{
	std::string t = text;
	for (size_t p; (p = t.find("\033[0m")) != std::string::npos;)
		t.erase(p, 4);
	if (!t.empty() && t.back() == '\n')
		t.pop_back();
	const size_t p = t.rfind('\n');
	return p == std::string::npos ? t : t.substr(p + 1);
}

} // namespace

TEST(CommandLine, HelpAndParseErrorsAsTheExecutableAnswersThem)
{
	// Linux refuses single arguments over 128 KiB at exec; in-process tests
	// take larger ones.
	const std::string huge(120 << 10, 'a');
	struct Case
	{
		const char *name;
		std::vector<std::string> args;
		int status;
		bool help;
		std::string err;
	};
	const Case cases[] = {
		{"help", {"--help"}, 0, true, ""},
		{"help after a bogus option", {"--help", "--bogus"}, 1, true,
				"<time>: ERROR[Main]: Unknown command-line parameter \"--bogus\"\n"},
		{"second bare argument", {"world_a", "world_b"}, 0, true, ""},
		{"missing value", {"--world"}, 1, true,
				"<time>: ERROR[Main]: Invalid command-line parameter \"world\": missing value\n"},
		{"name=value is no option", {"--world=x"}, 1, true,
				"<time>: ERROR[Main]: Unknown command-line parameter \"--world=x\"\n"},
		{"double dash alone", {"--"}, 1, true,
				"<time>: ERROR[Main]: Unknown command-line parameter \"--\"\n"},
		{"single dash option", {"-v"}, 1, true,
				"<time>: ERROR[Main]: Invalid command-line parameter \"-v\": --<option> expected.\n"},
		{"lone dash", {"-"}, 1, true,
				"<time>: ERROR[Main]: Invalid command-line parameter \"-\": --<option> expected.\n"},
		{"help wins over version", {"--version", "--help"}, 0, true, ""},
		{"option names are case-sensitive", {"--Help"}, 1, true,
				"<time>: ERROR[Main]: Unknown command-line parameter \"--Help\"\n"},
		{"refused value, parse goes on", {"--name", "\"\"\"x", "--help"}, 0, true,
				"<time>: ERROR[Main]: Invalid character sequence '\"\"\"' found in setting value!\n"},
		{"huge bare arguments", {huge, huge}, 0, true, ""},
		{"invalid colour", {"--color", "Always"}, 1, false,
				"<time>: ERROR[Main]: Invalid color mode: Always\n"},
		{"invalid time stamp", {"--log-timestamp", "bogus"}, 1, false,
				"<time>: ERROR[Main]: Invalid timestamp mode: bogus\n"},
		{"colour is checked before the time stamp",
				{"--log-timestamp", "bogus", "--color", "x"}, 1, false,
				"<time>: ERROR[Main]: Invalid color mode: x\n"},
	};
	for (const Case &c : cases) {
		const vxtest::ProcessResult r = run(c.args);
		ASSERT_TRUE(r.exited) << c.name << " signal " << r.signal;
		EXPECT_EQ(r.exit_status, c.status) << c.name;
		EXPECT_EQ(r.out, c.help ? help_text() : "") << c.name;
		EXPECT_EQ(mask_stamps(r.err), c.err) << c.name;
	}
}

TEST(CommandLine, HugeUnknownOptionIsNamedAndRefused)
{
	const std::string huge = "--" + std::string(120 << 10, 'b');
	const vxtest::ProcessResult r = run({huge});
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(r.exit_status, 1);
	EXPECT_EQ(r.out, help_text());
	// The error line reaches the log in 256-byte pieces.
	EXPECT_EQ(mask_stamps(r.err).rfind("<time>: ERROR[Main]: Unknown command-line parameter \"--bbbb", 0), 0u);
	size_t bytes = 0;
	for (char ch : r.err)
		bytes += ch == 'b';
	EXPECT_EQ(bytes, huge.size() - 2);
}

TEST(CommandLine, ColourAndTimeStampFollowEnvironmentThenArguments)
{
	// The last line of a run that gets past the log options shows the
	// modes in force.
	const std::string red = "\033\\[91m";
	struct Case
	{
		const char *name;
		std::map<std::string, std::string> env;
		std::vector<std::string> unset;
		std::vector<std::string> args;
		std::string line_regex;
	};
	const Case cases[] = {
		{"defaults: auto colour is off on a pipe, wall time", {}, {"LOG_TIMESTAMP"}, {},
				wall_stamp + "ERROR\\[Main\\]: .*"},
		{"CLICOLOR 0 then an empty CLICOLOR_FORCE: always",
				{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", ""}}, {}, {},
				red + "ERROR\\[Main\\]: .*"},
		{"NO_COLOR loses against --color always", {{"NO_COLOR", "1"}}, {},
				{"--color", "always"}, red + "ERROR\\[Main\\]: .*"},
		{"CLICOLOR_FORCE 0 forces nothing", {{"CLICOLOR_FORCE", "0"}}, {}, {},
				"ERROR\\[Main\\]: .*"},
		{"--color never beats CLICOLOR_FORCE", {{"CLICOLOR_FORCE", "1"}}, {},
				{"--color", "never"}, "ERROR\\[Main\\]: .*"},
		{"empty LOG_TIMESTAMP keeps wall time", {{"LOG_TIMESTAMP", ""}}, {}, {},
				wall_stamp + "ERROR\\[Main\\]: .*"},
		{"relative time", {{"LOG_TIMESTAMP", "relative"}}, {}, {},
				"\\[ +[0-9]+\\.[0-9]{2}\\]: ERROR\\[Main\\]: .*"},
		{"argument beats LOG_TIMESTAMP", {{"LOG_TIMESTAMP", "none"}}, {},
				{"--log-timestamp", "wall"}, wall_stamp + "ERROR\\[Main\\]: .*"},
	};
	for (const Case &c : cases) {
		const vxtest::ProcessResult r = run(c.args, c.env, c.unset);
		ASSERT_TRUE(r.exited) << c.name;
		EXPECT_EQ(r.exit_status, 1) << c.name;
		const std::string line = last_line(r.err);
		EXPECT_THAT(line, ::testing::MatchesRegex(c.line_regex)) << c.name << ": " << r.err;
		// A coloured line is followed by the reset.
		EXPECT_EQ(r.err.find("\033[0m") != std::string::npos, c.line_regex.rfind(red, 0) == 0)
				<< c.name;
	}
}

TEST(CommandLine, ListRequestsComeAfterThePathsInTheirOrder)
{
	// The game list answers from the share folder of this build (our own
	// game) and the world list from a user folder of the case's own.
	vxtest::TempDir dir;
	dir.write("a_file", "");
	dir.write("user/worlds/mine/world.zm", "world_name = My World\ngameid = stonefield\n");
	fs::CreateAllDirs(dir.file("empty_user"));
	struct Case
	{
		const char *name;
		std::vector<std::string> args;
		std::map<std::string, std::string> env;
		int status;
		std::vector<std::string> present, absent;
		std::string out;
	};
	const std::string user = dir.file("user");
	const Case cases[] = {
		{"game list first", {"--gameid", "list", "--worldlist", "name"}, {}, 0, {"stonefield\n"},
				{"ERROR", "Available"}, ""},
		// Then the client opens its window; with no display there is none.
		{"any other game id goes on to the world choice", {"--gameid", "foo"},
				{{"DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}}, 1,
				{"ERROR[Main]: Game \"foo\" not found\n",
						"ERROR[Main]: Could not initialize any supported video driver!\n"},
				{}, ""},
		{"world list by name", {"--worldlist", "name"}, {{"VOXARA_USER_PATH", user}}, 0, {},
				{"ERROR"}, "Available worlds:\n\tMy World\n"},
		{"world list by path and name", {"--worldlist", "both"},
				{{"VOXARA_USER_PATH", user}}, 0, {}, {"ERROR"},
				"Available worlds:\n\tMy World\t\t" + user + "/worlds/mine\n"},
		{"no worlds", {"--worldlist", "path"}, {{"VOXARA_USER_PATH", dir.file("empty_user")}},
				0, {}, {"ERROR"}, "Available worlds:\n"},
		{"world list values are case-sensitive", {"--worldlist", "Name"}, {}, 1,
				{"ERROR[Main]: Invalid --worldlist value: Name\n"}, {"Available"}, ""},
		{"user folder that cannot be made", {"--gameid", "list"},
				{{"VOXARA_USER_PATH", dir.file("a_file/user")}}, 1,
				{"ERROR[Main]: Cannot create user data directory\n"}, {}, ""},
	};
	for (const Case &c : cases) {
		const vxtest::ProcessResult r = run(c.args, c.env);
		ASSERT_TRUE(r.exited) << c.name;
		EXPECT_EQ(r.exit_status, c.status) << c.name;
		EXPECT_EQ(r.out, c.out) << c.name;
		for (const std::string &text : c.present)
			EXPECT_NE(r.err.find(text), std::string::npos) << c.name << ": " << r.err;
		for (const std::string &text : c.absent)
			EXPECT_EQ(r.err.find(text), std::string::npos) << c.name << ": " << r.err;
	}
}

// Without a display the client neither opens a window nobody sees nor runs
// until it is killed: it says why on stderr and ends with status 1, for
// the menu and for a direct start alike. The children run with the display
// variables taken out of their own environment; this process keeps its.
TEST(CommandLine, ClientWithoutADisplaySaysSoAndEnds)
{
	vxtest::TempDir dir;
	dir.write("worlds/w/world.zm", "gameid = stonefield\n");
	const std::string reason = "No display to open the game window on: neither DISPLAY nor WAYLAND_DISPLAY "
				   "is set.";
	struct Case
	{
		const char *name;
		std::vector<std::string> args;
		std::map<std::string, std::string> env;
		std::vector<std::string> unset;
	};
	const Case cases[] = {
		{"main menu", {}, {}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
		{"direct start of a world", {"--go", "--world", dir.file("worlds/w")}, {},
				{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
		{"empty variables name no display", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {"SDL_VIDEODRIVER"}},
	};
	for (const Case &c : cases) {
		const vxtest::ProcessResult r = run(c.args, c.env, c.unset);
		ASSERT_TRUE(r.exited) << c.name << ": still running after 30 s\n" << r.err;
		EXPECT_EQ(r.exit_status, 1) << c.name;
		EXPECT_NE(r.err.find(reason), std::string::npos) << c.name << ": " << r.err;
		EXPECT_NE(r.err.find("--server"), std::string::npos) << c.name << ": " << r.err;
		// No window was tried.
		EXPECT_EQ(r.err.find("video driver"), std::string::npos) << c.name << ": " << r.err;
	}
}

// A display variable naming a display nobody serves: SDL falls back to its
// off-screen video, a window nobody sees. The client says so and ends with
// status 1, unless the player chose that video in SDL_VIDEODRIVER; then the
// window opens unseen and the start goes on to its next check (here: the
// missing world of a direct start).
TEST(CommandLine, ClientOnAStaleDisplaySaysSoAndEnds)
{
	vxtest::TempDir dir;
	// A display number no X server of this machine serves.
	int number = 87;
	while (fs::PathExists("/tmp/.X11-unix/X" + std::to_string(number)) ||
			fs::PathExists("/tmp/.X" + std::to_string(number) + "-lock"))
		++number;
	const std::string display = ":" + std::to_string(number);
	const std::string missing_world = "World does not exist and no game selected to create one.";
	const std::string reason = "No display to open the game window on: DISPLAY=\"" + display +
				   "\" names no display that answers, and SDL fell back to its \"offscreen\" video";
	struct Case
	{
		const char *name;
		std::map<std::string, std::string> env;
		std::string present, absent;
	};
	const Case cases[] = {
		{"stale display", {}, reason, missing_world},
		{"off-screen chosen by the player", {{"SDL_VIDEODRIVER", "x11,offscreen"}}, missing_world,
				"No display to open"},
	};
	for (const Case &c : cases) {
		std::map<std::string, std::string> env = {{"DISPLAY", display}, {"LIBGL_ALWAYS_SOFTWARE", "1"},
			{"ALSOFT_DRIVERS", "null"}};
		env.insert(c.env.begin(), c.env.end());
		// Without these SDL would find a Wayland session of the machine.
		std::vector<std::string> unset = {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
		if (!c.env.count("SDL_VIDEODRIVER"))
			unset.push_back("SDL_VIDEODRIVER");
		const vxtest::ProcessResult r = run({"--info", "--go", "--world", dir.file("worlds/none")}, env, unset);
		ASSERT_TRUE(r.exited) << c.name << ": still running after 30 s\n" << r.err;
		EXPECT_EQ(r.exit_status, 1) << c.name;
		EXPECT_NE(r.err.find("INFO[Main]: ClientLauncher: the window is on SDL's offscreen video"),
				std::string::npos)
				<< c.name << ": " << r.err;
		EXPECT_NE(r.err.find(c.present), std::string::npos) << c.name << ": " << r.err;
		EXPECT_EQ(r.err.find(c.absent), std::string::npos) << c.name << ": " << r.err;
	}
}

TEST(CommandLine, DedicatedServerOnAFreshUserFolderPicksOurGame)
{
	vxtest::TempDir user;
	// The port is taken, so the server stops right after choosing the game
	// (a running one is the dedicated server loop's test).
	sockets_init();
	UDPSocket taken;
	taken.Bind(Address(0u, 0));
	const std::string port = std::to_string(taken.GetLocalAddress().getPort());
	const vxtest::ProcessResult r = run({"--server", "--info", "--port", port},
			{{"VOXARA_USER_PATH", user.path()}});
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(r.exit_status, 1);
	EXPECT_NE(r.err.find("INFO[Main]: Automatically selecting gameid [stonefield]\n"),
			std::string::npos) << r.err;
	EXPECT_NE(r.err.find("ERROR[Main]: SocketException: Failed to bind socket"),
			std::string::npos) << r.err;
}

TEST(CommandLine, DeprecatedExecutableNameIsWarnedAbout)
{
	const char *warning = "WARNING[Main]: The executable %s is a deprecated alias, "
			"please use voxara instead.";
	struct Case
	{
		std::string arg0;
		const char *lowered; // null: no warning
	};
	const Case cases[] = {
		{"/opt/games/PELLDORN.EXE", "pelldorn.exe"},
		{"C:\\Games\\PellDorn", "pelldorn"},
		{"pelldornserver", "pelldornserver"},
		{"/usr/bin/pelldor", nullptr},
		{"/usr/bin/voxara", nullptr},
		{"pelldorn/voxara", nullptr},
	};
	for (const Case &c : cases) {
		const vxtest::ProcessResult r = run({}, {}, {}, c.arg0);
		ASSERT_TRUE(r.exited) << c.arg0;
		char expected[256];
		snprintf(expected, sizeof(expected), warning, c.lowered ? c.lowered : "");
		EXPECT_EQ(r.err.find(expected) != std::string::npos, c.lowered != nullptr)
				<< c.arg0 << "\n" << r.err;
		if (!c.lowered) {
			EXPECT_EQ(r.err.find("deprecated alias"), std::string::npos) << c.arg0;
		}
	}
}

TEST(CommandLine, QuietHidesTheDeprecationWarning)
{
	const vxtest::ProcessResult r = run({"--quiet", "--info"}, {}, {}, "PELLDORN");
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(r.err.find("deprecated alias"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("ERROR[Main]: "), std::string::npos) << r.err;
}

TEST(CommandLine, PasswordArgumentWarnsOnce)
{
	const vxtest::ProcessResult r = run({"--password", "hunter2", "--password", "x", "--help"});
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(r.exit_status, 0);
	EXPECT_EQ(mask_stamps(r.err), "<time>: WARNING[Main]: A password given with --password is visible to other "
			"users of this machine while the program starts; use --password-file instead.\n");
	EXPECT_EQ(r.err.find("hunter2"), std::string::npos);
}

TEST(CommandLine, PasswordValuesAreBlankedInArgv)
{
	struct Case
	{
		std::vector<std::string> args;
		std::vector<std::string> after;
		bool found;
	};
	const Case cases[] = {
		{{"voxara", "--password", "hunter2"}, {"voxara", "--password", "xxxxxxx"}, true},
		{{"voxara", "--go", "--password", "a", "--password", "bb"},
				{"voxara", "--go", "--password", "x", "--password", "xx"}, true},
		{{"voxara", "--bogus", "--password", "s3"}, {"voxara", "--bogus", "--password", "xx"}, true},
		{{"voxara", "--password"}, {"voxara", "--password"}, false},
		{{"voxara", "--password-file", "f"}, {"voxara", "--password-file", "f"}, false},
		{{"voxara", "--name", "p", "secret"}, {"voxara", "--name", "p", "secret"}, false},
		{{"voxara", "--password", ""}, {"voxara", "--password", ""}, true},
	};
	for (const Case &c : cases) {
		Argv args(c.args);
		EXPECT_EQ(hide_password_arguments(args.argc(), args.argv()), c.found);
		std::vector<std::string> after;
		for (int i = 0; i < args.argc(); i++)
			after.emplace_back(args.argv()[i]);
		EXPECT_EQ(after, c.after);
	}
}

TEST(CommandLine, ParserFillsTheCommandLineSettings)
{
	fill_allowed_options();
	ASSERT_EQ(allowed_options.size(), 32u);
	typedef std::map<std::string, std::string> Values;
	struct Case
	{
		std::vector<std::string> args;
		bool ok;
		Values values;
		std::vector<std::string> errors;
	};
	const Case cases[] = {
		{{}, true, {}, {}},
		{{"--help"}, true, {{"help", "true"}}, {}},
		{{"--world", "--go"}, true, {{"world", "--go"}}, {}},
		{{"--world", "-x"}, true, {{"world", "-x"}}, {}},
		{{"--port", "1", "--port", "2"}, true, {{"port", "2"}}, {}},
		{{"mine"}, true, {{"nonopt0", "mine"}}, {}},
		{{"a", "", "--go", "b"}, true,
				{{"nonopt0", "a"}, {"nonopt1", ""}, {"go", "true"}, {"nonopt2", "b"}}, {}},
		{{"--name", "ok", "--name", "\"\"\"bad"}, true, {{"name", "ok"}},
				{"Invalid character sequence '\"\"\"' found in setting value!"}},
		{{"--name", "a\"\"\"b"}, true, {{"name", "a\"\"\"b"}}, {}},
		{{"--world"}, false, {}, {"Invalid command-line parameter \"world\": missing value"}},
		{{"--go", "--world=x", "--help"}, false, {{"go", "true"}},
				{"Unknown command-line parameter \"--world=x\""}},
		{{"x", "-", "--help"}, false, {{"nonopt0", "x"}},
				{"Invalid command-line parameter \"-\": --<option> expected."}},
		{{"--name", std::string(1 << 20, 'n')}, true, {{"name", std::string(1 << 20, 'n')}}, {}},
	};
	for (const Case &c : cases) {
		Argv args = program_args(c.args);
		Settings cmd_args;
		vxtest::LogCapture errors(LL_ERROR);
		EXPECT_EQ(cmd_args.parseCommandLine(args.argc(), args.argv(), allowed_options), c.ok);
		Values values;
		for (const std::string &name : cmd_args.getNames())
			values[name] = cmd_args.get(name);
		EXPECT_EQ(values, c.values) << (c.args.empty() ? "" : c.args[0]);
		EXPECT_EQ(errors.lines(), c.errors);
	}
	Settings none;
	char prog[] = "voxara";
	char *only_program[] = {prog, nullptr};
	EXPECT_TRUE(none.parseCommandLine(1, only_program, allowed_options));
	EXPECT_TRUE(none.parseCommandLine(0, only_program, allowed_options));
	EXPECT_TRUE(none.getNames().empty());
}

TEST(CommandLine, ConsoleLogOptionsRouteTheConsoleOutput)
{
	fill_allowed_options();
	struct Case
	{
		std::vector<std::string> args;
		bool ok;
		LogLevelMask levels;
		uint8_t color, timestamp;
	};
	const Case cases[] = {
		{{}, true, 0x0F, 2, 1},
		{{"--quiet"}, true, 0x03, 2, 1},
		{{"--quiet", "--info"}, true, 0x13, 2, 1},
		{{"--info"}, true, 0x1F, 2, 1},
		{{"--verbose"}, true, 0x3F, 2, 1},
		{{"--trace"}, true, 0x7F, 2, 1},
		{{"--quiet", "--trace"}, true, 0x73, 2, 1},
		{{"--color", "never", "--log-timestamp", "relative"}, true, 0x0F, 0, 2},
		{{"--color", "always", "--log-timestamp", "none"}, true, 0x0F, 1, 0},
		{{"--color", "auto", "--log-timestamp", "wall"}, true, 0x0F, 2, 1},
		{{"--color", ""}, true, 0x0F, 2, 1},
		{{"--color", "Always", "--info"}, false, 0x0F, 2, 1},
		{{"--color", "always", "--log-timestamp", "x", "--info"}, false, 0x0F, 1, 1},
	};
	for (const Case &c : cases) {
		Argv args = program_args(c.args);
		Settings cmd_args;
		ASSERT_TRUE(cmd_args.parseCommandLine(args.argc(), args.argv(), allowed_options));

		Logger::color_mode = 2;
		Logger::timestamp_mode = 1;
		g_logger.addOutputMaxLevel(&stderr_output, LL_ACTION);
		testing::internal::CaptureStderr();
		const bool ok = apply_console_log_options(cmd_args);
		const std::string err = testing::internal::GetCapturedStderr();
		const LogLevelMask levels = g_logger.removeOutput(&stderr_output);
		EXPECT_EQ(ok, c.ok) << args.argc();
		EXPECT_EQ(levels, c.levels) << args.argc();
		EXPECT_EQ(Logger::color_mode, c.color) << args.argc();
		EXPECT_EQ(Logger::timestamp_mode, c.timestamp) << args.argc();
		const bool trace = std::find(c.args.begin(), c.args.end(), "--trace") != c.args.end();
		EXPECT_EQ(err.find("]: Enabling trace level debug output") != std::string::npos, trace)
				<< err;
	}
}

TEST(CommandLine, EnvironmentVariablesFillTheCommandLineSettings)
{
	struct Case
	{
		std::map<std::string, const char *> env; // null: unset
		std::string color, timestamp;            // "-": absent
	};
	const Case cases[] = {
		{{}, "-", "-"},
		{{{"CLICOLOR", "0"}}, "never", "-"},
		{{{"CLICOLOR", "1"}}, "-", "-"},
		{{{"NO_COLOR", ""}}, "-", "-"},
		{{{"NO_COLOR", "1"}}, "never", "-"},
		{{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", ""}}, "always", "-"},
		{{{"NO_COLOR", "yes"}, {"CLICOLOR_FORCE", "0"}}, "never", "-"},
		{{{"LOG_TIMESTAMP", ""}}, "-", ""},
		{{{"LOG_TIMESTAMP", "relative"}}, "-", "relative"},
	};
	const vxtest::ScopedEnv names[] = {{"CLICOLOR", nullptr}, {"NO_COLOR", nullptr},
			{"CLICOLOR_FORCE", nullptr}, {"LOG_TIMESTAMP", nullptr}};
	for (const Case &c : cases) {
		for (const vxtest::ScopedEnv &n : names) {
			auto it = c.env.find(n.name());
			n.set(it == c.env.end() ? nullptr : it->second);
		}
		Settings cmd_args;
		read_environment_options(cmd_args);
		std::string color = "-", timestamp = "-";
		cmd_args.getNoEx("color", color);
		cmd_args.getNoEx("log-timestamp", timestamp);
		EXPECT_EQ(color, c.color);
		EXPECT_EQ(timestamp, c.timestamp);
	}
}
