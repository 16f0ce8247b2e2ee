// The messages that keep the server's picture of a player current: its
// position report, the blocks its client got or dropped, the hotbar slot it
// selected and the damage it computed itself; and what player objects ask
// of the server.
#include "server/core/server_player.h"

#include <cmath>

#include "base/system/log.h"
#include "net/protocol/networkpacket.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "world/items/tool.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

class PlayerObjectServer : public IPlayerObjectServer
{
public:
	explicit PlayerObjectServer(Server *server) : m_server(server) {}

	Map &getMap() override { return m_server->getEnv()->getMap(); }
	const NodeDefManager *getNodeDefManager() override
	{
		return m_server->getNodeDefManager();
	}
	f32 getMaxLagEstimate() override { return m_server->getEnv()->getMaxLagEstimate(); }
	f32 getRecommendedSendInterval() override
	{
		return m_server->getEnv()->getRecommendedSendInterval();
	}
	v3f findSpawnPos() override { return m_server->findSpawnPos(); }

	void sendHP(u16 peer_id, u16 hp, bool effect) override
	{
		m_server->SendHP(peer_id, hp, effect);
	}
	void sendBreath(u16 peer_id, u16 breath) override { m_server->SendBreath(peer_id, breath); }
	void sendBlock(u16 peer_id, v3s16 blockpos) override
	{
		m_server->SendBlock(peer_id, blockpos);
	}
	void sendMovePlayer(PlayerSAO *sao) override { m_server->SendMovePlayer(sao); }
	void sendMovePlayerRel(u16 peer_id, v3f offset) override
	{
		m_server->SendMovePlayerRel(peer_id, offset);
	}
	void handlePlayerHPChange(PlayerSAO *sao, const PlayerHPChangeReason &reason) override
	{
		m_server->HandlePlayerHPChange(sao, reason);
	}

	void playerEvent(PlayerSAO *sao, const std::string &event) override
	{
		if (hooks().player_event)
			hooks().player_event(sao, event);
	}
	s32 onPlayerHPChange(PlayerSAO *sao, s32 change, const PlayerHPChangeReason &reason) override
	{
		return hooks().on_player_hpchange ? hooks().on_player_hpchange(sao, change, reason) :
						    change;
	}
	bool onPunchPlayer(PlayerSAO *sao, ServerActiveObject *puncher, f32 time_from_last_punch,
			const ToolCapabilities &toolcap, v3f dir, s32 damage) override
	{
		return hooks().on_punchplayer &&
				hooks().on_punchplayer(sao, puncher, time_from_last_punch, toolcap, dir,
						damage);
	}
	bool onRespawnPlayer(PlayerSAO *sao) override
	{
		return hooks().on_respawnplayer && hooks().on_respawnplayer(sao);
	}
	void onRightClickPlayer(PlayerSAO *sao, ServerActiveObject *clicker) override
	{
		if (hooks().on_rightclickplayer)
			hooks().on_rightclickplayer(sao, clicker);
	}

private:
	const Server::PlayerHooks &hooks() const { return m_server->getPlayerHooks(); }

	Server *m_server;
};

} // namespace

std::unique_ptr<IPlayerObjectServer> make_player_object_server(Server *server)
{
	return std::make_unique<PlayerObjectServer>(server);
}

PlayerSAO *sender_object(ServerEnvironment *env, NetworkPacket *pkt, const char *handler,
		RemotePlayer **player_out)
{
	// A server without its world yet has no players either.
	RemotePlayer *player = env ? env->getPlayer(pkt->getPeerId()) : nullptr;
	if (!player) {
		warningstream << handler << ": player is null" << std::endl;
		return nullptr;
	}
	PlayerSAO *sao = player->getPlayerSAO();
	if (!sao) {
		warningstream << handler << ": player SAO is null" << std::endl;
		return nullptr;
	}
	*player_out = player;
	return sao;
}

/*
	TOSERVER_PLAYERPOS
*/

