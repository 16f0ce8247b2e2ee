// The client role of the real program under the virtual display: the main
// menu window opens, and a termination signal or the window's close ends
// the program with the launcher's stop order in debug.txt and status 0; a
// direct start reaches the game; failed direct starts end with status 1,
// their message on standard error and in the log, and no bad name in
// pelldorn.conf; the menu clouds look the same for two starts on one day.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "base/system/filesys.h"
#include "client/game/clientlauncher.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

// Last: its macros (None, Status, True, ...) would rename our names.
#include <X11/Xlib.h>

namespace
{

using vxtest::BackgroundProcess;
using vxtest::ProcessOptions;
using vxtest::ProcessResult;

// The launcher's stop, step by step, as the log shows it.
const std::vector<std::string> k_stop_order = {"setting callbacks", "input", "menu clouds", "fonts",
	"game callback", "rendering engine", "event receiver", "sound"};

class ClientProgram : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		user.write("pelldorn.conf", "debug_log_level = info\nscreen_w = 640\nscreen_h = 480\n");
	}

	ProcessOptions options() const
	{
		ProcessOptions opts;
		opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()}, {"LANGUAGE", ""},
			{"LC_ALL", "C.UTF-8"}, {"ALSOFT_DRIVERS", "null"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}};
		opts.timeout_s = 120;
		return opts;
	}
	ProcessResult run(const std::vector<std::string> &args) const
	{
		return vxtest::run_voxara(args, options());
	}
	std::string log() const
	{
		return fs::PathExists(user.file("debug.txt")) ? user.read("debug.txt") : "";
	}
	// A join of 127.0.0.1, where no server listens, stopped once the game
	// tries to connect: waiting out the connection's time-out would only
	// add its ten seconds.
	ProcessResult joinNowhere(const std::vector<std::string> &args, const ProcessOptions &opts) const
	{
		BackgroundProcess program(vxtest::voxara_path(), args, opts);
		vxtest::wait_until(
				[&] {
					return logHas("Connecting to server at") ||
							logHas("ClientLauncher: the game ended");
				},
				std::chrono::milliseconds(60000));
		kill(program.pid(), SIGTERM);
		return program.wait(60);
	}
	std::string config() const { return user.read("pelldorn.conf"); }
	bool logHas(const std::string &text) const { return log().find(text) != std::string::npos; }

	// The launcher's stop lines appear once each, in the stop order.
	void expectStopOrder() const
	{
		const std::string text = log();
		size_t at = 0;
		for (const std::string &step : k_stop_order) {
			const std::string line = "ClientLauncher: stopped " + step + "\n";
			const size_t found = text.find(line, at);
			ASSERT_NE(found, std::string::npos) << "no \"" << line << "\" after the previous step\n" << text;
			at = found + line.size();
		}
	}

	// The program's main menu window, once the menu runs in it.
	Window waitForMenuWindow(BackgroundProcess &program) const
	{
		Window window = 0;
		EXPECT_TRUE(vxtest::wait_until(
				[&] {
					const ProcessResult found = vxtest::run_process(
							"xdotool", {"search", "--pid", std::to_string(program.pid())});
					if (found.exit_status != 0 || found.out.empty())
						return false;
					window = std::stoul(found.out);
					return logHas("Waited for other menus");
				},
				// Each look starts xdotool: a tenth of a second apart they
				// leave the processor to the starting program.
				std::chrono::milliseconds(60000), std::chrono::milliseconds(100)))
				<< log();
		return window;
	}

	vxtest::TempDir user;
};

// What a window manager's close button sends: the window's delete request.
void request_window_close(Window window)
{
	Display *display = XOpenDisplay(nullptr);
	ASSERT_NE(display, nullptr);
	XEvent event{};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, window, False, NoEventMask, &event);
	XFlush(display);
	XCloseDisplay(display);
}

std::string window_name(Window window)
{
	return vxtest::run_process("xdotool", {"getwindowname", std::to_string(window)}).out;
}

TEST_F(ClientProgram, TheMenuWindowEndsOnSigterm)
{
	BackgroundProcess program(vxtest::voxara_path(), {}, options());
	const Window window = waitForMenuWindow(program);
	ASSERT_NE(window, 0u);
	EXPECT_TRUE(std::regex_search(window_name(window), std::regex(R"(^Ostravelund \S+ \[Main Menu\] \[.+\])")))
			<< window_name(window);

	ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
	const ProcessResult r = program.wait(60);
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_EQ(r.exit_status, 0) << r.err;
	expectStopOrder();
	// The settings file was brought up to date, keeping what it had.
	EXPECT_NE(config().find("debug_log_level = info\n"), std::string::npos) << config();
}

TEST_F(ClientProgram, TheMenuWindowEndsWhenClosed)
{
	BackgroundProcess program(vxtest::voxara_path(), {}, options());
	const Window window = waitForMenuWindow(program);
	ASSERT_NE(window, 0u);
	request_window_close(window);
	const ProcessResult r = program.wait(60);
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_EQ(r.exit_status, 0) << r.err;
	expectStopOrder();
	EXPECT_FALSE(logHas("[SignalHandler]")) << "ended by the close, not by a signal";
}

