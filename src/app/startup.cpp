// main(): from the command line and the environment to the run mode.
//
// Order matters: console logging is set up before anything can fail; the
// informational requests (help, version, then after the path set-up the
// game and world lists) answer before the common initialisation, so they
// neither read the configuration nor open the debug file.
#include "app/startup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <vector>

#include "app/dedicated_server.h"
#include "app/game_configure.h"
#include "app/startup_common.h"
#include "app/startup_reports.h"
#include "app/world_map_meta.h"
#include "base/system/debug.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "app/font_engine_start.h"
#include "client/game/clientlauncher.h"
#include "content/gameparams.h"
#include "content/subgames.h"
#include "gui/menus/main_menu_runner.h"
#include "play/game.h"
#include "server/world/serverenvironment.h"

FileLogOutput file_log_output;
std::map<std::string, ValueSpec> allowed_options;

// Help lines start their text in this column.
static const size_t HELP_TEXT_COLUMN = 30;
static const size_t BACKEND_LABEL_WIDTH = 16;

void fill_allowed_options()
{
	allowed_options.clear();
	auto add = [](const char *name, ValueType type, const char *help) {
		allowed_options.emplace(name, ValueSpec(type, gettext_lookup(help)));
	};
	add("help", VALUE_FLAG, "Show allowed options");
	add("version", VALUE_FLAG, "Show version information");
	add("config", VALUE_STRING, "Load configuration from specified file");
	add("port", VALUE_STRING, "Set network port (UDP)");
	add("world", VALUE_STRING, "Set world path (implies local game if used with option --go)");
	add("worldname", VALUE_STRING, "Set world by name (implies local game if used with option --go)");
	add("worldlist", VALUE_STRING,
			"Get list of worlds ('path' lists paths, 'name' lists names, 'both' lists both)");
	add("map-dir", VALUE_STRING, "Same as --world (deprecated)");
	add("gameid", VALUE_STRING, "Set gameid (\"--gameid list\" prints available ones)");
	add("quiet", VALUE_FLAG, "Print only errors to console");
	add("color", VALUE_STRING, "Coloured logs ('always', 'never' or 'auto'), default: 'auto'");
	add("log-timestamp", VALUE_STRING,
			"Timestamped logs ('wall', 'relative' or 'none'), default: 'wall'");
	add("info", VALUE_FLAG, "Print more information to console");
	add("verbose", VALUE_FLAG, "Print even more information to console");
	add("trace", VALUE_FLAG, "Print enormous amounts of information to log and console");
	add("logfile", VALUE_STRING, "Set log file path ('' = no logging)");
	add("console", VALUE_FLAG, "Start with the console open (Windows only)");
	add("debugger", VALUE_FLAG,
			"Try to automatically attach a debugger before starting (convenience option)");
	add("server", VALUE_FLAG, "Behave as dedicated server");
	add("migrate", VALUE_STRING,
			"Migrate from current map backend to another (requires --server flag)");
	add("migrate-players", VALUE_STRING,
			"Migrate from current players backend to another (requires --server flag)");
	add("migrate-auth", VALUE_STRING,
			"Migrate from current auth backend to another (requires --server flag)");
	add("migrate-mod-storage", VALUE_STRING,
			"Migrate from current mod storage backend to another (requires --server flag)");
	add("terminal", VALUE_FLAG, "Enable ncurses interactive terminal (requires --server flag)");
	add("recompress", VALUE_FLAG,
			"Recompress the blocks of the given map database (requires --server flag)");
	add("address", VALUE_STRING, "Address to connect to ('' = local game)");
	add("random-input", VALUE_FLAG, "Enable random user input (for testing)");
	add("name", VALUE_STRING, "Set player name");
	add("password", VALUE_STRING, "Set password");
	add("password-file", VALUE_STRING, "Set password from contents of file");
	add("go", VALUE_FLAG, "Skip main menu, go directly in-game");
	add("insecure-no-sandbox", VALUE_FLAG, "Disable server Lua sandbox (INSECURE!)");
}

static std::string padded(std::string text, size_t width)
{
	if (text.size() < width)
		text.append(width - text.size(), ' ');
	return text;
}

// Sorted, without duplicates, joined by ", ".
static std::string backend_list(const std::vector<std::string> &names)
{
	const std::set<std::string> sorted(names.begin(), names.end());
	std::string result;
	for (const std::string &name : sorted)
		result += (result.empty() ? "" : ", ") + name;
	return result;
}

