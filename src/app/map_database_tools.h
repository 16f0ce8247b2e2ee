// Offline tools on a world's map database, run by the dedicated-server role
// in place of a game server.
#pragma once

#include <string>

#include "base/system/types.h"

struct GameParams;
class Settings;

// --migrate <backend>: copies every stored block to a database of that
// backend, committing every two seconds with a progress line on stderr,
// then points world.zm's "backend" at it. False when world.zm cannot be
// read, lacks "backend" or names the target already, when the user stops
// the process, when a block cannot be loaded or saved (it is skipped with
// an error line and the rest still copied) or when world.zm cannot be
// rewritten: the world then stays on its old backend.
bool copy_map_to_backend(const GameParams &game_params, const Settings &cmd_args);

// --recompress: rewrites every stored block in the newest format with the
// zstd level of map_compression_level_disk (clamped to -1..9), committing
// every two seconds with a progress line on stderr. Node names the game
// does not register are kept. False when world.zm cannot be read, when a
// block is empty or cannot be saved, or when the user stops the process
// (each block is then in its old or its new form); errors reading a
// block, opening the database or building the server that gives the
// blocks their node definitions are thrown.
bool recompress_map_blocks(const GameParams &game_params);

// "33.33%": part of total with two decimals; "0%" for a total of 0.
std::string percent_text(u64 part, u64 total);
