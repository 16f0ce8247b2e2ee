// Announcing the server to the public server list named by the setting
// "serverlist_url": a start, periodic updates and a delete, each sent
// without waiting for an answer.
#pragma once

#include <string>
#include <vector>

#include "base/system/types.h"

struct ModSpec;

namespace ServerList
{

enum AnnounceAction
{
	AA_START,
	AA_UPDATE,
	AA_DELETE,
};

// The compact JSON text of the announcement.
std::string announceJson(AnnounceAction action, u16 port,
		const std::vector<std::string> &clients_names, double uptime, u32 game_time,
		float lag, const std::string &gameid, const std::string &mg_name,
		const std::vector<ModSpec> &mods, bool dedicated);

// Posts the announcement to serverlist_url + "/announce"; nothing when the
// setting is empty.
void sendAnnounce(AnnounceAction action, u16 port,
		const std::vector<std::string> &clients_names, double uptime, u32 game_time,
		float lag, const std::string &gameid, const std::string &mg_name,
		const std::vector<ModSpec> &mods, bool dedicated);

} // namespace ServerList
