// The game as a player reaches it: the real program under the virtual
// display, its main menu driven by xdotool's clicks and keys on the real
// window. A world is made and played from the menu; one client hosts and a
// second joins through the join tab; a new account is registered on a
// dedicated server and logs in again after the server's restart; a setting
// changed in the menu lands in pelldorn.conf and is shown after a restart.
// Screenshots of each step are kept in artefacts/<test>/ of the test's
// working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace
{

// Defined at the end, after the X headers, whose macros would rename our
// names.
void request_window_close(unsigned long window);

using namespace std::chrono_literals;
using vxtest::BackgroundProcess;
using vxtest::ProcessOptions;
using vxtest::ProcessResult;

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

size_t count_of(const std::string &text, const std::string &part)
{
	size_t n = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
		++n;
	return n;
}

// A free UDP port on 127.0.0.1 for a server of the test.
int free_udp_port()
{
	const ProcessResult r = vxtest::run_process(vxtest::python3_path(),
			{"-c", "import socket;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
				"s.bind(('127.0.0.1',0));print(s.getsockname()[1])"});
	return std::stoi(r.out);
}

// The menu's form (14 by 9.5 units, centred) in a window: where a unit
// lands, as the form lays itself out with the test's settings (display
// density factor 0.5, so the window's shorter side decides).
struct FormPlacement
{
	int left = 0, top = 0, unit = 0;

	static FormPlacement of_window(int width, int height)
	{
		const double w = 0.9 * width, h = 0.9 * height;
		const double by_screen = static_cast<int>(std::min(w, h)) / 15;
		const int unit = static_cast<int>(std::min({by_screen, w / 14.0, h / 9.5}));
		FormPlacement p;
		p.unit = unit;
		p.left = width / 2 - unit * 14 / 2;
		p.top = height / 2 - static_cast<int>(unit * 9.5 / 2);
		return p;
	}
	// The centre of an element at x, y of size w, h (form units).
	std::pair<int, int> centre(double x, double y, double w, double h) const
	{
		return {left + static_cast<int>(std::lround(unit * (x + w / 2))),
			top + static_cast<int>(std::lround(unit * (y + h / 2)))};
	}
};

// One running client program with its own user folder.
class Client
{
public:
	Client(const std::string &user_dir, const std::string &name) : m_user(user_dir), m_name(name)
	{
		std::filesystem::create_directories(m_user);
		if (!std::filesystem::exists(m_user + "/pelldorn.conf"))
			write_conf("");
	}
	~Client() { stop(); }

	// Thirty frames a second: every frame is drawn by the software
	// renderer on the processor the servers, the other client and the
	// next build share, and no step here needs more frames than that to
	// settle, walk or dig (sixty cost a fifth more processor time).
	void write_conf(const std::string &extra)
	{
		std::ofstream(m_user + "/pelldorn.conf")
				<< "debug_log_level = info\nscreen_w = 1024\nscreen_h = 768\n"
				   "display_density_factor = 0.5\nfps_max = 30\n" << extra;
	}

	void start(const std::vector<std::string> &args = {})
	{
		ProcessOptions opts;
		opts.env = {{"VOXARA_USER_PATH", m_user}, {"HOME", m_user}, {"LANGUAGE", ""}, {"LC_ALL", "C.UTF-8"},
			{"ALSOFT_DRIVERS", "null"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}};
		for (const auto &[name, value] : extra_env)
			opts.env[name] = value;
		m_menus_before = count_of(log(), "GUIEngine: Initializing Lua");
		m_process.emplace(vxtest::voxara_path(), args, opts);
		m_window.clear();
	}

	// Waits for the menu's window and its first form.
	bool wait_for_menu()
	{
		const bool up = vxtest::wait_until(
				[&] {
					if (m_window.empty()) {
						const ProcessResult found = vxtest::run_process(
								"xdotool", {"search", "--pid", std::to_string(m_process->pid())});
						if (found.exit_status != 0 || found.out.empty())
							return false;
						m_window = found.out.substr(0, found.out.find('\n'));
					}
					return count_of(log(), "GUIEngine: Initializing Lua") > m_menus_before &&
							has("Waited for other menus");
				},
				// Each look starts xdotool and reads the whole log: a
				// tenth of a second apart they leave the processor to the
				// starting program.
				120000ms, 100ms);
		// Its first form is drawn on the next frames.
		std::this_thread::sleep_for(1500ms);
		return up;
	}

	// A click on the form element at x, y (w by h), then the wait for the
	// menu's answer to it.
	void click(double x, double y, double w, double h)
	{
		const auto [px, py] = placement().centre(x, y, w, h);
		xdotool({"mousemove", "--window", m_window, std::to_string(px), std::to_string(py)});
		xdotool({"click", "--window", m_window, "1"});
	}
	// A click at a pixel of the window, through the X server's own input
	// (the game's window takes no sent events while it holds the pointer).
	void click_at(int px, int py, int button = 1) const
	{
		xdotool({"mousemove", "--window", m_window, std::to_string(px), std::to_string(py)});
		std::this_thread::sleep_for(300ms);
		xdotool({"click", std::to_string(button)});
	}
	// The window over the other client's (both open at the same place) and
	// given the keyboard, as a player clicks into it.
	void bring_to_front() const
	{
		xdotool({"windowraise", m_window});
		xdotool({"windowfocus", "--sync", m_window});
	}
	void press_button(double x, double y, double w, double h)
	{
		const size_t before = count_of(log(), "Main menu: answer ");
		click(x, y, w, h);
		ASSERT_TRUE(vxtest::wait_until([&] { return count_of(log(), "Main menu: answer ") > before; }, 60000ms))
				<< "no answer to the click at " << x << "," << y << "\n" << log();
		// The new form is built on the next frame.
		std::this_thread::sleep_for(400ms);
	}
	// Types into the field at x, y (replacing what it held).
	void type_into(double x, double y, double w, double h, const std::string &text)
	{
		click(x, y, w, h);
		std::this_thread::sleep_for(200ms);
		xdotool({"key", "--window", m_window, "End"});
		for (int i = 0; i < 40; ++i)
			xdotool({"key", "--window", m_window, "BackSpace"});
		xdotool({"type", "--window", m_window, "--delay", "20", text});
		std::this_thread::sleep_for(200ms);
	}

	// A key pressed and released in the window (the game reads X key events
	// of the focused window).
	void key(const std::string &name) const
	{
		xdotool({"windowfocus", "--sync", m_window});
		xdotool({"key", "--window", m_window, name});
	}
	// A key held down for a while through the X server's own input, as a
	// player walks. The layout is pinned first, as the other key tests do:
	// which key a letter names depends on it.
	void hold_key(const std::string &name, std::chrono::milliseconds how_long) const
	{
		vxtest::run_process("setxkbmap", {"us"});
		xdotool({"windowfocus", "--sync", m_window});
		xdotool({"keydown", name});
		std::this_thread::sleep_for(how_long);
		xdotool({"keyup", name});
	}
	// Text typed into the window's focused field, then Return.
	void type_line(const std::string &text) const
	{
		xdotool({"windowfocus", "--sync", m_window});
		xdotool({"type", "--window", m_window, "--delay", "20", text});
		xdotool({"key", "--window", m_window, "Return"});
	}
	// The left button held where the pointer is until done() says so (or a
	// minute passed), as a player digs.
	void hold_left_button(const std::function<bool()> &done) const
	{
		xdotool({"mousedown", "1"});
		vxtest::wait_until(done, 60000ms);
		xdotool({"mouseup", "1"});
	}

	void screenshot(const std::string &step) const
	{
		const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
		const std::string dir = std::filesystem::current_path().string() + "/artefacts/" +
				info->test_suite_name() + "." + info->name();
		std::filesystem::create_directories(dir);
		// The X server keeps no hidden part of a window: a window under
		// another would be shot with the other's pixels.
		xdotool({"windowraise", m_window});
		vxtest::run_process("import", {"-window", m_window, shot_path(step)});
	}
	std::string shot_path(const std::string &step) const
	{
		const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
		return std::filesystem::current_path().string() + "/artefacts/" + info->test_suite_name() + "." +
				info->name() + "/" + m_name + "-" + step + ".png";
	}
	// How many colours the window shows: one for a blank window.
	int colour_count() const
	{
		const ProcessResult r = vxtest::run_process("sh", {"-c", "import -window " + m_window +
				" png:- | identify -format %k -"});
		return r.out.empty() ? 0 : std::stoi(r.out);
	}

	// What a window manager's close button sends: the delete request.
	void close_window() const { request_window_close(std::stoul(m_window)); }
	ProcessResult stop()
	{
		if (!m_process)
			return {};
		if (m_process->pid() > 0)
			kill(m_process->pid(), SIGTERM);
		ProcessResult r = m_process->wait(90);
		m_process.reset();
		return r;
	}
	ProcessResult wait(double seconds)
	{
		ProcessResult r = m_process->wait(seconds);
		m_process.reset();
		return r;
	}

	std::string log() const { return read_file(m_user + "/debug.txt"); }
	bool has(const std::string &text) const { return log().find(text) != std::string::npos; }
	// The log with the logger's cuts undone: it cuts a long line (one naming
	// a file below a long checkout path) into several, each with its own
	// time stamp and level.
	std::string joinedLog() const
	{
		static const std::regex cut(R"(\n(?:[^\n]*?: )?[A-Z]+\[[^\]\n]*\]: )");
		return std::regex_replace(log(), cut, "");
	}
	// As has(), for text in a line that may be longer than the logger's
	// lines.
	bool hasAcrossCuts(const std::string &text) const { return joinedLog().find(text) != std::string::npos; }
	// How often a pattern matches the log with its cut lines joined.
	size_t countAcrossCuts(const std::regex &pattern) const
	{
		const std::string joined = joinedLog();
		return static_cast<size_t>(std::distance(
				std::sregex_iterator(joined.begin(), joined.end(), pattern), std::sregex_iterator()));
	}
	const std::string &user() const { return m_user; }
	bool running() const { return m_process.has_value(); }

	// Variables the next start adds to (or changes in) the program's
	// environment.
	std::map<std::string, std::string> extra_env;

private:
	FormPlacement placement() const
	{
		const ProcessResult g = vxtest::run_process("xdotool", {"getwindowgeometry", m_window});
		std::smatch m;
		int w = 1024, h = 768;
		if (std::regex_search(g.out, m, std::regex(R"(Geometry: (\d+)x(\d+))"))) {
			w = std::stoi(m[1]);
			h = std::stoi(m[2]);
		}
		return FormPlacement::of_window(w, h);
	}
	static void xdotool(const std::vector<std::string> &args)
	{
		vxtest::run_process("xdotool", args);
	}

	std::string m_user, m_name, m_window;
	size_t m_menus_before = 0;
	std::optional<BackgroundProcess> m_process;
};

// Where the menu's elements are (form units), as builtin/mainmenu lays them
// out.
namespace at
{
// The top row's Quit.
constexpr double quit_x = 12.4, quit_y = 0.2, quit_w = 1.3, quit_h = 0.7;
// Tabs.
constexpr double tab_y = 0.2, tab_w = 2.3, tab_h = 0.7;
inline double tab_x(int i) { return 0.3 + i * 2.4; }
// Start game.
constexpr double new_x = 0.3, new_y = 7.5, new_w = 2.5, new_h = 0.8;
constexpr double play_x = 8.8, play_y = 7.5, play_w = 4.9, play_h = 0.8;
constexpr double host_x = 8.8, host_y = 2.65, host_w = 4.9, host_h = 0.7;
constexpr double name_x = 8.8, name_y = 3.9, name_w = 4.9, name_h = 0.7;
constexpr double hpass_y = 5.0, hport_y = 6.1, hport_w = 2.4;
// New world dialog.
constexpr double cw_x = 0.5, cw_w = 6, cw_h = 0.7;
constexpr double cw_name_y = 1.5, cw_seed_y = 2.7;
constexpr double create_x = 0.5, create_y = 6.6, create_w = 4, create_h = 0.8;
constexpr double cw_cancel_x = 5;
// Join game.
constexpr double addr_x = 0.3, addr_y = 1.5, addr_w = 5.5;
constexpr double port_x = 6.0, port_w = 2.0;
constexpr double jname_x = 0.3, jname_y = 2.7, jname_w = 3.8;
constexpr double jpass_x = 4.2;
constexpr double join_x = 0.3, join_y = 3.7, join_w = 3.8, join_h = 0.8;
constexpr double reg_x = 4.2;
// Registration dialog.
constexpr double reg_field_x = 0.5, reg_field_w = 6;
// The name field (at 1.6) comes filled in.
constexpr double reg_pass_y = 2.8, reg_confirm_y = 4.0;
// In pixels: the password field's caption and the hint beside the field.
const std::string register_caption_box = "280x13+212+281";
const std::string register_hint_box = "320x40+500+280";
constexpr double reg_go_x = 0.5, reg_go_y = 5.5, reg_go_w = 4, reg_go_h = 0.8;
// A world's mods dialog, and the count of the mods under the list (its
// pixels at the test's window and density).
constexpr double mods_x = 5.7, mods_y = 7.5, mods_w = 2.6, mods_h = 0.8;
const std::string mods_summary_box = "320x22+200+486";
// The error dialog: its OK, and in pixels the OK, the text's box and a
// strip right of the text's box.
constexpr double error_ok_x = 5, error_ok_y = 8.3, error_ok_w = 4, error_ok_h = 0.8;
const std::string error_ok_box = "200x44+412+544";
const std::string error_text_box = "598x316+213+217";
const std::string error_text_right_of_box = "20x316+812+217";
constexpr double mod_row_x = 0.5, mod_row_y = 1.2, mod_row_w = 6.5, mod_row_h = 0.6;
constexpr double mods_save_x = 0.5, mods_save_y = 7.5, mods_save_w = 4, mods_save_h = 0.8;
// Settings.
constexpr double search_x = 0.3, search_y = 1.05, search_w = 4.9, search_h = 0.7;
constexpr double search_go_x = 5.3, search_go_w = 1.5;
constexpr double row_x = 0.3, row_y = 1.9, row_w = 6.5, row_h = 0.6;
constexpr double value_x = 7.3, value_y = 3.5, value_w = 4.5;
constexpr double apply_x = 11.9, apply_w = 1.8;
constexpr double touch_x = 7.3, touch_y = 6.8, touch_w = 3.1, touch_h = 0.7;
} // namespace at

// The game's pause menu is a form of fixed size (14.25 by 7.275 units)
// centred in the window; a unit is 0.5555 inch at the test's density (0.5 of
// 96 dpi). Its buttons are 3.5 by 0.8 units at x 5.375; in a singleplayer
// game "Continue" is at y 1.05 and "Exit to Menu" at y 4.59.
constexpr double k_pause_continue_y = 1.05, k_pause_exit_to_menu_y = 4.59;
std::pair<int, int> pause_button(int width, int height, double y)
{
	const double unit = 0.5 * 96 * 0.5555;
	const double left = width / 2.0 - 14.25 * unit / 2, top = height / 2.0 - 7.275 * unit / 2;
	return {static_cast<int>(left + (5.375 + 1.75) * unit), static_cast<int>(top + (y + 0.4) * unit)};
}

// An RGB colour read from a screenshot, 0..255 per channel.
struct Rgb
{
	double r = 0, g = 0, b = 0;
	double luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
	double distance(const Rgb &o) const { return std::abs(r - o.r) + std::abs(g - o.g) + std::abs(b - o.b); }
};

// The mean colour of a w by h box of a PNG whose centre is at x, y.
Rgb mean_colour(const std::string &png, int x, int y, int w, int h)
{
	const std::string box = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x - w / 2) + "+" +
			std::to_string(y - h / 2);
	const ProcessResult r = vxtest::run_process("convert", {png, "-crop", box, "+repage", "-resize", "1x1!",
		"-format", "%[fx:255*r] %[fx:255*g] %[fx:255*b]", "info:"});
	Rgb c;
	std::istringstream(r.out) >> c.r >> c.g >> c.b;
	return c;
}

