// What the program entry hands to the run mode it starts.
#pragma once

#include <string>

#include "base/system/types.h"
#include "content/subgames.h"

struct GameParams
{
	std::string world_path;
	// Stays empty (invalid) when no game was chosen.
	SubgameSpec subgame;
	bool dedicated = false;
	u16 udp_port = 0;
};
