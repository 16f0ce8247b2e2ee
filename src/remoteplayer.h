// The server's record of one player, stored by the player databases.
#pragma once

#include "player.h"

class PlayerSAO;

class RemotePlayer : public Player
{
public:
	explicit RemotePlayer(const std::string &name) : Player(name) {}

	// The player's object; none while the player has no object.
	PlayerSAO *getPlayerSAO() const { return m_sao; }
	void setPlayerSAO(PlayerSAO *sao) { m_sao = sao; }

private:
	PlayerSAO *m_sao = nullptr;
};