TEST_F(ClientProgram, DirectStartReachesTheGame)
{
	const std::string world = user.file("worlds/w");
	BackgroundProcess program(
			vxtest::voxara_path(), {"--go", "--world", world, "--gameid", "stonefield"}, options());
	ASSERT_TRUE(vxtest::wait_until([&] { return logHas("ClientLauncher: starting the game"); },
			std::chrono::milliseconds(60000)))
			<< log();
	// A game that runs on is stopped as a player's terminal would stop it.
	if (!logHas("ClientLauncher: the game ended"))
		kill(program.pid(), SIGTERM);
	const ProcessResult r = program.wait(60);
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_TRUE(logHas("Selected world: [--world parameter] [" + world + "]")) << log();
	EXPECT_TRUE(logHas("ClientLauncher: the game ended")) << log();
	expectStopOrder();
	// A direct start never shows the menu.
	EXPECT_FALSE(logHas("Waiting for app to be in foreground")) << log();
	if (r.err.find("not available yet") != std::string::npos)
		EXPECT_EQ(r.exit_status, 1) << "a game that failed fails the direct start";
	else
		EXPECT_EQ(r.exit_status, 0) << r.err;
}

// Direct starts whose launch checks fail: status 1, the message on standard
// error and in the log, the stop order still taken, and only a valid name
// stored.
TEST_F(ClientProgram, FailedDirectStarts)
{
	user.write("a_file", "not a world");
	struct Case
	{
		std::vector<std::string> args;
		std::string message;
	};
	const std::vector<Case> cases = {
		{{"--go", "--world", user.file("worlds/missing")},
			"World does not exist and no game selected to create one."},
		{{"--go", "--world", user.file("a_file")}, "World does not exist and no game selected to create one."},
		{{"--go", "--address", "127.0.0.1", "--name", "bad name"}, "Player name is invalid."},
		{{"--go", "--address", "127.0.0.1", "--name", std::string(21, 'a')}, "Player name is invalid."},
		{{"--go", "--address", "127.0.0.1", "--name", ""}, "Please choose a name!"},
		{{"--go", "--address", "127.0.0.1", "--name", "Ann", "--password-file", user.file("no_such_file")},
			"Provided password file failed to open: " + user.file("no_such_file")},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args.back());
		user.write("debug.txt", "");
		const ProcessResult r = run(c.args);
		ASSERT_TRUE(r.exited) << r.err;
		EXPECT_EQ(r.exit_status, 1) << r.err;
		EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
		// The log holds it too, for a player who reads only debug.txt.
		EXPECT_TRUE(logHas("ERROR[Main]: " + c.message.substr(0, 60))) << log();
		EXPECT_FALSE(logHas("ClientLauncher: starting the game")) << log();
		expectStopOrder();
		EXPECT_EQ(config().find("name = "), std::string::npos) << config();
	}
}

TEST_F(ClientProgram, ValidNameOfAJoinIsStored)
{
	const ProcessResult r = joinNowhere({"--go", "--address", "127.0.0.1", "--name", "a-_B1"}, options());
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_TRUE(logHas("ClientLauncher: starting the game")) << log();
	EXPECT_NE(config().find("name = a-_B1\n"), std::string::npos) << config();
}

TEST_F(ClientProgram, WithoutAnAudioDeviceTheClientPlaysOnSilently)
{
	ProcessOptions opts = options();
	opts.env["ALSOFT_DRIVERS"] = "no-such-backend";
	const ProcessResult r = joinNowhere({"--go", "--address", "127.0.0.1", "--name", "Ann"}, opts);
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_TRUE(logHas("ClientLauncher: no audio device, running without sound")) << log();
	EXPECT_TRUE(logHas("ClientLauncher: starting the game")) << log();
	expectStopOrder();
}

// Without a video driver the window cannot open: the text goes to the log
// and to standard error (the message box has no display to show on), and
// the program fails.
TEST_F(ClientProgram, NoVideoDriverFailsTheStart)
{
	ProcessOptions opts = options();
	opts.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
	opts.env["SDL_VIDEODRIVER"] = "no-such-driver";
	const ProcessResult r = vxtest::run_voxara({}, opts);
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_EQ(r.exit_status, 1);
	EXPECT_NE(r.err.find("Could not initialize any supported video driver!\n"), std::string::npos) << r.err;
	EXPECT_TRUE(logHas("ERROR[Main]: Could not initialize any supported video driver!")) << log();
	EXPECT_FALSE(logHas("ClientLauncher: menu clouds seed")) << "nothing past the engine was started";
}

TEST_F(ClientProgram, MenuCloudsOfTwoStartsOnOneDayAreAlike)
{
	std::vector<std::string> seeds;
	const std::regex seed_line(R"(ClientLauncher: menu clouds seed (\d+))");
	for (int start = 0; start < 2; ++start) {
		user.write("debug.txt", "");
		const std::time_t before = std::time(nullptr);
		run({"--go", "--world", user.file("worlds/missing")});
		std::smatch m;
		const std::string text = log();
		ASSERT_TRUE(std::regex_search(text, m, seed_line)) << text;
		// Across midnight the two seeds may differ: the run says nothing then.
		if (menu_cloud_seed(before) != menu_cloud_seed(std::time(nullptr)))
			GTEST_SKIP() << "the day changed during the run";
		EXPECT_EQ(m[1].str(), std::to_string(menu_cloud_seed(before)));
		seeds.push_back(m[1].str());
	}
	EXPECT_EQ(seeds[0], seeds[1]);
}

} // namespace
