// What a player's object asks of the server it plays on: the world it
// stands in, the messages to its client and the game's player callbacks.
// The server implements it; the object stays below the server, and tests
// hand in their own.
#pragma once

#include <string>

#include "base/system/types.h"

class Map;
class NodeDefManager;
class PlayerSAO;
class ServerActiveObject;
struct PlayerHPChangeReason;
struct ToolCapabilities;

class IPlayerObjectServer
{
public:
	virtual ~IPlayerObjectServer() = default;

	virtual Map &getMap() = 0;
	virtual const NodeDefManager *getNodeDefManager() = 0;
	// Seconds; the environment's estimate of the server's worst lag.
	virtual f32 getMaxLagEstimate() = 0;
	virtual f32 getRecommendedSendInterval() = 0;
	// World units.
	virtual v3f findSpawnPos() = 0;

	virtual void sendHP(u16 peer_id, u16 hp, bool effect) = 0;
	virtual void sendBreath(u16 peer_id, u16 breath) = 0;
	virtual void sendBlock(u16 peer_id, v3s16 blockpos) = 0;
	virtual void sendMovePlayer(PlayerSAO *sao) = 0;
	virtual void sendMovePlayerRel(u16 peer_id, v3f offset) = 0;
	// The HP already changed: tell the game and the client, handle death.
	virtual void handlePlayerHPChange(PlayerSAO *sao, const PlayerHPChangeReason &reason) = 0;

	// The game's callbacks.
	virtual void playerEvent(PlayerSAO *sao, const std::string &event) = 0;
	// The change the game lets happen.
	virtual s32 onPlayerHPChange(PlayerSAO *sao, s32 change,
			const PlayerHPChangeReason &reason) = 0;
	// True when the game handled the punch itself.
	virtual bool onPunchPlayer(PlayerSAO *sao, ServerActiveObject *puncher,
			f32 time_from_last_punch, const ToolCapabilities &toolcap, v3f dir,
			s32 damage) = 0;
	// True when the game placed the player itself.
	virtual bool onRespawnPlayer(PlayerSAO *sao) = 0;
	virtual void onRightClickPlayer(PlayerSAO *sao, ServerActiveObject *clicker) = 0;
};
