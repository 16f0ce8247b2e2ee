// The client role: the main menu and the games started from it.
#pragma once

struct GameParams;
class Settings;

class ClientLauncher
{
public:
	ClientLauncher() = default;
	~ClientLauncher();

	// Runs menus and games until the window closes; false on failure.
	bool run(const GameParams &game_params, const Settings &cmd_args);
};
