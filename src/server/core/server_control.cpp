// The server's own status, shutdown requests, client information and the
// undoing of recorded world changes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/version.h"
#include "base/text/string.h"
#include "base/chat/chatmessage.h"
#include "server/clients/serverinventorymgr.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/map/rollback_interface.h"
#include "world/objects/remoteplayer.h"


std::string Server::getStatusString()
{
	std::string names;
	if (m_env) {
		for (session_t peer_id : m_clients->getClientIDs(CS_Active)) {
			RemotePlayer *player = m_env->getPlayer(peer_id);
			if (!player)
				continue;
			if (!names.empty())
				names += ", ";
			names += player->getName();
		}
	}
	// The step keeps both: the uptime counter grows by each step's time,
	// the lag estimate takes each peak and decays between them.
	const double uptime_s = getUptime();
	const float max_lag = m_env ? m_env->getMaxLagEstimate() : 0.0f;
	char lag[32];
	std::snprintf(lag, sizeof(lag), "%.3f", max_lag);
	std::string os = std::string("# Server: version: ") + g_version_hash +
			" | game: " + (m_gamespec.title.empty() ? m_gamespec.id : m_gamespec.title) +
			" | uptime: " + duration_to_string((int)std::min(uptime_s, (double)INT_MAX)) + " | max lag: " + lag +
			"s | clients: " + names;
	if (m_env && !m_env->getServerMap().maySaveBlocks())
		os += "\n# Server: WARNING: Map saving is disabled.";
	const std::string motd = g_settings->get("motd");
	if (!motd.empty())
		os += "\n# Server: " + motd;
	return os;
}

bool Server::rollbackRevertActions(const std::list<RollbackAction> &actions,
		std::list<std::string> *log, const RevertFunction &revert)
{
	infostream << "Server::rollbackRevertActions(len=" << actions.size() << ")" << std::endl;
	if (actions.empty()) {
		if (log)
			log->push_back("Nothing to do.");
		return false;
	}
	int tried = 0, failed = 0;
	for (const RollbackAction &action : actions) {
		tried++;
		const bool ok = revert ? revert(action) :
				m_env && action.applyRevert(&m_env->getMap(), m_inventory_mgr.get(), this);
		const std::string text = ok ?
				"Successfully reverted step (" + std::to_string(tried) + ") " +
						action.toString() :
				"Revert of step (" + std::to_string(tried) + ") " + action.toString() +
						" failed";
		if (!ok)
			failed++;
		infostream << "Map::rollbackRevertActions(): " << text << std::endl;
		if (log)
			log->push_back(text);
	}
	infostream << "Map::rollbackRevertActions(): " << failed << "/" << tried
		   << " failed" << std::endl;
	return failed <= tried / 2;
}

bool Server::getClientInfo(session_t peer_id, ClientInfo &ret)
{
	RemoteClient *client = m_clients->getClientNoEx(peer_id, CS_Invalid);
	if (!client)
		return false;
	ret.state = client->getState();
	// The record keeps the address the transport gave when the peer came.
	ret.address = client->getAddress();
	ret.addr = ret.address.serializeString();
	ret.uptime = (u64)client->getUptime();
	ret.ser_vers = client->getSerializationVersion();
	ret.prot_vers = client->getProtocolVersion();
	ret.major = client->getMajor();
	ret.minor = client->getMinor();
	ret.patch = client->getPatch();
	ret.vers_string = client->getFullVer();
	ret.lang_code = client->getLangCode();
	return true;
}

void Server::requestShutdown(const std::string &msg, bool reconnect, float delay)
{
	if (delay == 0.0f) {
		infostream << "*** Immediate Server shutdown requested." << std::endl;
		m_shutdown_state.trigger(0.0f, msg, reconnect);
		m_shutdown_state.requested.store(true);
		return;
	}
	if (delay < 0.0f) {
		if (m_shutdown_state.isTimerRunning()) {
			m_shutdown_state.reset();
			SendChatMessage(PEER_ID_INEXISTENT, ChatMessage(CHATMESSAGE_TYPE_ANNOUNCE,
					L"*** Server shutdown canceled."));
		}
		return;
	}
	// NaN and infinity are clamped inside: the countdown stays finite.
	m_shutdown_state.trigger(delay, msg, reconnect);
	SendChatMessage(PEER_ID_INEXISTENT, ChatMessage(CHATMESSAGE_TYPE_ANNOUNCE,
			m_shutdown_state.getShutdownTimerMessage()));
}