// How many pixels of a box of the shot differ from the same box of the
// committed reference by more than the fuzz (compare's AE count); -1 when
// compare could not run. VX_WRITE_REFERENCE_IMAGES=1 writes the reference
// from the shot instead.
long differing_pixels(const std::string &shot, const std::string &reference, const std::string &box)
{
	const std::string reference_path = std::string(VX_SOURCE_DIR) + "/" + reference;
	const std::string cropped = shot.substr(0, shot.size() - 4) + "-box.png";
	vxtest::run_process("convert", {shot, "-crop", box, "+repage", cropped});
	if (std::getenv("VX_WRITE_REFERENCE_IMAGES")) {
		std::filesystem::copy_file(cropped, reference_path, std::filesystem::copy_options::overwrite_existing);
		return 0;
	}
	const ProcessResult r = vxtest::run_process("compare", {"-metric", "AE", "-fuzz", "6%", cropped,
		reference_path, shot.substr(0, shot.size() - 4) + "-diff.png"});
	try {
		return std::stol(r.err);
	} catch (...) {
		return -1;
	}
}

// How many pixels of the same box of two shots differ by more than the
// fuzz; -1 when compare could not run.
long boxes_apart(const std::string &a, const std::string &b, const std::string &box)
{
	const std::string a_box = a.substr(0, a.size() - 4) + "-box.png", b_box = b.substr(0, b.size() - 4) + "-box.png";
	vxtest::run_process("convert", {a, "-crop", box, "+repage", a_box});
	vxtest::run_process("convert", {b, "-crop", box, "+repage", b_box});
	const ProcessResult r = vxtest::run_process("compare", {"-metric", "AE", "-fuzz", "6%", a_box, b_box, "null:"});
	try {
		return std::stol(r.err);
	} catch (...) {
		return -1;
	}
}

// How many pixels of a box of a PNG are bright (text on the menu's dark
// form; the form's own background and the sky behind it are darker).
long bright_pixels(const std::string &png, const std::string &box)
{
	const ProcessResult r = vxtest::run_process("convert", {png, "-crop", box, "+repage", "-colorspace", "Gray",
		"-threshold", "60%", "-format", "%[fx:round(mean*w*h)]", "info:"});
	try {
		return std::stol(r.out);
	} catch (...) {
		return -1;
	}
}

