#include "server/clients/spawnpos.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/math/random.h"
#include "base/system/log.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"

std::optional<v3f> parse_static_spawnpoint(const std::optional<std::string> &setting)
{
	if (!setting)
		return std::nullopt;
	float x, y, z;
	char end;
	if (std::sscanf(setting->c_str(), " ( %f , %f , %f ) %c", &x, &y, &z, &end) == 3 &&
			std::isfinite(x) && std::isfinite(y) && std::isfinite(z) &&
			std::fabs(x) <= 31007.0f && std::fabs(y) <= 31007.0f && std::fabs(z) <= 31007.0f)
		return v3f(x, y, z) * 10.0f;
	warningstream << "Server: invalid static_spawnpoint, ignoring" << std::endl;
	return std::nullopt;
}

v3f find_spawn_pos(Map *map, const NodeDefManager *ndef, u64 seed, s16 mapgen_limit,
		const std::function<int(v2s16)> &spawn_level_at)
{
	PcgRandom rng(seed);
	const s32 limit = std::max<s32>(mapgen_limit, 1);
	for (s32 i = 0; i < 4000; i++) {
		const s32 range = std::min<s32>(1 + i / 4, limit);
		const s16 x = (s16)rng.range(-range, range);
		const s16 z = (s16)rng.range(-range, range);
		const int y = spawn_level_at(v2s16(x, z));
		if (y >= SPAWN_LEVEL_UNSUITABLE || y <= -SPAWN_LEVEL_UNSUITABLE)
			continue;
		bool free = true;
		for (int dy = 0; dy < 2 && map && ndef; dy++) {
			bool valid = false;
			const MapNode n = map->getNode(v3s16(x, (s16)(y + dy), z), &valid);
			// Blocks not in memory are taken as the generators promise them.
			if (valid && ndef->get(n).walkable)
				free = false;
		}
		if (free)
			return v3f(x, (f32)y, z) * 10.0f;
	}
	warningstream << "Server::findSpawnPos(): no suitable spawn position found" << std::endl;
	return v3f(0.0f, 0.0f, 0.0f);
}
