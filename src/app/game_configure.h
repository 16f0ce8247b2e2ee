// The choice of port, world and (for a dedicated server) game that every
// run makes once, after the common initialisation and before its role.
#pragma once

struct GameParams;
class Settings;

// True when a world was chosen and, for a dedicated server, a game too;
// world_path is then never empty.
bool game_configure(GameParams *game_params, const Settings &cmd_args);
