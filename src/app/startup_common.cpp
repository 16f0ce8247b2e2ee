#include "app/startup_common.h"

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "mapgen/defaultsettings.h"
#include "app/startup.h"
#include "app/startup_reports.h"
#include "base/encoding/compression.h"
#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "net/http/httpfetch.h"
#include "net/protocol/networkprotocol.h"
#include "net/transport/socket.h"

bool g_first_run = false;

namespace
{

// Any fixed value serves: the fallback seed only has to differ per run
// through the text it hashes.
const u32 FALLBACK_SEED_HASH_SEED = 0x5eed5eed;

// What the old integer form of debug_log_level meant.
const char *const old_log_level_names[] = {
	"", "error", "action", "info", "verbose", "trace",
};

bool read_config_file(const Settings &cmd_args)
{
	sanity_check(g_settings_path.empty());

	if (cmd_args.exists("config")) {
		const std::string path = cmd_args.get("config");
		if (!g_settings->readConfigFile(path.c_str())) {
			errorstream << "Could not read configuration from \"" << path
					<< "\"" << std::endl;
			return false;
		}
		g_settings_path = path;
	} else {
		// The parent folder serves a user folder that moved below it.
		const std::string candidates[] = {
			porting::path_user + "/pelldorn.conf",
			porting::path_user + "/../pelldorn.conf",
		};
		for (const std::string &candidate : candidates) {
			if (g_settings->readConfigFile(candidate.c_str())) {
				g_settings_path = candidate;
				break;
			}
		}
		if (g_settings_path.empty()) {
			g_first_run = true;
			g_settings_path = candidates[0];
		}
	}

	infostream << "Global configuration file: " << g_settings_path
			<< (g_first_run ? " (first run)" : "") << std::endl;
	return true;
}

// Settings whose names or meaning changed: a user's old value carries over.
void migrate_outdated_settings()
{
	if (g_settings->existsLocal("opaque_water")) {
		g_settings->set("translucent_liquids",
				is_yes(g_settings->get("opaque_water")) ? "false" : "true");
		g_settings->remove("opaque_water");
	}
	if (g_settings->existsLocal("enable_touch")) {
		const bool value = is_yes(g_settings->get("enable_touch"));
		g_settings->setBool("touch_controls", value);
		g_settings->setBool("touch_gui", value);
		g_settings->remove("enable_touch");
	}
	if (g_settings->existsLocal("disable_anticheat")) {
		if (is_yes(g_settings->get("disable_anticheat")))
			g_settings->setFlagStr("anticheat_flags", 0, flagdesc_anticheat,
					AC_DIGGING | AC_INTERACTION | AC_MOVEMENT);
		g_settings->remove("disable_anticheat");
	}
	if (g_settings->existsLocal("touch_use_crosshair")) {
		g_settings->set("touch_interaction_style",
				is_yes(g_settings->get("touch_use_crosshair")) ? "tap_crosshair" : "tap");
		g_settings->remove("touch_use_crosshair");
	}
	if (g_settings->existsLocal("antialiasing") &&
			g_settings->get("antialiasing") == "fxaa") {
		g_settings->setBool("fxaa", true);
		g_settings->remove("antialiasing");
	}
}

void init_log_streams(const Settings &cmd_args)
{
	std::string log_filename = porting::path_user + "/debug.txt";
	if (cmd_args.exists("logfile"))
		log_filename = cmd_args.get("logfile");

	g_logger.removeOutput(&file_log_output);
	std::string conf_loglev = g_settings->get("debug_log_level");

	if (log_filename.empty() || conf_loglev.empty())
		return;

	if (conf_loglev[0] >= '0' && conf_loglev[0] <= '9') {
		warningstream << "Deprecated use of debug_log_level with an integer "
				"value; please update your configuration." << std::endl;
		int lev_num = std::atoi(conf_loglev.c_str());
		if (lev_num < 0 || lev_num > 5) {
			warningstream << "Supplied invalid debug_log_level!  Assuming "
					"action level." << std::endl;
			lev_num = 2;
		}
		conf_loglev = old_log_level_names[lev_num];
		if (conf_loglev.empty())
			return;
	}

	LogLevel log_level = Logger::stringToLevel(conf_loglev);
	if (log_level == LL_MAX) {
		warningstream << "Supplied unrecognized debug_log_level; using maximum."
				<< std::endl;
		log_level = LL_TRACE;
	}

	infostream << "Logging to " << log_filename << std::endl;
	file_log_output.setFile(log_filename,
			g_settings->getU64("debug_log_size_max") * 1000000);
	g_logger.addOutputMaxLevel(&file_log_output, log_level);
}

void seed_random(int argc, char *argv[])
{
	u64 seed;
	if (!porting::secure_rand_fill_buf(&seed, sizeof(seed))) {
		infostream << "Secure randomness not available to seed global RNG!" << std::endl;
		std::ostringstream oss;
		oss << std::time(nullptr) << porting::getTimeMs() << argc << g_settings_path
				<< (u64)(uintptr_t)argv;
		print_version(oss);
		const std::string data = oss.str();
		seed = murmur_hash_64_ua(data.data(), data.size(), FALLBACK_SEED_HASH_SEED);
	}
	std::srand((unsigned int)seed);
	mysrand(seed);
}

} // namespace

bool init_common(const Settings &cmd_args, int argc, char *argv[])
{
	print_version(infostream);
	infostream << "SER_FMT_VER_HIGHEST_READ=" << (int)SER_FMT_VER_HIGHEST_READ
			<< " LATEST_PROTOCOL_VERSION=" << LATEST_PROTOCOL_VERSION << std::endl;

	sockets_init();

	set_default_settings();
	Settings::createLayer(SL_GLOBAL);

	// Registered before anything can fail, so that every way out of the
	// process releases what was set up.
	std::atexit(uninit_common);

	if (!read_config_file(cmd_args))
		return false;

	migrate_outdated_settings();

	init_log_streams(cmd_args);

	seed_random(argc, argv);

	g_disable_mod_security = cmd_args.getFlag("insecure-no-sandbox");

	httpfetch_init(std::atoi(g_settings->get("curl_parallel_limit").c_str()));

	init_gettext(porting::path_locale.c_str(),
			g_settings->get("language"), argc, argv);

	return true;
}

void uninit_common()
{
	httpfetch_cleanup();

	sockets_cleanup();

	for (int layer = SL_BUILTIN; layer <= SL_GLOBAL; ++layer)
		delete Settings::getLayer((SettingsLayer)layer);
}
