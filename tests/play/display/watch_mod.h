// A world mod that reports every player five times a second in the
// server's log, and the readers of those lines: where the player is,
// whether "up" is held, the wield index and the horizontal look.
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
		core.log("action", string.format("WATCH %.2f %.2f %.2f up=%s wield=%d",
			p.x, p.y, p.z, tostring(c.up), player:get_wield_index()))
		core.log("action", string.format("LOOK %.4f", player:get_look_horizontal()))
	end
end)
)";

struct Watch
{
	f64 x, y, z;
	bool up;
	int wield;
};

inline std::vector<Watch> watched(const std::string &log)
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
		if (std::sscanf(line.c_str() + at, "WATCH %lf %lf %lf up=%5[a-z] wield=%d", &w.x, &w.y,
					&w.z, up, &w.wield) == 5) {
			w.up = std::string(up) == "true";
			out.push_back(w);
		}
	}
	return out;
}

// The yaws the server logged, radians in 0..2π.
inline std::vector<f64> looked(const std::string &log)
{
	std::vector<f64> out;
	std::istringstream in(log);
	std::string line;
	while (std::getline(in, line)) {
		const size_t at = line.find("LOOK ");
		f64 yaw = 0;
		if (at != std::string::npos && std::sscanf(line.c_str() + at, "LOOK %lf", &yaw) == 1)
			out.push_back(yaw);
	}
	return out;
}

} // namespace vxtest
