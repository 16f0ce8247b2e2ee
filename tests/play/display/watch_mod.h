// A world mod that reports every player five times a second in the
// server's log, and the readers of those lines: where the player is,
// whether "up" is held, the wield index, the horizontal look and the
// player's name.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/types.h"

namespace vxtest
{

constexpr const char *k_watch_mod = R"(
local t = 0
core.register_globalstep(function(dtime)
	t = t + dtime
	if t < 0.2 then return end
	t = 0
	for _, player in ipairs(core.get_connected_players()) do
		local p = player:get_pos()
		local c = player:get_player_control()
		core.log("action", string.format("WATCH %.2f %.2f %.2f up=%s wield=%d yaw=%.5f name=%s",
			p.x, p.y, p.z, tostring(c.up), player:get_wield_index(),
			player:get_look_horizontal(), player:get_player_name()))
	end
end)
)";

struct Watch
{
	f64 x, y, z;
	bool up;
	int wield;
	f64 yaw; // radians, 0..2π
	std::string name;
};

// Every report, or those on the player of that name.
inline std::vector<Watch> watched(const std::string &log, const std::string &only = "")
{
	std::vector<Watch> out;
	std::istringstream in(log);
	std::string line;
	while (std::getline(in, line)) {
		const size_t at = line.find("WATCH ");
		if (at == std::string::npos)
			continue;
		Watch w{};
		char up[8] = {};
		char name[32] = {};
		if (std::sscanf(line.c_str() + at,
					"WATCH %lf %lf %lf up=%5[a-z] wield=%d yaw=%lf name=%31[A-Za-z0-9_-]", &w.x,
					&w.y, &w.z, up, &w.wield, &w.yaw, name) == 7) {
			w.up = std::string(up) == "true";
			w.name = name;
			if (only.empty() || w.name == only)
				out.push_back(w);
		}
	}
	return out;
}

// The yaws the server logged, radians in 0..2π.
inline std::vector<f64> looked(const std::string &log)
{
	std::vector<f64> out;
	for (const Watch &w : watched(log))
		out.push_back(w.yaw);
	return out;
}

} // namespace vxtest