void print_help(std::ostream &os, const std::map<std::string, ValueSpec> &options)
{
	os << strgettext("Allowed options:") << std::endl;
	const std::string value_tag = strgettext(" <value>");
	for (const auto &[name, spec] : options) {
		std::string head = "  --" + name;
		if (spec.type != VALUE_FLAG)
			head += value_tag;
		if (head.size() < HELP_TEXT_COLUMN)
			os << padded(head, HELP_TEXT_COLUMN);
		else
			os << head << std::endl << std::string(HELP_TEXT_COLUMN, ' ');
		if (spec.help)
			os << spec.help;
		os << std::endl;
	}
	os << std::endl;

	const std::pair<const char *, std::vector<std::string>> backends[] = {
		{"map", {"sqlite3", "dummy", "leveldb"}},
		{"players", ServerEnvironment::getPlayerDatabaseBackends()},
		{"auth", ServerEnvironment::getAuthDatabaseBackends()},
		{"mod storage", {"sqlite3", "files", "dummy"}},
	};
	os << "Supported database backends:";
	for (const auto &[label, names] : backends) {
		os << std::endl << "  " << padded(label, BACKEND_LABEL_WIDTH) << ": "
				<< backend_list(names);
	}
	os << std::endl;
}

void read_environment_options(Settings &cmd_args)
{
	// Later rules win; the command line, parsed afterwards, wins over all.
	const char *value = getenv("CLICOLOR");
	if (value && strcmp(value, "0") == 0)
		cmd_args.set("color", "never");
	value = getenv("NO_COLOR");
	if (value && value[0] != '\0')
		cmd_args.set("color", "never");
	value = getenv("CLICOLOR_FORCE");
	if (value && strcmp(value, "0") != 0)
		cmd_args.set("color", "always");
	value = getenv("LOG_TIMESTAMP");
	if (value)
		cmd_args.set("log-timestamp", value);
}

bool apply_console_log_options(const Settings &cmd_args)
{
	if (cmd_args.getFlag("quiet")) {
		g_logger.removeOutput(&stderr_output);
		g_logger.addOutputMaxLevel(&stderr_output, LL_ERROR);
	}

	std::string color;
	cmd_args.getNoEx("color", color);
	if (!color.empty()) {
		if (color == "auto") {
			Logger::color_mode = 2;
		} else if (color == "never") {
			Logger::color_mode = 0;
		} else if (color == "always") {
			Logger::color_mode = 1;
		} else {
			errorstream << "Invalid color mode: " << color << std::endl;
			return false;
		}
	}

	std::string timestamp;
	cmd_args.getNoEx("log-timestamp", timestamp);
	if (!timestamp.empty()) {
		if (timestamp == "none") {
			Logger::timestamp_mode = 0;
		} else if (timestamp == "wall") {
			Logger::timestamp_mode = 1;
		} else if (timestamp == "relative") {
			Logger::timestamp_mode = 2;
		} else {
			errorstream << "Invalid timestamp mode: " << timestamp << std::endl;
			return false;
		}
	}

	// Single levels, so --quiet --info shows errors and info lines only.
	const bool trace = cmd_args.getFlag("trace");
	const bool verbose = trace || cmd_args.getFlag("verbose");
	if (verbose || cmd_args.getFlag("info"))
		g_logger.addOutput(&stderr_output, LL_INFO);
	if (verbose)
		g_logger.addOutput(&stderr_output, LL_VERBOSE);
	if (trace) {
		dstream << strgettext("Enabling trace level debug output") << std::endl;
		g_logger.addOutput(&stderr_output, LL_TRACE);
	}
	return true;
}

bool hide_password_arguments(int argc, char *argv[])
{
	// Whatever follows "--password" is blanked, even when the parser took
	// it for something else or stopped before it: the settings already
	// hold their copies, and a secret must not stay readable.
	bool found = false;
	for (int i = 1; i + 1 < argc; i++) {
		if (strcmp(argv[i], "--password") != 0)
			continue;
		i++;
		memset(argv[i], 'x', strlen(argv[i]));
		found = true;
	}
	if (found) {
		warningstream << "A password given with --password is visible to other users "
				"of this machine while the program starts; use --password-file instead."
				<< std::endl;
	}
	return found;
}