// How many lines of text a box of a PNG shows, the text starting at the
// box's top: the height from its first bright pixel row to its last over
// the line pitch, the distance from the top of its first line to the top
// of the next. (Counting the runs of bright rows would not do: an
// underscore below a line makes a run of its own.)
long text_lines(const std::string &png, const std::string &box)
{
	const std::string height = box.substr(box.find('x') + 1, box.find('+') - box.find('x') - 1);
	const ProcessResult r = vxtest::run_process("convert", {png, "-crop", box, "+repage", "-colorspace", "Gray",
		"-threshold", "60%", "-scale", "1x" + height + "!", "-depth", "8", "txt:-"});
	std::vector<bool> bright;
	std::istringstream rows(r.out);
	for (std::string row; std::getline(rows, row);) {
		const size_t at = row.find(": (");
		if (!row.empty() && row[0] != '#' && at != std::string::npos)
			bright.push_back(std::atoi(row.c_str() + at + 3) > 0);
	}
	const auto first = std::find(bright.begin(), bright.end(), true);
	if (first == bright.end())
		return 0;
	const auto gap = std::find(first, bright.end(), false);
	const auto second = std::find(gap, bright.end(), true);
	if (second == bright.end())
		return 1;
	const auto last = std::find(bright.rbegin(), bright.rend(), true).base();
	return std::lround(double(last - first) / double(second - first));
}

// The scene's box shot again until it matches its reference, up to a
// minute: blocks, other players and the hand's motion settle at the pace
// of the frames, which a loaded machine slows far below a fixed wait's
// worth. A shot and its comparison take ImageMagick three processes: half a
// second between them leaves the processor to the frames being waited for
// (shooting back to back took two fifths of the processor a game took).
// Returns the last count of differing pixels.
long settled_shot(const Client &c, const std::string &step, const std::string &reference,
		const std::string &box)
{
	if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
		std::this_thread::sleep_for(8s);
	long differing = -1;
	vxtest::wait_until(
			[&] {
				c.screenshot(step);
				differing = differing_pixels(c.shot_path(step), reference, box);
				return differing == 0;
			},
			60000ms, 500ms);
	return differing;
}

// The stretches of sound in a 16-bit PCM WAV file as OpenAL Soft's wave
// writer leaves it (first channel): samples above 1 % of full scale, with
// less than 20 ms of quiet inside one stretch. Each is its start and its
// length in seconds.
struct SoundBurst
{
	double start = 0, seconds = 0;
};
std::vector<SoundBurst> sound_bursts(const std::string &wav)
{
	const std::string data = read_file(wav);
	std::vector<SoundBurst> bursts;
	if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0)
		return bursts;
	const auto u16_at = [&](size_t at) { return unsigned(u_char(data[at])) | unsigned(u_char(data[at + 1])) << 8; };
	const auto u32_at = [&](size_t at) { return u16_at(at) | u16_at(at + 2) << 16; };
	unsigned channels = 1, rate = 44100;
	size_t pos = 12, pcm = 0, pcm_end = 0;
	while (pos + 8 <= data.size()) {
		const std::string id = data.substr(pos, 4);
		const size_t size = u32_at(pos + 4);
		if (id == "fmt ") {
			channels = u16_at(pos + 10);
			rate = u32_at(pos + 12);
		} else if (id == "data") {
			pcm = pos + 8;
			// The writer sets the size as it closes the file.
			pcm_end = size == 0 || pcm + size > data.size() ? data.size() : pcm + size;
			break;
		}
		pos += 8 + size + (size & 1);
	}
	const size_t frame = 2 * channels;
	const size_t quiet_limit = rate / 50;
	size_t first = 0, last = 0, index = 0;
	bool in_burst = false;
	for (size_t at = pcm; pcm && at + frame <= pcm_end; at += frame, ++index) {
		const int value = int16_t(u16_at(at));
		if (std::abs(value) <= 327)
			continue;
		if (in_burst && index - last > quiet_limit) {
			bursts.push_back({double(first) / rate, double(last + 1 - first) / rate});
			in_burst = false;
		}
		if (!in_burst) {
			first = index;
			in_burst = true;
		}
		last = index;
	}
	if (in_burst)
		bursts.push_back({double(first) / rate, double(last + 1 - first) / rate});
	return bursts;
}

class PlayFromTheMenu : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	}

	// The menu's world creation, by clicks and typing.
	void makeWorld(Client &c, const std::string &name, const std::string &seed)
	{
		c.press_button(at::new_x, at::new_y, at::new_w, at::new_h);
		c.type_into(at::cw_x, at::cw_name_y, at::cw_w, at::cw_h, name);
		c.type_into(at::cw_x, at::cw_seed_y, at::cw_w, at::cw_h, seed);
		c.screenshot("new-world");
		c.press_button(at::create_x, at::create_y, at::create_w, at::create_h);
		ASSERT_TRUE(vxtest::wait_until(
				[&] { return std::filesystem::exists(c.user() + "/worlds/" + name + "/world.zm"); }, 30000ms))
				<< c.log();
	}

	// Join game, with the server's address and port and the player's name
	// typed in.
	static void fillJoinTab(Client &c, const std::string &address, const std::string &port,
			const std::string &name)
	{
		c.press_button(at::tab_x(1), at::tab_y, at::tab_w, at::tab_h);
		c.type_into(at::addr_x, at::addr_y, at::addr_w, 0.7, address);
		c.type_into(at::port_x, at::addr_y, at::port_w, 0.7, port);
		c.type_into(at::jname_x, at::jname_y, at::jname_w, 0.7, name);
	}

	// A dedicated server of our game on the port, its world and log in the
	// user folder given: its arguments and environment.
	static std::vector<std::string> serverArgs(const vxtest::TempDir &user, int port)
	{
		return {"--server", "--gameid", "stonefield", "--port", std::to_string(port), "--world",
			user.file("worlds/dedicated")};
	}
	static ProcessOptions serverOptions(const vxtest::TempDir &user)
	{
		user.write("pelldorn.conf", "debug_log_level = info\n");
		ProcessOptions opts;
		opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()}};
		return opts;
	}

	// The joins and leaves a server logged for a player.
	static bool joined(const std::string &log, const std::string &player)
	{
		std::istringstream lines(log);
		for (std::string line; std::getline(lines, line);) {
			if (line.find(" " + player + " [") != std::string::npos &&
					line.find("] joins game") != std::string::npos)
				return true;
		}
		return false;
	}

	vxtest::TempDir dir;
};

// Our game's hint to a first join lies over the scene for 30 s: the world
// mods of the tests that compare shots end with this.
constexpr const char *k_no_first_join_hint = R"(
core.register_on_newplayer(function(player)
	player:get_meta():set_int("sf_start:hint_shown", 1)
end)
)";

// A world mod the singleplayer test puts into the world the menu made: it
// lays a patch of grass high above the terrain (nothing above it shades it,
// whatever the map generator made) with one sand node ahead, stands the
// player on it looking down at the sand, logs digs and the first inventory
// slot, and at a later start of the world logs what the stored map holds
// where the sand was.
constexpr const char *k_quarry_probe = R"(
local storage = core.get_mod_storage()
local function say(text) core.log("action", "QUARRY " .. text) end

local function build(player, p)
	for dx = -10, 10 do
		for dz = -10, 10 do
			for dy = -3, 8 do
				local name = "air"
				if dy == -1 then name = "sf_base:dirt_with_grass"
				elseif dy < -1 then name = "sf_base:stone" end
				core.set_node({x = p.x + dx, y = p.y + dy, z = p.z + dz}, {name = name})
			end
		end
	end
	local sand = {x = p.x, y = p.y - 1, z = p.z + 1}
	core.set_node(sand, {name = "sf_base:sand"})
	core.fix_light({x = p.x - 12, y = p.y - 4, z = p.z - 12}, {x = p.x + 12, y = p.y + 12, z = p.z + 12})
	storage:set_string("sand", core.pos_to_string(sand))
	player:set_pos({x = p.x, y = p.y - 0.5, z = p.z})
	player:set_look_horizontal(0)
	player:set_look_vertical(1.0)
	say("scene built at " .. core.pos_to_string(p))
end

core.register_on_joinplayer(function(player)
	if storage:get_string("sand") ~= "" then
		return
	end
	local name = player:get_player_name()
	local p = {x = 0, y = 80, z = 0}
	local reach = {x = 12, y = 12, z = 12}
	core.emerge_area(vector.subtract(p, reach), vector.add(p, reach), function(_, _, remaining)
		local again = core.get_player_by_name(name)
		if remaining == 0 and again then
			build(again, p)
		end
	end)
end)

core.register_on_player_inventory_action(function(player, action, inventory, info)
	if action == "move" then
		say("moved " .. info.from_list .. " " .. info.from_index .. " to " .. info.to_list .. " " .. info.to_index)
	end
end)

core.register_on_dignode(function(pos, oldnode, digger)
	say("dug " .. oldnode.name .. " at " .. core.pos_to_string(pos))
	local name = digger:get_player_name()
	core.after(0.3, function()
		local player = core.get_player_by_name(name)
		if player then
			say("first slot holds " .. player:get_inventory():get_stack("main", 1):to_string())
		end
	end)
end)

core.register_on_mods_loaded(function()
	local sand = core.string_to_pos(storage:get_string("sand"))
	if not sand then
		return
	end
	core.after(0.5, function()
		core.emerge_area(sand, sand, function(_, _, remaining)
			if remaining == 0 then
				say("stored node where the sand was: " .. core.get_node(sand).name)
			end
		end)
	end)
end)
)";

