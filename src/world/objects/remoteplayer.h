// The server's record of one player: what the player databases save and
// load, together with the player's object (PlayerSAO).
#pragma once

#include "world/objects/player.h"

class PlayerSAO;

class RemotePlayer : public Player
{
public:
	RemotePlayer(const std::string &name, IItemDefManager *idef);

	// The player's object; none while the player has no object.
	PlayerSAO *getPlayerSAO() const { return m_sao; }
	void setPlayerSAO(PlayerSAO *sao) { m_sao = sao; }

	// Set when a stored value changes, cleared by a successful save.
	bool isDirty() const { return m_dirty; }
	void setDirty(bool dirty) { m_dirty = dirty; }

	// Clears the record's flag and its object's metadata flag.
	void onSuccessfulSave();

private:
	PlayerSAO *m_sao = nullptr;
	bool m_dirty = false;
};
