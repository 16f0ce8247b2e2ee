#include "client/core/client_event.h"

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "world/objects/particles.h"
#include "world/objects/sky_params.h"

namespace
{

const char *const k_client_event_type_names[CLIENT_EVENT_TYPE_COUNT] = {
	"None",
	"PlayerDamage",
	"PlayerForceMove",
	"DeathscreenLegacy",
	"ShowFormSpec",
	"ShowCSMFormSpec",
	"ShowPauseMenuFormSpec",
	"SpawnParticle",
	"AddParticleSpawner",
	"DeleteParticleSpawner",
	"HudAdd",
	"HudRemove",
	"HudChange",
	"SetSky",
	"SetSun",
	"SetMoon",
	"SetStars",
	"OverrideDayNightRatio",
	"CloudParams",
	"UpdateCamera",
};

} // namespace

const char *client_event_type_name(ClientEventType type)
{
	return (u8)type < CLIENT_EVENT_TYPE_COUNT ? k_client_event_type_names[(u8)type]
											  : "invalid";
}

// Out of line: the payload records are complete only here.
ClientEvent::ClientEvent() = default;
ClientEvent::ClientEvent(ClientEventType type) : type(type) {}
ClientEvent::~ClientEvent() = default;

std::unique_ptr<ClientEvent> ClientEvent::playerDamage(u16 amount, bool effect)
{
	auto event = std::make_unique<ClientEvent>(ClientEventType::PlayerDamage);
	event->player_damage.amount = amount;
	event->player_damage.effect = effect;
	return event;
}

std::unique_ptr<ClientEvent> ClientEvent::playerForceMove(f32 pitch, f32 yaw)
{
	auto event = std::make_unique<ClientEvent>(ClientEventType::PlayerForceMove);
	event->player_force_move.pitch = pitch;
	event->player_force_move.yaw = yaw;
	return event;
}

std::unique_ptr<ClientEvent> ClientEvent::showFormSpec(ClientEventType type,
		const std::string &formspec, const std::string &formname)
{
	auto event = std::make_unique<ClientEvent>(type);
	event->show_formspec.formspec = formspec;
	event->show_formspec.formname = formname;
	return event;
}

std::unique_ptr<ClientEvent> ClientEvent::deleteParticleSpawner(u64 id)
{
	auto event = std::make_unique<ClientEvent>(ClientEventType::DeleteParticleSpawner);
	event->delete_particlespawner.id = id;
	return event;
}

void ClientEventHandlers::dispatch(ClientEvent &event, void *context) const
{
	const u8 index = (u8)event.type;
	if (event.type == ClientEventType::None)
		throw BaseException("ClientEvent type None received");
	if (index >= CLIENT_EVENT_TYPE_COUNT)
		throw BaseException("Invalid clientevent type " + std::to_string(index));
	if (!m_handlers[index]) {
		verbosestream << "Game: no handler for the client event "
				<< k_client_event_type_names[index] << "; dropped" << std::endl;
		return;
	}
	m_handlers[index](context, event);
}
