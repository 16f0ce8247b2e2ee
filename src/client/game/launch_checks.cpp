#include "client/game/launch_checks.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "world/objects/player.h"

namespace
{

enum class PasswordFileRead
{
	OK,
	UNREADABLE,
	TOO_LONG,
};

// Reads the first line only, never more than the limit: the file may be
// anything the user pointed at. A CR before the newline is dropped so files
// written on Windows give the same password.
PasswordFileRead read_password_file_line(const std::string &path, std::string &password)
{
	std::error_code ec;
	if (std::filesystem::is_directory(path, ec))
		return PasswordFileRead::UNREADABLE;
	std::ifstream file(path, std::ios::binary);
	if (!file.good())
		return PasswordFileRead::UNREADABLE;
	std::string line;
	char c;
	while (file.get(c)) {
		if (c == '\n')
			break;
		if (line.size() >= k_password_file_line_limit)
			return PasswordFileRead::TOO_LONG;
		line.push_back(c);
	}
	if (file.bad())
		return PasswordFileRead::UNREADABLE;
	if (!line.empty() && line.back() == '\r')
		line.pop_back();
	password = std::move(line);
	return PasswordFileRead::OK;
}

enum class MenuPort
{
	KEEP,
	SET,
	INVALID,
};

// The menu's port text: leading blanks and a sign, then digits up to the
// first other character. No number or 0 keeps the current port; anything
// outside 1..65535 is refused rather than wrapped to another port.
MenuPort parse_menu_port(const std::string &text, u16 &port)
{
	size_t i = 0;
	while (i < text.size() && std::isspace((unsigned char)text[i]))
		++i;
	bool negative = false;
	if (i < text.size() && (text[i] == '+' || text[i] == '-'))
		negative = text[i++] == '-';
	unsigned long value = 0;
	bool too_big = false;
	size_t digits = 0;
	for (; i < text.size() && std::isdigit((unsigned char)text[i]); ++i, ++digits) {
		value = value * 10 + unsigned(text[i] - '0');
		if (value > 65535) {
			too_big = true;
			value = 65536;
		}
	}
	if (digits == 0 || (value == 0 && !too_big))
		return MenuPort::KEEP;
	if (negative || too_big)
		return MenuPort::INVALID;
	port = u16(value);
	return MenuPort::SET;
}

std::string start_setting_text(const char *name)
{
	std::string value;
	g_settings->getNoEx(name, value);
	return value;
}

bool fail_logged(GameErrorData &error, const std::string &message)
{
	error.error_message = message;
	errorstream << message << std::endl;
	return false;
}

// Steps of the main menu that belong to the launch: the menu's answer
// taken into the start request.
bool take_main_menu_choice(GameStartData &start, GameErrorData &error, MainMenuRunner &menu)
{
	MainMenuData data;
	data.name = start.name;
	data.password = start.password;
	data.address = start.address;
	data.start_mode = start.start_mode;
	data.allow_login_or_register = start.allow_login_or_register;
	data.port = std::to_string(start.udp_port);
	data.errordata = &error;
	if (!menu.runMainMenu(data))
		return false;
	// The menu itself failed: shown again with the message.
	if (!error.error_message.empty())
		return false;

	switch (parse_menu_port(data.port, start.udp_port)) {
	case MenuPort::INVALID:
		return fail_logged(error, strgettext("Invalid port: ") + data.port);
	case MenuPort::KEEP:
	case MenuPort::SET:
		break;
	}

	std::vector<WorldSpec> worlds = getAvailableWorlds();
	if (data.selected_world >= 0 && size_t(data.selected_world) < worlds.size()) {
		start.world_spec = worlds[data.selected_world];
		start.world_path = start.world_spec.path;
	}

	start.name = data.name;
	start.password = data.password;
	start.address = data.address;
	start.start_mode = data.start_mode;
	start.allow_login_or_register = data.allow_login_or_register;
	return true;
}

} // namespace

LaunchMode init_start_request(GameStartData &start, const GameParams &params, const Settings &cmd_args)
{
	static_cast<GameParams &>(start) = params;
	static_cast<GameClientData &>(start) = GameClientData();
	start.world_spec = WorldSpec();

	LaunchMode mode;
	mode.skip_main_menu = cmd_args.getFlag("go");

	start.address = start_setting_text("address");
	if (cmd_args.exists("address")) {
		start.start_mode = 2;
		start.address = cmd_args.get("address");
		start.world_path.clear();
		start.name = start_setting_text("name");
	}
	if (!start.world_path.empty()) {
		start.start_mode = 0;
		start.address.clear();
	}
	if (cmd_args.exists("name"))
		start.name = cmd_args.get("name");
	if (!start.world_path.empty()) {
		if (!start.name.empty())
			start.start_mode = 1;
		start.world_spec = WorldSpec(start.world_path, strgettext("[--world parameter]"),
				getWorldGameId(start.world_path, true));
	}

	mode.random_input = g_settings->getFlag("random_input") || cmd_args.getFlag("random-input");
	return mode;
}

bool launch_game(GameStartData &start, GameErrorData &error, const Settings &cmd_args,
		bool skip_main_menu, MainMenuRunner *menu)
{
	if (cmd_args.exists("password"))
		start.password = cmd_args.get("password");

	if (cmd_args.exists("password-file")) {
		const std::string path = cmd_args.get("password-file");
		switch (read_password_file_line(path, start.password)) {
		case PasswordFileRead::OK:
			break;
		case PasswordFileRead::UNREADABLE:
			return fail_logged(error, strgettext("Provided password file failed to open: ") + path);
		case PasswordFileRead::TOO_LONG:
			return fail_logged(error, strgettext("The first line of the password file is too long: ") + path);
		}
	}

	if (!skip_main_menu) {
		if (!menu)
			return fail_logged(error, "There is no main menu to choose a game with.");
		if (!take_main_menu_choice(start, error, *menu))
			return false;
	}

	if (start.start_mode == 0) {
		start.name = "singleplayer";
		start.password.clear();
		start.udp_port = 0;
	} else if (start.name.empty()) {
		return fail_logged(error, strgettext("Please choose a name!"));
	}

	// Checked before it is stored, so a bad name never reaches the
	// configuration file.
	if (!is_valid_player_name(start.name))
		return fail_logged(error, strgettext("Player name is invalid."));
	if (start.start_mode != 0)
		g_settings->set("name", start.name);

	// Joining nowhere would start a server of our own without a world.
	if (start.start_mode == 2 && start.address.empty()) {
		error.setError(strgettext("No world selected and no address provided. Nothing to do."), false);
		return false;
	}

	if (start.start_mode == 0 || start.start_mode == 1) {
		if (start.world_spec.path.empty()) {
			error.setError(strgettext("No world selected and no address provided. Nothing to do."), false);
			return false;
		}
		infostream << "Selected world: " << start.world_spec.name << " [" << start.world_spec.path << "]"
			   << std::endl;
		const bool exists = getWorldExists(start.world_spec.path);
		if (exists) {
			SubgameSpec found = findWorldSubgame(start.world_spec.path);
			if (found.isValid())
				start.subgame = found;
		}
		if (!start.subgame.isValid()) {
			if (exists)
				error.setError(strgettext("Could not find or load game: ") + start.world_spec.gameid, false);
			else
				error.setError(strgettext("World does not exist and no game selected to create one."), false);
			return false;
		}
	}
	return true;
}
