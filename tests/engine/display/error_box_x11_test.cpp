// The error box on a real display: the program's last word to a player when
// it cannot go on. The box blocks its caller until answered, so a child
// process shows it; the test finds the box on the X display by its title,
// keeps a screenshot, answers it from the keyboard as a player would and
// sees the child go on.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/device/EngineDevice.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

namespace
{

using namespace std::chrono_literals;

// The X id of the box titled title, or empty. (xdotool's name search does
// not see the box's title, which is set as a UTF-8 property only.)
std::string find_window(const std::string &title)
{
	const vxtest::ProcessResult found = vxtest::run_process("xwininfo", {"-name", title});
	const std::string marker = "Window id: ";
	const size_t at = found.out.find(marker);
	if (found.exit_status != 0 || at == std::string::npos)
		return "";
	const size_t start = at + marker.size();
	return std::to_string(std::stoul(found.out.substr(start, found.out.find(' ', start) - start), nullptr, 16));
}

// Waits for the child to end: its exit status, or -1 when it is still
// blocked after the time given.
int wait_for_child(pid_t child, std::chrono::milliseconds limit)
{
	int status = 0;
	int result = -1;
	vxtest::wait_until(
			[&] {
				if (waitpid(child, &status, WNOHANG) != child)
					return false;
				result = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
				return true;
			},
			limit);
	return result;
}

class ErrorBoxOnDisplay : public ::testing::TestWithParam<const char *>
{};

// Return answers the box as its default button, Escape as its cancel: the
// single button takes both.
TEST_P(ErrorBoxOnDisplay, ShownTitledAndAnsweredFromTheKeyboard)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "xdotool is not installed";
	const std::string title = "Ostravelund error box " + std::to_string(getpid());
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// Returns once the box is answered; the device is not needed.
		engine::showErrorMessageBox(nullptr, title.c_str(), "The world could not be loaded:\nmap.sqlite is locked");
		_exit(0);
	}

	std::string window;
	const bool shown = vxtest::wait_until([&] { return !(window = find_window(title)).empty(); }, 30000ms);
	if (!shown) {
		kill(child, SIGKILL);
		waitpid(child, nullptr, 0);
		FAIL() << "no window titled \"" << title << "\" appeared";
	}
	// Still waiting for its answer.
	EXPECT_EQ(wait_for_child(child, 500ms), -1);

	// The box draws its text and button: more than one colour.
	std::this_thread::sleep_for(500ms);
	const std::string shots = std::filesystem::current_path().string() + "/artefacts";
	std::filesystem::create_directories(shots);
	const std::string shot = shots + "/error_box_" + std::string(GetParam()) + ".png";
	vxtest::run_process("import", {"-window", window, shot});
	const vxtest::ProcessResult colours = vxtest::run_process("identify", {"-format", "%k", shot});
	EXPECT_GT(colours.out.empty() ? 0 : std::stoi(colours.out), 1) << shot;

	// The player answers: the box takes the key once it has the focus.
	int status = -1;
	for (int attempt = 0; attempt < 5 && status < 0; ++attempt) {
		vxtest::run_process("xdotool", {"windowfocus", "--sync", window});
		vxtest::run_process("xdotool", {"key", GetParam()});
		status = wait_for_child(child, 2000ms);
	}
	if (status < 0) {
		kill(child, SIGKILL);
		waitpid(child, nullptr, 0);
	}
	EXPECT_EQ(status, 0) << "the box did not close on " << GetParam();
	EXPECT_TRUE(find_window(title).empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, ErrorBoxOnDisplay, ::testing::Values("Return", "Escape"));

} // namespace