// Warns when started under the engine's earlier name.
static void check_executable_name(int argc, char *argv[])
{
	std::string name = (argc > 0 && argv[0]) ? argv[0] : "";
	const size_t sep = name.find_last_of("/\\");
	if (sep != std::string::npos)
		name.erase(0, sep + 1);
	for (char &c : name) {
		if (c >= 'A' && c <= 'Z')
			c = (char)(c - 'A' + 'a');
	}
	if (name.size() >= 8 && name.compare(0, 8, "pelldorn") == 0) {
		warningstream << "The executable " << name
				<< " is a deprecated alias, please use voxara instead." << std::endl;
	}
}

// The start-up steps from the log options to the run mode; main() guards
// them against escaping exceptions.
static int run_startup(const Settings &cmd_args, int argc, char *argv[],
		int saved_argc, char *saved_argv[])
{
	if (!apply_console_log_options(cmd_args))
		return 1;

	if (cmd_args.getFlag("debugger"))
		restart_under_debugger(saved_argc, saved_argv);

	check_executable_name(argc, argv);

	porting::signal_handler_init();
	porting::initializePaths();
	install_new_map_meta_writer();
	if (!fs::CreateAllDirs(porting::path_user)) {
		errorstream << "Cannot create user data directory" << std::endl;
		return 1;
	}

	std::string gameid;
	if (cmd_args.getNoEx("gameid", gameid) && gameid == "list") {
		for (const std::string &id : getAvailableGameIds())
			rawstream << id << std::endl;
		return 0;
	}

	std::string worldlist;
	if (cmd_args.getNoEx("worldlist", worldlist)) {
		if (worldlist == "name") {
			list_worlds(true, false);
		} else if (worldlist == "path") {
			list_worlds(false, true);
		} else if (worldlist == "both") {
			list_worlds(true, true);
		} else {
			errorstream << "Invalid --worldlist value: " << worldlist << std::endl;
			return 1;
		}
		return 0;
	}

	if (!init_common(cmd_args, argc, argv))
		return 1;

	if (g_settings->getBool("enable_console"))
		porting::attachOrCreateConsole();

	GameParams game_params;
	game_params.dedicated = cmd_args.getFlag("server");
	if (game_params.dedicated)
		porting::attachOrCreateConsole();
	if (!game_configure(&game_params, cmd_args))
		return 1;
	sanity_check(!game_params.world_path.empty());

	if (game_params.dedicated)
		return run_dedicated_server(game_params, cmd_args) ? 0 : 1;

	bool ok;
	{
		ClientLauncher launcher(start_program_font_engine,
				[](InputHandler *input, RenderingEngine *rendering_engine, GameStartData &start,
						GameErrorData &error, ChatBackend &chat) {
					the_game(&porting::g_killed, input, rendering_engine, start, error, chat);
				},
				[](RenderingEngine *rendering_engine, IMenuManager *menu_manager, std::atomic<int> &kill) {
					return std::make_unique<GUIEngineMenuRunner>(rendering_engine, menu_manager, kill, g_first_run);
				});
		ok = launcher.run(game_params, cmd_args);
	}
	if (!g_settings_path.empty())
		g_settings->updateConfigFile(g_settings_path.c_str());
	print_modified_quicktune_values();
	return ok ? 0 : 1;
}

int voxara_main(int argc, char *argv[])
{
	g_logger.registerThread("Main");
	g_logger.addOutputMaxLevel(&stderr_output, LL_ACTION);

	porting::osSpecificInit();

	Settings cmd_args;
	read_environment_options(cmd_args);

	fill_allowed_options();
	// The debugger restart gets the arguments as given, before the
	// password is blanked out of them.
	std::vector<std::string> saved_args(argv, argv + std::max(argc, 0));
	std::vector<char *> saved_argv;
	for (std::string &arg : saved_args)
		saved_argv.push_back(arg.data());
	saved_argv.push_back(nullptr);

	const bool cmd_args_ok = cmd_args.parseCommandLine(argc, argv, allowed_options);
	hide_password_arguments(argc, argv);

	if (!cmd_args_ok || cmd_args.getFlag("help") || cmd_args.exists("nonopt1")) {
		porting::attachOrCreateConsole();
		print_help(std::cout, allowed_options);
		return cmd_args_ok ? 0 : 1;
	}

	if (cmd_args.getFlag("console"))
		porting::attachOrCreateConsole();

	if (cmd_args.getFlag("version")) {
		porting::attachOrCreateConsole();
		print_version(std::cout);
		return 0;
	}

	try {
		return run_startup(cmd_args, argc, argv, argc, saved_argv.data());
	} catch (const std::exception &e) {
		const std::string description = debug_describe_exc(e);
		errorstream << "An unhandled exception occurred: " << description << std::endl;
		FATAL_ERROR(description.c_str());
	}
}
