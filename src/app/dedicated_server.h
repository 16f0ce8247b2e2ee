// The dedicated-server role: a database tool in place of a game server, or
// the server's UDP socket bound and the server run on the main thread.
#pragma once

struct GameParams;
class Settings;

// True when the chosen tool succeeded or the server ran and stopped
// normally.
bool run_dedicated_server(const GameParams &game_params, const Settings &cmd_args);