// A world mod the hosting test puts into the hosted world: a walled yard of
// grass high above the terrain (the walls hide the distant map, which
// loads at its own pace), the host standing at its south end and the guest
// at its north end, facing each other and looking down at the node between
// them, the guest holding sand to place there. It logs where it stood each
// player and every placed node.
constexpr const char *k_meeting_probe = R"(
local function say(text) core.log("action", "MEET " .. text) end
local centre = {x = 0, y = 80, z = 0}
local built = false
local waiting = {}

local function stand(player)
	local name = player:get_player_name()
	local north = name == "Guest"
	player:set_pos({x = 0, y = centre.y - 0.5, z = north and 3 or -3})
	player:set_look_horizontal(north and math.pi or 0)
	player:set_look_vertical(0.5)
	if north then
		local inv = player:get_inventory()
		if not inv:contains_item("main", "sf_base:sand") then
			inv:add_item("main", "sf_base:sand 3")
		end
	end
	say("stood " .. name)
end

local function build()
	local p = centre
	for dx = -14, 14 do
		for dz = -8, 8 do
			for dy = -3, 8 do
				local name = "air"
				local wall = math.abs(dx) == 14 or math.abs(dz) == 8
				if dy == -1 then name = "sf_base:dirt_with_grass"
				elseif dy < -1 then name = "sf_base:stone"
				elseif wall and dy <= 6 then name = "sf_base:cobble" end
				core.set_node({x = p.x + dx, y = p.y + dy, z = p.z + dz}, {name = name})
			end
		end
	end
	core.fix_light({x = p.x - 16, y = p.y - 4, z = p.z - 10}, {x = p.x + 16, y = p.y + 12, z = p.z + 10})
	built = true
	for name in pairs(waiting) do
		local player = core.get_player_by_name(name)
		if player then
			stand(player)
		end
	end
	waiting = {}
end

core.register_on_joinplayer(function(player)
	if built then
		stand(player)
		return
	end
	local first = next(waiting) == nil
	waiting[player:get_player_name()] = true
	if first then
		local reach = {x = 16, y = 12, z = 10}
		core.emerge_area(vector.subtract(centre, reach), vector.add(centre, reach), function(_, _, remaining)
			if remaining == 0 and not built then
				build()
			end
		end)
	end
end)

core.register_on_placenode(function(pos, newnode, placer)
	say("placed " .. newnode.name .. " at " .. core.pos_to_string(pos) .. " by " .. placer:get_player_name())
end)
)";

// A client mod of the host: what its own client's map holds where the guest
// will place a node, logged whenever that changes.
constexpr const char *k_place_watch = R"(
local spot = {x = 0, y = 80, z = 0}
local seen = nil
core.register_globalstep(function()
	local node = core.get_node_or_nil(spot)
	local name = node and node.name or "nothing loaded"
	if name ~= seen then
		seen = name
		core.log("action", "WATCH host's map holds " .. name .. " at " .. core.pos_to_string(spot))
	end
end)
)";

// A world mod the settings test plays with: a patch of grass high above the
// terrain, the player standing at its south end looking north, and the
// player's position logged whenever it changes.
constexpr const char *k_walk_probe = R"(
local function say(text) core.log("action", "WALK " .. text) end
local p = {x = 0, y = 80, z = 0}
local standing = false
local last = nil

core.register_on_joinplayer(function(player)
	local name = player:get_player_name()
	local reach = {x = 12, y = 12, z = 12}
	core.emerge_area(vector.subtract(p, reach), vector.add(p, reach), function(_, _, remaining)
		local again = core.get_player_by_name(name)
		if remaining ~= 0 or not again then
			return
		end
		for dx = -10, 10 do
			for dz = -10, 10 do
				for dy = -3, 8 do
					local node = "air"
					if dy == -1 then node = "sf_base:dirt_with_grass"
					elseif dy < -1 then node = "sf_base:stone" end
					core.set_node({x = p.x + dx, y = p.y + dy, z = p.z + dz}, {name = node})
				end
			end
		end
		core.fix_light(vector.subtract(p, reach), vector.add(p, reach))
		again:set_pos({x = 0, y = p.y - 0.5, z = -6})
		again:set_look_horizontal(0)
		again:set_look_vertical(0)
		standing = true
		say("stood")
	end)
end)

core.register_globalstep(function()
	if not standing then
		return
	end
	for _, player in ipairs(core.get_connected_players()) do
		local pos = player:get_pos()
		if not last or vector.distance(pos, last) > 0.05 then
			last = pos
			say(("at %.2f %.2f %.2f"):format(pos.x, pos.y, pos.z))
		end
	end
end)
)";

// The z of the last position a log's "WALK at x y z" line holds, if any.
std::optional<double> last_walk_z(const std::string &log)
{
	const size_t at = log.rfind("WALK at ");
	if (at == std::string::npos)
		return std::nullopt;
	double x = 0, y = 0, z = 0;
	std::istringstream(log.substr(at + 8)) >> x >> y >> z;
	return z;
}

// One suite each: every suite is a test of its own with its own time limit.
class MenuSingleplayer : public PlayFromTheMenu
{};
class MenuHostAndJoin : public PlayFromTheMenu
{};
class MenuDedicatedServer : public PlayFromTheMenu
{};
class MenuSettings : public PlayFromTheMenu
{};
class MenuJoinErrors : public PlayFromTheMenu
{};
class MenuQuit : public PlayFromTheMenu
{};
class MenuWorldMods : public PlayFromTheMenu
{};
class MenuSounds : public PlayFromTheMenu
{};
class MenuKeysAndContent : public PlayFromTheMenu
{};
class MenuRegisterAfterRefusal : public PlayFromTheMenu
{};