void Server::process_PlayerPos(RemotePlayer *player, PlayerSAO *sao, NetworkPacket *pkt)
{
	v3s32 ps, ss;
	s32 f32pitch, f32yaw;
	u32 keys;
	*pkt >> ps >> ss >> f32pitch >> f32yaw >> keys;
	player->control.unpackKeysPressed(keys & 0xffff);

	u8 f32fov, wanted_range;
	*pkt >> f32fov >> wanted_range;

	bool camera_inverted = false;
	bool have_movement = false;
	if (pkt->getRemainingBytes() > 0) {
		u8 bits;
		*pkt >> bits;
		camera_inverted = bits & 1;
		if (pkt->getRemainingBytes() > 0) {
			f32 speed, direction;
			*pkt >> speed >> direction;
			// The direction is kept as sent: it only ever feeds the
			// game's view of the controls, never a position.
			if (speed != speed)
				speed = 0.0f;
			player->control.movement_speed = std::clamp(speed, 0.0f, 1.0f);
			player->control.movement_direction = direction;
			have_movement = true;
		}
	}
	if (!have_movement) {
		player->control.movement_speed = 0.0f;
		player->control.movement_direction = 0.0f;
		player->control.setMovementFromKeys();
	}

	const f32 pitch = std::fmod((f32)f32pitch / 100.0f, 360.0f);
	f32 yaw = std::fmod((f32)f32yaw / 100.0f, 360.0f);
	if (yaw < 0.0f)
		yaw += 360.0f;

	if (!sao->getParent()) {
		sao->setBasePosition(v3f((f32)ps.X, (f32)ps.Y, (f32)ps.Z) / 100.0f);
		player->setSpeed(v3f((f32)ss.X, (f32)ss.Y, (f32)ss.Z) / 100.0f);
	}
	sao->setLookPitch(pitch);
	sao->setPlayerYaw(yaw);
	sao->setFov((f32)f32fov / 80.0f);
	sao->setWantedRange(wanted_range);
	sao->setCameraInverted(camera_inverted);

	if (sao->checkMovementCheat()) {
		if (m_player_hooks.on_cheat)
			m_player_hooks.on_cheat(sao, "moved_too_fast");
		SendMovePlayer(sao);
	}
}

void Server::handleCommand_PlayerPos(NetworkPacket *pkt)
{
	RemotePlayer *player = nullptr;
	PlayerSAO *sao = sender_object(m_env.get(), pkt,
			"void Server::handleCommand_PlayerPos(NetworkPacket *)", &player);
	if (!sao)
		return;
	if (sao->getHP() == 0) {
		verbosestream << "TOSERVER_PLAYERPOS: " << player->getName()
			      << " is dead. Ignoring packet" << std::endl;
		return;
	}
	process_PlayerPos(player, sao, pkt);
}

/*
	TOSERVER_GOTBLOCKS, TOSERVER_DELETEDBLOCKS
*/

namespace
{

// Reads the count and one block position per entry, handing each to
// `apply` with the client list locked; a short list keeps the entries read
// before it and leaves through the lock's release.
template <typename Apply>
void for_each_listed_block(ClientInterface &clients, NetworkPacket *pkt, Apply apply)
{
	if (pkt->getSize() < 1)
		return;
	u8 count;
	*pkt >> count;
	std::lock_guard<std::recursive_mutex> lock(clients.getLock());
	RemoteClient *client = clients.getClientNoEx(pkt->getPeerId(), CS_Active);
	if (!client)
		return;
	for (u16 i = 0; i < count; i++) {
		v3s16 p;
		*pkt >> p;
		apply(*client, p);
	}
}

} // namespace

void Server::handleCommand_GotBlocks(NetworkPacket *pkt)
{
	for_each_listed_block(*m_clients, pkt,
			[](RemoteClient &client, v3s16 p) { client.GotBlock(p); });
}

void Server::handleCommand_DeletedBlocks(NetworkPacket *pkt)
{
	for_each_listed_block(*m_clients, pkt,
			[](RemoteClient &client, v3s16 p) { client.SetBlockNotSent(p, false); });
}

/*
	TOSERVER_PLAYERITEM
*/

void Server::handleCommand_PlayerItem(NetworkPacket *pkt)
{
	if (pkt->getSize() < 2)
		return;
	RemotePlayer *player = nullptr;
	PlayerSAO *sao = sender_object(m_env.get(), pkt,
			"void Server::handleCommand_PlayerItem(NetworkPacket *)", &player);
	if (!sao)
		return;
	u16 item;
	*pkt >> item;
	const u16 hotbar = player->getMaxHotbarItemcount();
	if (hotbar == 0)
		return;
	if (item >= hotbar) {
		actionstream << "Player " << player->getName() << " tried to access item=" << item
			     << " out of hotbar_itemcount=" << hotbar << "; ignoring." << std::endl;
		return;
	}
	sao->getPlayer()->setWieldIndex(item);
}

/*
	TOSERVER_DAMAGE
*/

void Server::handleCommand_Damage(NetworkPacket *pkt)
{
	u16 damage;
	*pkt >> damage;
	RemotePlayer *player = nullptr;
	PlayerSAO *sao = sender_object(m_env.get(), pkt,
			"void Server::handleCommand_Damage(NetworkPacket *)", &player);
	if (!sao)
		return;
	if (itemgroup_get(sao->getArmorGroups(), "immortal") != 0)
		return;
	if (sao->getHP() == 0) {
		verbosestream << "Server: Ignoring damage as player " << player->getName()
			      << " is already dead" << std::endl;
		return;
	}
	const v3f p = sao->getBasePosition() / 10.0f;
	actionstream << player->getName() << " damaged by " << damage << " hp at (" << p.X << ","
		     << p.Y << "," << p.Z << ")" << std::endl;
	sao->setHP((s32)sao->getHP() - (s32)damage,
			PlayerHPChangeReason(PlayerHPChangeReason::FALL), true);
}
