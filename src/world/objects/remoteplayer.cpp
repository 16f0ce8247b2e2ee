#include "world/objects/remoteplayer.h"

#include "base/settings/settings.h"
#include "world/objects/player_sao.h"

namespace
{

// A movement setting in nodes as world units; a record made before the
// settings exist keeps the built-in value.
void read_movement(const char *name, f32 &value)
{
	if (g_settings && g_settings->exists(name))
		value = g_settings->getFloat(name) * 10.0f;
}

} // namespace

RemotePlayer::RemotePlayer(const std::string &name, IItemDefManager *idef) :
	Player(name, idef)
{
	read_movement("movement_acceleration_default", movement_acceleration_default);
	read_movement("movement_acceleration_air", movement_acceleration_air);
	read_movement("movement_acceleration_fast", movement_acceleration_fast);
	read_movement("movement_speed_walk", movement_speed_walk);
	read_movement("movement_speed_crouch", movement_speed_crouch);
	read_movement("movement_speed_fast", movement_speed_fast);
	read_movement("movement_speed_climb", movement_speed_climb);
	read_movement("movement_speed_jump", movement_speed_jump);
	read_movement("movement_liquid_fluidity", movement_liquid_fluidity);
	read_movement("movement_liquid_fluidity_smooth", movement_liquid_fluidity_smooth);
	read_movement("movement_liquid_sink", movement_liquid_sink);
	read_movement("movement_gravity", movement_gravity);
}

void RemotePlayer::onSuccessfulSave()
{
	setDirty(false);
	if (m_sao)
		m_sao->getMeta().setModified(false);
}