TEST_F(MenuSingleplayer, WorldMadeAndPlayed)
{
	Client c(dir.file("user"), "player");
	// Time stands still, so the sky and the light look the same in every run.
	c.write_conf("time_speed = 0\nenable_post_processing = false\n");
	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();
	c.screenshot("menu");
	makeWorld(c, "Quarry", "4242");
	c.screenshot("world-made");
	const std::string probe = dir.file("user/worlds/Quarry/worldmods/quarry_probe");
	std::filesystem::create_directories(probe);
	std::ofstream(probe + "/mod.conf") << "name = quarry_probe\n";
	std::ofstream(probe + "/init.lua") << k_quarry_probe << k_no_first_join_hint;

	const auto play_pressed = std::chrono::steady_clock::now();
	c.press_button(at::play_x, at::play_y, at::play_w, at::play_h);
	ASSERT_TRUE(vxtest::wait_until([&] { return joined(c.log(), "singleplayer"); }, 120000ms)) << c.log();
	const auto in_game = std::chrono::steady_clock::now();
	EXPECT_TRUE(c.has("Selected world: Quarry [")) << c.log();
	// The Play button's click sounded: the menu found the shipped file.
	EXPECT_TRUE(c.has("Creating playing sound \"")) << c.log();
	EXPECT_TRUE(c.hasAcrossCuts("/sounds/menu_click.ogg\"")) << c.log();
	EXPECT_FALSE(c.has("\"menu_click\" not found.")) << c.log();
	// The seed typed in the menu is the world's.
	EXPECT_NE(read_file(dir.file("user/worlds/Quarry/map_meta.txt")).find("seed = 4242"), std::string::npos)
			<< read_file(dir.file("user/worlds/Quarry/map_meta.txt"));
	std::cout << "From Play to the player in the world: "
		  << std::chrono::duration_cast<std::chrono::milliseconds>(in_game - play_pressed).count() << " ms\n";

	// The probe's patch of grass with the sand ahead, under the hotbar and
	// the crosshair. The box compared leaves out the top lines (the game's
	// error text) and the bottom corners (the wielded item's place).
	ASSERT_TRUE(vxtest::wait_until([&] { return c.has("QUARRY scene built at"); }, 60000ms)) << c.log();
	const std::string scene_box = "724x728+150+40";
	EXPECT_EQ(settled_shot(c, "in-game", "tests/app/display/references/quarry_scene.png", scene_box), 0)
			<< "see " << c.shot_path("in-game");
	// The sand under the crosshair: sand's hue (red over blue as in its
	// texture, not grass's green), lighter than the grass around it.
	const Rgb sand = mean_colour(c.shot_path("in-game"), 512, 384, 60, 60);
	const Rgb grass = mean_colour(c.shot_path("in-game"), 512, 150, 200, 60);
	EXPECT_GT(sand.r, sand.g);
	EXPECT_GT(sand.g, sand.b);
	EXPECT_GT(sand.r / std::max(sand.b, 1.0), 1.2);
	EXPECT_GT(sand.luma(), grass.luma() * 1.3);

	// Digging: the left button held on the sand until it is dug (the hand
	// needs 0.7 s; the stone below it is too hard for the hand).
	c.hold_left_button([&] { return c.has("QUARRY dug "); });
	ASSERT_TRUE(vxtest::wait_until([&] { return c.has("QUARRY first slot holds"); }, 30000ms)) << c.log();
	EXPECT_TRUE(c.has("QUARRY dug sf_base:sand at (0,79,1)")) << c.log();
	EXPECT_TRUE(c.has("QUARRY first slot holds sf_base:sand")) << c.log();
	const long dug_differing =
			settled_shot(c, "dug", "tests/app/display/references/quarry_dug.png", scene_box);
	// Heard: the swings played the sand's dig sound, and its dug sound
	// came once, from the client; the server leaves the digger out.
	EXPECT_TRUE(c.has("Creating playing sound \"sf_base_dig_sand.ogg\"")) << c.log();
	EXPECT_EQ(count_of(c.log(), "Creating playing sound \"sf_base_dug_sand.ogg\""), 1u) << c.log();
	// One node only: the button was let go.
	EXPECT_EQ(count_of(c.log(), "QUARRY dug "), 1u) << c.log();
	// The hole shows the darker stone below where the sand was.
	EXPECT_LT(mean_colour(c.shot_path("dug"), 512, 384, 60, 60).luma(), sand.luma() * 0.5);
	EXPECT_EQ(dug_differing, 0) << "see " << c.shot_path("dug");

	// The debug lines (F5) lie over the whole window from here on: the
	// windows below them still take every click.
	c.key("F5");
	// The inventory form shows the sand in the first slot of the main
	// list, below the crafting grid and the recipe guide; the second slot
	// is empty.
	c.key("i");
	std::this_thread::sleep_for(1500ms);
	c.screenshot("inventory");
	const Rgb first_slot = mean_colour(c.shot_path("inventory"), 312, 420, 30, 30);
	const Rgb second_slot = mean_colour(c.shot_path("inventory"), 368, 420, 30, 30);
	EXPECT_GT(first_slot.distance(second_slot), 40.0) << "see " << c.shot_path("inventory");
	// A click on the first slot picks the sand up, one on the second puts
	// it down there.
	c.click_at(312, 420);
	std::this_thread::sleep_for(500ms);
	c.click_at(368, 420);
	EXPECT_TRUE(vxtest::wait_until([&] { return c.has("QUARRY moved main 1 to main 2"); }, 30000ms))
			<< "the clicks on the slots did not move the sand\n"
			<< c.log();
	c.screenshot("inventory-moved");
	c.key("Escape");
	std::this_thread::sleep_for(1000ms);

	// Walking is heard: the steps on the grass play its footstep sounds.
	c.hold_key("w", 1500ms);
	EXPECT_TRUE(vxtest::wait_until([&] { return c.has("Creating playing sound \"sf_base_step_earth."); }, 10000ms))
			<< c.log();

	// The pause menu's buttons click as the main menu's do: Continue's
	// click is played (the game goes on, so it is heard to its end).
	static const std::regex click(R"(Creating playing sound "[^"\n]*/sounds/menu_click\.ogg")");
	const auto clicks = [&] { return c.countAcrossCuts(click); };
	c.key("Escape");
	std::this_thread::sleep_for(1500ms);
	const size_t clicks_before = clicks();
	const auto [continue_x, continue_y] = pause_button(1024, 768, k_pause_continue_y);
	c.click_at(continue_x, continue_y);
	EXPECT_TRUE(vxtest::wait_until([&] { return clicks() > clicks_before; }, 10000ms))
			<< "the pause menu's Continue made no click\n" << c.log();

	// The pause menu's "Exit to Menu" leads back to the main menu.
	c.key("Escape");
	std::this_thread::sleep_for(1500ms);
	c.screenshot("pause-menu");
	const size_t menus = count_of(c.log(), "GUIEngine: Initializing Lua");
	const auto [exit_x, exit_y] = pause_button(1024, 768, k_pause_exit_to_menu_y);
	c.click_at(exit_x, exit_y);
	const bool back_in_menu = vxtest::wait_until(
			[&] { return count_of(c.log(), "GUIEngine: Initializing Lua") > menus; }, 30000ms);
	EXPECT_TRUE(back_in_menu) << "\"Exit to Menu\" left the game running (see " << c.shot_path("pause-menu")
				  << ")\n"
				  << c.log();
	if (back_in_menu) {
		std::this_thread::sleep_for(1500ms);
		c.screenshot("back-in-menu");
	}

	// Closing the window (of the menu, or of the game when the way back
	// failed) ends the program and saves the world.
	c.close_window();
	const ProcessResult r = c.wait(90);
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_EQ(r.exit_status, 0) << r.err;

	// The dig is in the world's map.sqlite: the world started again as a
	// dedicated server finds air where the sand was.
	vxtest::TempDir server_user;
	server_user.write("pelldorn.conf", "debug_log_level = info\n");
	ProcessOptions sopts;
	sopts.env = {{"VOXARA_USER_PATH", server_user.path()}, {"HOME", server_user.path()}};
	BackgroundProcess server(vxtest::voxara_path(),
			{"--server", "--port", std::to_string(free_udp_port()), "--world", dir.file("user/worlds/Quarry")},
			sopts);
	const auto server_log = [&] { return read_file(server_user.file("debug.txt")); };
	EXPECT_TRUE(vxtest::wait_until(
			[&] { return server_log().find("QUARRY stored node where the sand was: ") != std::string::npos; },
			120000ms))
			<< server_log();
	EXPECT_NE(server_log().find("QUARRY stored node where the sand was: air\n"), std::string::npos)
			<< server_log();
	kill(server.pid(), SIGTERM);
	server.wait(90);
}

TEST_F(MenuHostAndJoin, SecondClientJoinsThroughTheJoinTab)
{
	const int port = free_udp_port();
	Client host(dir.file("host"), "host");
	// Time stands still, so the light looks the same in every run; the
	// host's own client mod may read its map.
	host.write_conf("name = Hostess\ntime_speed = 0\nenable_post_processing = false\n"
			"enable_client_modding = true\ncsm_restriction_flags = 0\n");
	const std::string watch = dir.file("host/clientmods/place_watch");
	std::filesystem::create_directories(watch);
	std::ofstream(watch + "/mod.conf") << "name = place_watch\n";
	std::ofstream(watch + "/init.lua") << k_place_watch;
	std::ofstream(dir.file("host/clientmods/mods.conf")) << "load_mod_place_watch = true\n";
	host.start();
	ASSERT_TRUE(host.wait_for_menu()) << host.log();
	makeWorld(host, "Shared", "7");
	const std::string probe = dir.file("host/worlds/Shared/worldmods/meeting_probe");
	std::filesystem::create_directories(probe);
	std::ofstream(probe + "/mod.conf") << "name = meeting_probe\n";
	std::ofstream(probe + "/init.lua") << k_meeting_probe << k_no_first_join_hint;
	host.press_button(at::host_x, at::host_y, at::host_w, at::host_h);
	host.type_into(at::name_x, at::name_y, at::name_w, at::name_h, "Hostess");
	host.type_into(at::name_x, at::hpass_y, at::name_w, at::name_h, "hostpw");
	host.type_into(at::name_x, at::hport_y, at::hport_w, 0.7, std::to_string(port));
	host.screenshot("host-settings");
	host.press_button(at::play_x, at::play_y, at::play_w, at::play_h);
	ASSERT_TRUE(vxtest::wait_until([&] { return joined(host.log(), "Hostess"); }, 120000ms)) << host.log();
	ASSERT_TRUE(vxtest::wait_until([&] { return host.has("MEET stood Hostess"); }, 60000ms)) << host.log();

	Client guest(dir.file("guest"), "guest");
	guest.write_conf("enable_post_processing = false\n");
	guest.start();
	ASSERT_TRUE(guest.wait_for_menu()) << guest.log();
	fillJoinTab(guest, "127.0.0.1", std::to_string(port), "Guest");
	guest.screenshot("join-tab");
	guest.press_button(at::reg_x, at::join_y, at::join_w, at::join_h);
	guest.type_into(at::reg_field_x, at::reg_pass_y, at::reg_field_w, 0.7, "guestpw");
	guest.type_into(at::reg_field_x, at::reg_confirm_y, at::reg_field_w, 0.7, "guestpw");
	guest.press_button(at::reg_go_x, at::reg_go_y, at::reg_go_w, at::reg_go_h);
	ASSERT_TRUE(vxtest::wait_until([&] { return joined(host.log(), "Guest"); }, 120000ms)) << host.log()
			<< guest.log();
	ASSERT_TRUE(vxtest::wait_until([&] { return host.has("MEET stood Guest"); }, 60000ms)) << host.log();
	// The guest's server is kept for next time.
	EXPECT_NE(read_file(dir.file("guest/client/recent_servers.json")).find("127.0.0.1"), std::string::npos);

	// Each sees the other's figure across the yard: the whole scene against
	// its reference, and the red shirt where the other stands (a missing
	// model or skin draws no red there). The scene is shot again until it
	// settles (blocks and the other player arrive at their own pace).
	const std::string scene_box = "724x728+150+40";
	// Red well over green and blue, however bright the light of the hour.
	const auto is_shirt = [](const Rgb &c) { return c.r > 1.8 * c.g && c.r > 1.8 * c.b; };
	for (Client *c : {&host, &guest}) {
		SCOPED_TRACE(c == &host ? "the host sees the guest" : "the guest sees the host");
		const std::string step = "sees-the-other";
		const std::string reference = c == &host ? "tests/app/display/references/meeting_host.png"
							 : "tests/app/display/references/meeting_guest.png";
		EXPECT_EQ(settled_shot(*c, step, reference, scene_box), 0) << "see " << c->shot_path(step);
		const Rgb shirt = mean_colour(c->shot_path(step), 512, 185, 16, 20);
		EXPECT_TRUE(is_shirt(shirt)) << shirt.r << " " << shirt.g << " " << shirt.b << ", see "
					     << c->shot_path(step);
	}

	// The guest places sand on the grass between them with the right
	// button; the host's client gets it into its map and draws it.
	EXPECT_TRUE(host.has("WATCH host's map holds air at (0,80,0)")) << host.log();
	guest.bring_to_front();
	guest.click_at(512, 384, 3);
	ASSERT_TRUE(vxtest::wait_until([&] { return host.has("MEET placed "); }, 30000ms)) << host.log();
	EXPECT_TRUE(host.has("MEET placed sf_base:sand at (0,80,0) by Guest")) << host.log();
	EXPECT_TRUE(vxtest::wait_until(
			[&] { return host.has("WATCH host's map holds sf_base:sand at (0,80,0)"); }, 30000ms))
			<< host.log();
	EXPECT_EQ(settled_shot(host, "sees-the-placed-node", "tests/app/display/references/meeting_placed.png",
					  scene_box),
			0)
			<< "see " << host.shot_path("sees-the-placed-node");
	// Where the grass was under the crosshair: sand's hue now, red over
	// green over blue, where grass had green over red.
	const Rgb before = mean_colour(host.shot_path("sees-the-other"), 512, 330, 60, 40);
	const Rgb sand = mean_colour(host.shot_path("sees-the-placed-node"), 512, 330, 60, 40);
	EXPECT_GT(before.g, before.r);
	EXPECT_TRUE(sand.r > sand.g && sand.g > sand.b && sand.luma() > before.luma())
			<< sand.r << " " << sand.g << " " << sand.b << ", see " << host.shot_path("sees-the-placed-node");

	// A chat line of the guest reaches the hosting game.
	guest.key("t");
	std::this_thread::sleep_for(1000ms);
	guest.type_line("hello from the guest");
	EXPECT_TRUE(vxtest::wait_until([&] { return host.has("CHAT: <Guest> hello from the guest"); }, 30000ms))
			<< host.log();
	std::this_thread::sleep_for(1000ms);
	host.screenshot("chat-received");

	guest.close_window();
	EXPECT_EQ(guest.wait(90).exit_status, 0);
	ASSERT_TRUE(vxtest::wait_until([&] { return host.has("Guest leaves game"); }, 60000ms)) << host.log();
	host.close_window();
	EXPECT_EQ(host.wait(90).exit_status, 0);
}

TEST_F(MenuDedicatedServer, RegisterAndLogInAfterItsRestart)
{
	const int port = free_udp_port();
	vxtest::TempDir server_user;
	const ProcessOptions sopts = serverOptions(server_user);
	const std::vector<std::string> server_args = serverArgs(server_user, port);
	auto server = std::make_unique<BackgroundProcess>(vxtest::voxara_path(), server_args, sopts);
	const auto server_log = [&] { return read_file(server_user.file("debug.txt")); };
	ASSERT_TRUE(vxtest::wait_until([&] { return server_log().find("listening on") != std::string::npos; },
			120000ms))
			<< server_log();

	Client c(dir.file("user"), "player");
	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();
	fillJoinTab(c, "127.0.0.1", std::to_string(port), "Newcomer");
	c.press_button(at::reg_x, at::join_y, at::join_w, at::join_h);
	c.type_into(at::reg_field_x, at::reg_pass_y, at::reg_field_w, 0.7, "s3cret");
	c.type_into(at::reg_field_x, at::reg_confirm_y, at::reg_field_w, 0.7, "s3cret");
	c.screenshot("register");
	c.press_button(at::reg_go_x, at::reg_go_y, at::reg_go_w, at::reg_go_h);
	ASSERT_TRUE(vxtest::wait_until([&] { return joined(server_log(), "Newcomer"); }, 120000ms)) << server_log()
			<< c.log();
	c.screenshot("registered-in-game");
	c.close_window();
	EXPECT_EQ(c.wait(90).exit_status, 0);

	// The server restarts; the stored password logs the player in, a
	// wrong one is refused with the reason in the menu.
	kill(server->pid(), SIGTERM);
	server->wait(90);
	const size_t listening = count_of(server_log(), "listening on");
	server = std::make_unique<BackgroundProcess>(vxtest::voxara_path(), server_args, sopts);
	ASSERT_TRUE(vxtest::wait_until([&] { return count_of(server_log(), "listening on") > listening; }, 120000ms))
			<< server_log();
	const size_t joins_before = count_of(server_log(), "joins game");

	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();
	c.press_button(at::tab_x(1), at::tab_y, at::tab_w, at::tab_h);
	c.type_into(at::jpass_x, at::jname_y, at::jname_w, 0.7, "wrong");
	c.press_button(at::join_x, at::join_y, at::join_w, at::join_h);
	ASSERT_TRUE(vxtest::wait_until(
			[&] { return server_log().find("Newcomer at") != std::string::npos &&
					server_log().find("supplied wrong password") != std::string::npos; },
			120000ms))
			<< server_log();
	// Back in the menu, which shows the reason.
	ASSERT_TRUE(vxtest::wait_until([&] { return count_of(c.log(), "GUIEngine: Initializing Lua") >= 3; },
			120000ms))
			<< c.log();
	std::this_thread::sleep_for(2s);
	c.screenshot("wrong-password");
	EXPECT_EQ(count_of(server_log(), "joins game"), joins_before);

	c.press_button(at::tab_x(1), at::tab_y, at::tab_w, at::tab_h);
	c.type_into(at::jpass_x, at::jname_y, at::jname_w, 0.7, "s3cret");
	c.press_button(at::join_x, at::join_y, at::join_w, at::join_h);
	ASSERT_TRUE(vxtest::wait_until([&] { return count_of(server_log(), "joins game") > joins_before; }, 120000ms))
			<< server_log();
	EXPECT_TRUE(joined(server_log(), "Newcomer"));
	c.close_window();
	EXPECT_EQ(c.wait(90).exit_status, 0);
	kill(server->pid(), SIGTERM);
	server->wait(90);
}

TEST_F(MenuSettings, ChangedSettingIsWrittenAndKept)
{
	Client c(dir.file("user"), "player");
	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();
	c.press_button(at::tab_x(2), at::tab_y, at::tab_w, at::tab_h);
	c.type_into(at::search_x, at::search_y, at::search_w, at::search_h, "viewing");
	c.press_button(at::search_go_x, at::search_y, at::search_go_w, at::search_h);
	c.press_button(at::row_x, at::row_y, at::row_w, at::row_h);
	// Out of bounds first: refused, nothing written.
	c.type_into(at::value_x, at::value_y, at::value_w, 0.7, "5");
	c.press_button(at::apply_x, at::value_y, at::apply_w, 0.7);
	EXPECT_EQ(read_file(c.user() + "/pelldorn.conf").find("viewing_range"), std::string::npos);
	c.type_into(at::value_x, at::value_y, at::value_w, 0.7, "123");
	c.press_button(at::apply_x, at::value_y, at::apply_w, 0.7);
	// The answer counted may be an earlier one, logged late on a loaded
	// machine: the file gets its time.
	EXPECT_TRUE(vxtest::wait_until(
			[&] { return read_file(c.user() + "/pelldorn.conf").find("viewing_range = 123\n") != std::string::npos; },
			10000ms))
			<< read_file(c.user() + "/pelldorn.conf");
	c.screenshot("viewing-range-set");
	c.close_window();
	EXPECT_EQ(c.wait(90).exit_status, 0);

	// After a restart the value is still there.
	EXPECT_NE(read_file(c.user() + "/pelldorn.conf").find("viewing_range = 123\n"), std::string::npos);
	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();
	c.screenshot("after-restart");

	// Forward moves from W to U (a key no other action has) in the key
	// bindings; the file keeps the gamepad's binding beside it.
	c.press_button(at::tab_x(2), at::tab_y, at::tab_w, at::tab_h);
	c.type_into(at::search_x, at::search_y, at::search_w, at::search_h, "forward");
	c.press_button(at::search_go_x, at::search_y, at::search_go_w, at::search_h);
	c.press_button(at::row_x, at::row_y, at::row_w, at::row_h);
	c.type_into(at::value_x, at::value_y, at::value_w, 0.7, "u");
	c.press_button(at::apply_x, at::value_y, at::apply_w, 0.7);
	c.screenshot("forward-rebound");
	const std::string conf = read_file(c.user() + "/pelldorn.conf");
	std::smatch forward;
	ASSERT_TRUE(std::regex_search(conf, forward, std::regex("keymap_forward = ([^\n]*)\n"))) << conf;
	EXPECT_EQ(forward[1].str().find("SYSTEM_SCANCODE_26"), std::string::npos) << conf;
	EXPECT_NE(forward[1].str().find("|GAMEPAD_AXIS_MINUS_1"), std::string::npos) << conf;

	// The settings tab's "Touch layout" opens the editor over the menu;
	// its "Done" stores the layout, which the file has after the program
	// ends.
	// The menu's scripts answer nothing: the editor is the engine's.
	c.click(at::touch_x, at::touch_y, at::touch_w, at::touch_h);
	std::this_thread::sleep_for(1500ms);
	c.screenshot("touch-layout-editor");
	// "Add button", "Reset" and "Done" sit centred along the window's top;
	// Done is the right one (50 by 24 pixels in the 1024 by 768 window).
	c.click_at(565, 14);
	std::this_thread::sleep_for(1000ms);
	c.screenshot("touch-layout-done");

	// In a world: the old key leaves the player where it stands, the new
	// one walks it forward (north, +z).
	c.press_button(at::tab_x(0), at::tab_y, at::tab_w, at::tab_h);
	makeWorld(c, "Meadow", "11");
	const std::string probe = dir.file("user/worlds/Meadow/worldmods/walk_probe");
	std::filesystem::create_directories(probe);
	std::ofstream(probe + "/mod.conf") << "name = walk_probe\n";
	std::ofstream(probe + "/init.lua") << k_walk_probe;
	c.press_button(at::play_x, at::play_y, at::play_w, at::play_h);
	ASSERT_TRUE(vxtest::wait_until([&] { return c.has("WALK stood"); }, 120000ms)) << c.log();
	// Standing still: no new position for a second.
	std::optional<double> start;
	ASSERT_TRUE(vxtest::wait_until(
			[&] {
				const size_t lines = count_of(c.log(), "WALK at ");
				std::this_thread::sleep_for(1000ms);
				start = last_walk_z(c.log());
				return start && count_of(c.log(), "WALK at ") == lines;
			},
			60000ms))
			<< c.log();
	EXPECT_NEAR(*start, -6.0, 0.2) << c.log();
	c.screenshot("standing");

	c.hold_key("w", 1000ms);
	std::this_thread::sleep_for(1000ms);
	EXPECT_NEAR(last_walk_z(c.log()).value_or(99), *start, 0.1) << "W still moves the player\n" << c.log();

	c.hold_key("u", 1000ms);
	EXPECT_TRUE(vxtest::wait_until([&] { return last_walk_z(c.log()).value_or(-99) > *start + 1.5; }, 10000ms))
			<< "U did not walk the player forward\n" << c.log();
	c.screenshot("walked");

	// The pause menu from the keyboard: the focus starts on Continue and
	// Tab walks down the buttons; Enter presses the one reached, "Exit to
	// Menu" three steps down.
	c.key("Escape");
	std::this_thread::sleep_for(1500ms);
	const size_t menus = count_of(c.log(), "GUIEngine: Initializing Lua");
	for (int i = 0; i < 3; ++i)
		c.key("Tab");
	std::this_thread::sleep_for(500ms);
	c.screenshot("pause-menu-tabbed");
	c.key("Return");
	EXPECT_TRUE(vxtest::wait_until(
			[&] { return count_of(c.log(), "GUIEngine: Initializing Lua") > menus; }, 30000ms))
			<< "Tab and Enter did not reach \"Exit to Menu\" (see " << c.shot_path("pause-menu-tabbed") << ")\n"
			<< c.log();

	c.close_window();
	EXPECT_EQ(c.wait(90).exit_status, 0);
	EXPECT_NE(read_file(c.user() + "/pelldorn.conf").find("\ntouch_layout = {"), std::string::npos)
			<< read_file(c.user() + "/pelldorn.conf");
}

// A mod of the user folder switched on in a world's Mods dialog is loaded
// when the world is played: the dialog writes the world's world.zm, the
// file the server reads, and leaves every other line of it as it was; the
// world list counts it. A broken world mod's error is shown whole.
TEST_F(MenuWorldMods, ModSwitchedOnInTheMenuLoads)
{
	Client c(dir.file("user"), "player");
	// The boxes compared show the same sky behind the form in every run.
	c.write_conf("menu_clouds = false\n");
	const std::string mod = dir.file("user/mods/hello_probe");
	std::filesystem::create_directories(mod);
	std::ofstream(mod + "/mod.conf") << "name = hello_probe\ndescription = Says hello when loaded.\n";
	std::ofstream(mod + "/init.lua") << "core.log(\"action\", \"HELLO PROBE loaded\")\n";
	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();
	makeWorld(c, "Modded", "7");
	const std::string conf_path = c.user() + "/worlds/Modded/world.zm";
	// Lines a player or another tool put there: a comment and a mod taken
	// from one folder only.
	std::ofstream(conf_path, std::ios::app) << "# kept by hand\nload_mod_elsewhere = mods/elsewhere\n";
	const std::string before = read_file(conf_path);

	c.screenshot("mods-before");
	c.press_button(at::mods_x, at::mods_y, at::mods_w, at::mods_h);
	c.press_button(at::mod_row_x, at::mod_row_y, at::mod_row_w, at::mod_row_h);
	c.screenshot("mod-switched-on");
	c.press_button(at::mods_save_x, at::mods_save_y, at::mods_save_w, at::mods_save_h);
	const std::string after = read_file(conf_path);
	EXPECT_EQ(after, before + "load_mod_hello_probe = true\n") << "see " << c.shot_path("mod-switched-on");
	EXPECT_FALSE(std::filesystem::exists(c.user() + "/worlds/Modded/world.mt"));
	// The world list's mod count has the mod switched on.
	c.screenshot("mods-after");
	EXPECT_GT(boxes_apart(c.shot_path("mods-before"), c.shot_path("mods-after"), at::mods_summary_box), 0)
			<< "the mod count stayed, see " << c.shot_path("mods-after");

	// A world mod with a mistake: the game ends at once and the menu shows
	// the whole error, its long path wrapped inside the text, with OK to go
	// on.
	const std::string broken = c.user() + "/worlds/Modded/worldmods/a_mod_in_a_folder_whose_name_is_longer_than_"
				       "a_whole_line_of_the_error_text_at_the_size_the_test_shows_it_even_below_a_short_"
				       "temporary_folder";
	std::filesystem::create_directories(broken);
	std::ofstream(broken + "/mod.conf") << "name = broken_probe\n";
	std::ofstream(broken + "/init.lua") << "local x = 1\nlocal y = nil + x\n";
	const size_t menus = count_of(c.log(), "GUIEngine: Initializing Lua");
	c.press_button(at::play_x, at::play_y, at::play_w, at::play_h);
	ASSERT_TRUE(vxtest::wait_until(
			[&] { return count_of(c.log(), "GUIEngine: Initializing Lua") > menus; }, 120000ms))
			<< c.log();
	std::this_thread::sleep_for(2s);
	c.screenshot("broken-mod");
	EXPECT_EQ(differing_pixels(c.shot_path("broken-mod"), "tests/app/display/references/menu_error_ok.png",
				  at::error_ok_box),
			0)
			<< "no error dialog, see " << c.shot_path("broken-mod");
	// Its lines: the head, the path (cut into two lines at least, as it is
	// longer than one), the reason with the line number, the stack's two
	// and the pointer to debug.txt.
	EXPECT_GE(text_lines(c.shot_path("broken-mod"), at::error_text_box), 7) << "see " << c.shot_path("broken-mod");
	EXPECT_EQ(bright_pixels(c.shot_path("broken-mod"), at::error_text_right_of_box), 0)
			<< "text runs past the box, see " << c.shot_path("broken-mod");
	c.press_button(at::error_ok_x, at::error_ok_y, at::error_ok_w, at::error_ok_h);
	std::filesystem::remove_all(broken);

	c.press_button(at::play_x, at::play_y, at::play_w, at::play_h);
	ASSERT_TRUE(vxtest::wait_until([&] { return c.has("HELLO PROBE loaded"); }, 120000ms)) << c.log();
	c.close_window();
	EXPECT_EQ(c.wait(90).exit_status, 0);
}

// The menu is heard: every button clicks, tabs and dialog buttons too, and
// the click of the button that ends the menu plays to its end before the
// program goes. Recorded by OpenAL Soft's wave writer in place of a sound
// card.
TEST_F(MenuSounds, EveryButtonClicksAndQuitIsHeardToTheEnd)
{
	Client c(dir.file("user"), "player");
	// The window may not have the focus under the virtual display: the same
	// volume either way.
	c.write_conf("sound_volume = 1\nsound_volume_unfocused = 1\n");
	const std::string wav = dir.file("heard.wav");
	std::ofstream(dir.file("alsoft.conf")) << "[general]\ndrivers=wave\nchannels=mono\nsample-type=int16\n"
						  "frequency=44100\n[wave]\nfile=" << wav << "\n";
	c.extra_env = {{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", dir.file("alsoft.conf")}};
	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();
	// A tab, another tab, a button that opens a dialog, the dialog's
	// Cancel, each a second apart; then Quit.
	c.press_button(at::tab_x(1), at::tab_y, at::tab_w, at::tab_h);
	std::this_thread::sleep_for(1000ms);
	c.press_button(at::tab_x(0), at::tab_y, at::tab_w, at::tab_h);
	std::this_thread::sleep_for(1000ms);
	c.press_button(at::new_x, at::new_y, at::new_w, at::new_h);
	std::this_thread::sleep_for(1000ms);
	c.press_button(at::cw_cancel_x, at::create_y, at::create_w, at::create_h);
	std::this_thread::sleep_for(1000ms);
	c.click(at::quit_x, at::quit_y, at::quit_w, at::quit_h);
	const ProcessResult r = c.wait(90);
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_EQ(r.exit_status, 0) << r.err;

	const std::vector<SoundBurst> bursts = sound_bursts(wav);
	std::ostringstream seen;
	for (const SoundBurst &b : bursts)
		seen << b.start << " s for " << b.seconds << " s\n";
	ASSERT_EQ(bursts.size(), 5u) << seen.str() << c.log();
	// Quit's click is as long as the others: nothing cut it short.
	EXPECT_NEAR(bursts.back().seconds, bursts.front().seconds, 0.005) << seen.str();
}

// Where the key list and the Content tab told the player wrong: the pause
// menu's key reads "(none)" though Esc opens it; the game that comes with
// the program is offered for removal where its folder is writable (here:
// a checkout inside the temporary folder); a long path is cut at the text's
// right edge. The menu's clouds are off, so the boxes compared show the
// same sky behind the form in every run.
TEST_F(MenuKeysAndContent, PauseKeyBuiltInGameAndLongPaths)
{
	Client c(dir.file("user"), "player");
	c.write_conf("menu_clouds = false\n");
	// The build's share folder links to the checkout's games: the checkout
	// as the temporary folder makes them writable for the menu.
	const std::string share = std::filesystem::path(vxtest::voxara_path()).parent_path().parent_path().string();
	c.extra_env = {{"TMPDIR", VX_SOURCE_DIR}};
	const std::string mod = dir.file("user/mods/a_mod_kept_in_a_folder_whose_name_is_long_enough_to_run_past_the_"
					 "right_edge_of_the_content_tab");
	std::filesystem::create_directories(mod);
	std::ofstream(mod + "/mod.conf") << "name = long_folder_mod\n";
	std::ofstream(mod + "/init.lua") << "";
	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();

	c.press_button(at::tab_x(2), at::tab_y, at::tab_w, at::tab_h);
	c.type_into(at::search_x, at::search_y, at::search_w, at::search_h, "pause");
	c.press_button(at::search_go_x, at::search_y, at::search_go_w, at::search_h);
	c.screenshot("pause-key");
	EXPECT_EQ(differing_pixels(c.shot_path("pause-key"), "tests/app/display/references/menu_pause_key_row.png",
				  "302x30+202+252"),
			0)
			<< "see " << c.shot_path("pause-key");

	// The text of the chosen content ends before the box's right edge.
	const std::string text_edge = "10x200+810+222";
	// Where Remove would be.
	const std::string remove_box = "146x36+676+472";
	c.press_button(at::tab_x(3), at::tab_y, at::tab_w, at::tab_h);
	c.press_button(at::row_x, at::row_y, at::row_w, at::row_h);
	c.screenshot("built-in-game");
	EXPECT_EQ(differing_pixels(c.shot_path("built-in-game"), "tests/app/display/references/menu_no_remove.png",
				  remove_box),
			0)
			<< "see " << c.shot_path("built-in-game");
	EXPECT_EQ(bright_pixels(c.shot_path("built-in-game"), text_edge), 0) << "see " << c.shot_path("built-in-game");

	c.press_button(at::row_x, at::row_y + 0.65, at::row_w, at::row_h);
	c.screenshot("long-folder-mod");
	EXPECT_EQ(differing_pixels(c.shot_path("long-folder-mod"), "tests/app/display/references/menu_remove.png",
				  remove_box),
			0)
			<< "see " << c.shot_path("long-folder-mod");
	EXPECT_EQ(bright_pixels(c.shot_path("long-folder-mod"), text_edge), 0) << "see " << c.shot_path("long-folder-mod");
	c.close_window();
	EXPECT_EQ(c.wait(90).exit_status, 0);
	EXPECT_TRUE(std::filesystem::exists(share + "/games/stonefield/game.conf"));
}

// A join refused because the name is new, then Register: the dialog keeps
// the password typed on the Join tab (typed once more to confirm it) and
// the refusal's reason is gone from the form.
TEST_F(MenuRegisterAfterRefusal, PasswordKeptAndOldReasonCleared)
{
	const int port = free_udp_port();
	vxtest::TempDir server_user;
	BackgroundProcess server(vxtest::voxara_path(), serverArgs(server_user, port), serverOptions(server_user));
	const auto server_log = [&] { return read_file(server_user.file("debug.txt")); };
	ASSERT_TRUE(vxtest::wait_until([&] { return server_log().find("listening on") != std::string::npos; },
			120000ms))
			<< server_log();

	Client c(dir.file("user"), "player");
	c.write_conf("menu_clouds = false\n");
	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();
	fillJoinTab(c, "127.0.0.1", std::to_string(port), "Newcomer");
	c.type_into(at::jpass_x, at::jname_y, at::jname_w, 0.7, "s3cret");
	c.press_button(at::join_x, at::join_y, at::join_w, at::join_h);
	ASSERT_TRUE(vxtest::wait_until([&] { return count_of(c.log(), "GUIEngine: Initializing Lua") >= 2; },
			120000ms))
			<< c.log();
	std::this_thread::sleep_for(2s);
	c.screenshot("refused");
	// The form's notice line, at its bottom.
	const std::string notice_box = "620x44+202+550";
	EXPECT_GT(bright_pixels(c.shot_path("refused"), notice_box), 0) << "no reason shown, see "
									<< c.shot_path("refused");

	// The new menu's Join tab: the password typed again, then Register.
	c.type_into(at::jpass_x, at::jname_y, at::jname_w, 0.7, "s3cret");
	c.press_button(at::reg_x, at::join_y, at::join_w, at::join_h);
	c.screenshot("register");
	EXPECT_EQ(differing_pixels(c.shot_path("register"), "tests/app/display/references/menu_register_notice.png",
				  notice_box),
			0)
			<< "see " << c.shot_path("register");
	// The password's caption and, beside the field, what an empty field
	// means, each whole. (The boxes leave out the fields, where a cursor
	// blinks.)
	for (const auto &[reference, box] : {std::pair{"menu_register_caption.png", at::register_caption_box},
			     std::pair{"menu_register_hint.png", at::register_hint_box}}) {
		EXPECT_EQ(differing_pixels(c.shot_path("register"), std::string("tests/app/display/references/") + reference,
					  box),
				0)
				<< reference << ": see " << c.shot_path("register");
	}
	c.type_into(at::reg_field_x, at::reg_confirm_y, at::reg_field_w, 0.7, "s3cret");
	c.press_button(at::reg_go_x, at::reg_go_y, at::reg_go_w, at::reg_go_h);
	EXPECT_TRUE(vxtest::wait_until([&] { return joined(server_log(), "Newcomer"); }, 120000ms))
			<< server_log() << c.log();
	c.screenshot("registered-in-game");
	c.close_window();
	EXPECT_EQ(c.wait(90).exit_status, 0);
	kill(server.pid(), SIGTERM);
	server.wait(90);
}

// The menu's own Quit ends the program as a player expects: status 0, the
// launcher's whole stop order in the log, the settings file kept.
TEST_F(MenuQuit, QuitButtonEndsTheProgram)
{
	Client c(dir.file("user"), "player");
	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();
	c.click(at::quit_x, at::quit_y, at::quit_w, at::quit_h);
	const ProcessResult r = c.wait(90);
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_EQ(r.exit_status, 0) << r.err;
	const std::string log = c.log();
	size_t at = 0;
	for (const char *step : {"setting callbacks", "input", "menu clouds", "fonts", "game callback",
			     "rendering engine", "event receiver", "sound"}) {
		const std::string line = std::string("ClientLauncher: stopped ") + step + "\n";
		const size_t found = log.find(line, at);
		ASSERT_NE(found, std::string::npos) << "no \"" << line << "\" after the previous step\n" << log;
		at = found + line.size();
	}
	// No game was started on the way out.
	EXPECT_EQ(log.find("Selected world"), std::string::npos) << log;
	EXPECT_NE(read_file(c.user() + "/pelldorn.conf").find("screen_w = 1024\n"), std::string::npos)
			<< read_file(c.user() + "/pelldorn.conf");
}

// Joins that cannot succeed bring the menu back with the reason, and the
// menu goes on working.
TEST_F(MenuJoinErrors, UnresolvableAddressAndSilentServer)
{
	Client c(dir.file("user"), "player");
	c.start();
	ASSERT_TRUE(c.wait_for_menu()) << c.log();
	const struct
	{
		std::string step, address, port;
	} cases[] = {
		{"unresolvable", "no-such-host.invalid", "30000"},
		// Nobody listens there: the connection times out.
		{"silent", "127.0.0.1", std::to_string(free_udp_port())},
	};
	size_t menus = count_of(c.log(), "GUIEngine: Initializing Lua");
	for (const auto &k : cases) {
		SCOPED_TRACE(k.step);
		fillJoinTab(c, k.address, k.port, "Ann");
		c.press_button(at::join_x, at::join_y, at::join_w, at::join_h);
		ASSERT_TRUE(vxtest::wait_until(
				[&] { return count_of(c.log(), "GUIEngine: Initializing Lua") > menus; }, 120000ms))
				<< c.log();
		menus = count_of(c.log(), "GUIEngine: Initializing Lua");
		std::this_thread::sleep_for(2s);
		c.screenshot(k.step);
		EXPECT_TRUE(c.running());
	}
	EXPECT_TRUE(c.has("Connection timed out.")) << c.log();
	// Servers the game never got into are no recent servers.
	const std::string recent = read_file(c.user() + "/client/recent_servers.json");
	for (const auto &k : cases)
		EXPECT_EQ(recent.find(k.address), std::string::npos) << recent;
	c.close_window();
	EXPECT_EQ(c.wait(90).exit_status, 0);
}

} // namespace

#include <X11/Xlib.h>

namespace
{
void request_window_close(unsigned long window)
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
} // namespace
