#include "server/clients/serverlist.h"

#include <json/json.h>

#include <algorithm>

#include "base/encoding/json.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/version.h"
#include "content/mods.h"
#include "net/http/httpfetch.h"
#include "net/protocol/networkprotocol.h"

namespace ServerList
{

namespace
{

// Settings are text of any bytes; JSON must be valid UTF-8. Bytes that do
// not form a character become U+FFFD.
std::string valid_utf8(const std::string &s)
{
	std::string out;
	size_t i = 0;
	while (i < s.size()) {
		const unsigned char c = s[i];
		size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
		bool ok = len != 0 && i + len <= s.size();
		for (size_t k = 1; ok && k < len; k++)
			ok = ((unsigned char)s[i + k] >> 6) == 2;
		if (ok && len > 1) {
			u32 cp = c & (0x7F >> len);
			for (size_t k = 1; k < len; k++)
				cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3F);
			// Overlong forms, surrogates and values past U+10FFFF.
			static const u32 min_cp[] = {0, 0, 0x80, 0x800, 0x10000};
			ok = cp >= min_cp[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
		}
		if (ok) {
			out.append(s, i, len);
			i += len;
		} else {
			out += "\xEF\xBF\xBD";
			i++;
		}
	}
	return out;
}

const char *action_name(AnnounceAction action)
{
	switch (action) {
	case AA_START:
		return "start";
	case AA_UPDATE:
		return "update";
	default:
		return "delete";
	}
}

u16 protocol_version_min()
{
	if (g_settings->getBool("strict_protocol_version_checking"))
		return LATEST_PROTOCOL_VERSION;
	return (u16)std::clamp<s32>(g_settings->getS32("protocol_version_min"), 37,
			LATEST_PROTOCOL_VERSION);
}

} // namespace

std::string announceJson(AnnounceAction action, u16 port,
		const std::vector<std::string> &clients_names, double uptime, u32 game_time,
		float lag, const std::string &gameid, const std::string &mg_name,
		const std::vector<ModSpec> &mods, bool dedicated)
{
	Json::Value server;
	server["action"] = action_name(action);
	server["port"] = port;
	if (g_settings->exists("server_address") && !g_settings->get("server_address").empty())
		server["address"] = valid_utf8(g_settings->get("server_address"));
	if (action != AA_DELETE) {
		server["name"] = valid_utf8(g_settings->get("server_name"));
		server["description"] = valid_utf8(g_settings->get("server_description"));
		server["url"] = valid_utf8(g_settings->get("server_url"));
		server["version"] = g_version_hash;
		server["proto_min"] = protocol_version_min();
		server["proto_max"] = LATEST_PROTOCOL_VERSION;
		server["gameid"] = valid_utf8(gameid);
		server["clients"] = (Json::UInt)clients_names.size();
		server["clients_max"] = g_settings->getU16("max_users");
		if (g_settings->getBool("server_announce_send_players")) {
			Json::Value list(Json::arrayValue);
			for (const std::string &name : clients_names)
				list.append(valid_utf8(name));
			server["clients_list"] = list;
		}
		server["uptime"] = (Json::UInt64)uptime;
		server["game_time"] = game_time;
		server["lag"] = lag;
		server["creative"] = g_settings->getBool("creative_mode");
		server["damage"] = g_settings->getBool("enable_damage");
		server["pvp"] = g_settings->getBool("enable_pvp");
		server["password"] = g_settings->getBool("disallow_empty_password");
		server["dedicated"] = dedicated;
	}
	if (action == AA_START) {
		server["mapgen"] = valid_utf8(mg_name);
		Json::Value names(Json::arrayValue);
		for (const ModSpec &mod : mods)
			names.append(valid_utf8(mod.name));
		server["mods"] = names;
	}
	return fastWriteJson(server);
}

void sendAnnounce(AnnounceAction action, u16 port,
		const std::vector<std::string> &clients_names, double uptime, u32 game_time,
		float lag, const std::string &gameid, const std::string &mg_name,
		const std::vector<ModSpec> &mods, bool dedicated)
{
	const std::string url = g_settings->get("serverlist_url");
	if (url.empty()) {
		verbosestream << "ServerList: serverlist_url is empty, not announcing" << std::endl;
		return;
	}
	actionstream << "Announcing " << action_name(action) << " to " << url << std::endl;
	HTTPFetchRequest fetch_request;
	fetch_request.caller = HTTPFETCH_DISCARD;
	fetch_request.url = url + "/announce";
	fetch_request.method = HTTP_POST;
	fetch_request.multipart = true;
	fetch_request.form_fields["json"] = announceJson(action, port, clients_names, uptime,
			game_time, lag, gameid, mg_name, mods, dedicated);
	httpfetch_async(fetch_request);
}

} // namespace ServerList
