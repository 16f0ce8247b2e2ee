// The graphical client is not written yet: running it says so and fails.
#include "client/game/clientlauncher.h"

#include "base/system/debug.h"

ClientLauncher::~ClientLauncher() = default;

bool ClientLauncher::run(const GameParams &game_params, const Settings &cmd_args)
{
	not_available_yet("ClientLauncher::run");
}
