// Offline tools on a world's map database, run by the dedicated-server role
// in place of a game server. The recompression tool joins them once a
// server can be built to give the blocks their node definitions.
#pragma once

#include <string>

#include "base/system/types.h"

struct GameParams;
class Settings;

// --migrate <backend>: copies every stored block to a database of that
// backend, committing every two seconds with a progress line on stderr,
// then points world.zm's "backend" at it. False when world.zm cannot be
// read, lacks "backend" or names the target already, or when the user
// stops the process (world.zm then stays as it was). A block that cannot
// be loaded is skipped with an error line.
bool copy_map_to_backend(const GameParams &game_params, const Settings &cmd_args);

// "33.33%": part of total with two decimals; "0%" for a total of 0.
std::string percent_text(u64 part, u64 total);
