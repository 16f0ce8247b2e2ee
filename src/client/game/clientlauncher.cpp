// The graphical client is not written yet: running it says so and fails.
#include "client/game/clientlauncher.h"

#include "base/system/debug.h"
#include "client/sound/sound_singleton.h"

ClientLauncher::~ClientLauncher()
{
	// The sound device lives as long as the launcher; every sound manager
	// built over it is gone by now.
	g_sound_manager_singleton.reset();
}

bool ClientLauncher::run(const GameParams &game_params, const Settings &cmd_args)
{
	// Sound is opened here once the window exists; there is no window yet.
	not_available_yet("ClientLauncher::run");
}
