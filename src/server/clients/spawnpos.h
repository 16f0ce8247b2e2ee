// Where a new player first appears.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/system/types.h"

class Map;
class NodeDefManager;

constexpr int SPAWN_LEVEL_UNSUITABLE = 31007;

// static_spawnpoint ("(x,y,z)" in nodes within the map limit) when given
// and valid; std::nullopt, with a warning, when given and not valid.
std::optional<v3f> parse_static_spawnpoint(const std::optional<std::string> &setting);

// Searches columns around the origin, widening as it goes, for a level the
// generators call suitable whose two nodes at and above it are free in the
// blocks that are loaded. World units; (0,0,0) with a warning when none is
// found.
v3f find_spawn_pos(Map *map, const NodeDefManager *ndef, u64 seed, s16 mapgen_limit,
		const std::function<int(v2s16)> &spawn_level_at);
