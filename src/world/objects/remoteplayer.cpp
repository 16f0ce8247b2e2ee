#include "world/objects/remoteplayer.h"

#include "world/objects/player_sao.h"

RemotePlayer::RemotePlayer(const std::string &name, IItemDefManager *idef) :
	Player(name, idef)
{
}

void RemotePlayer::onSuccessfulSave()
{
	setDirty(false);
	if (m_sao)
		m_sao->getMeta().setModified(false);
}
