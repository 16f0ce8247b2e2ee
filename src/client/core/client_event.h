// What the client session hands the game: one event per thing the game
// loop must do (show damage, turn the camera, open a form, spawn particles,
// change the HUD or the sky). Message handlers, the client step and the
// client's Lua push them; the game takes them once per frame after the step
// and dispatches each by its type, so the game never reads a message.
//
// An event owns its whole payload: the queue owns the event until the game
// takes it, and whatever is left in the queue dies with the client.
#pragma once

#include <memory>
#include <string>

#include "base/system/types.h"
#include "world/objects/hud.h"

struct ParticleParameters;
struct ParticleSpawnerParameters;
struct SkyboxParams;
struct SunParams;
struct MoonParams;
struct StarParams;

// The number is the index into the game's handler table: the order is
// fixed.
enum class ClientEventType : u8
{
	None = 0,
	PlayerDamage,
	PlayerForceMove,
	DeathscreenLegacy,
	ShowFormSpec,
	ShowCSMFormSpec,
	ShowPauseMenuFormSpec,
	SpawnParticle,
	AddParticleSpawner,
	DeleteParticleSpawner,
	HudAdd,
	HudRemove,
	HudChange,
	SetSky,
	SetSun,
	SetMoon,
	SetStars,
	OverrideDayNightRatio,
	CloudParams,
	UpdateCamera,
};
constexpr unsigned CLIENT_EVENT_TYPE_COUNT = 20;

// The readable name of a type ("PlayerDamage"); "invalid" past the last.
const char *client_event_type_name(ClientEventType type);

// A new HUD element as the server described it.
struct ClientEventHudAdd
{
	u32 server_id = 0;
	u8 type = 0;
	v2f position;
	v2f scale;
	std::string name;
	std::string text;
	std::string text2;
	u32 number = 0;
	u32 item = 0;
	u32 direction = 0;
	u32 style = 0;
	v2f alignment;
	v2f offset;
	v3f world_pos;
	v2f size;
	s16 z_index = 0;
	bool hideable = true;
};

// One changed field of a HUD element: the stat says which value field
// carries it; the others stay zero.
struct ClientEventHudChange
{
	u32 server_id = 0;
	HudElementStat stat = HUD_STAT_POS;
	v2f v2f_value;
	std::string string_value;
	u32 u32_value = 0;
	v3f v3f_value;
};

struct ClientEvent
{
	ClientEvent();
	explicit ClientEvent(ClientEventType type);
	~ClientEvent();
	ClientEvent(const ClientEvent &) = delete;
	ClientEvent &operator=(const ClientEvent &) = delete;

	ClientEventType type = ClientEventType::None;

	// The payload of each type; only the one of `type` means anything.
	struct
	{
		u16 amount = 0;
		bool effect = false;
	} player_damage;
	struct
	{
		f32 pitch = 0.0f;
		f32 yaw = 0.0f;
	} player_force_move;
	// ShowFormSpec, ShowCSMFormSpec and ShowPauseMenuFormSpec.
	struct
	{
		std::string formspec;
		std::string formname;
	} show_formspec;
	struct
	{
		std::unique_ptr<ParticleParameters> parameters;
	} spawn_particle;
	struct
	{
		std::unique_ptr<ParticleSpawnerParameters> parameters;
		// The active object the spawner follows; 0 for none.
		u16 attached_id = 0;
		u64 id = 0;
	} add_particlespawner;
	struct
	{
		// Server ids are 32-bit; the ids of client-side mods' spawners
		// start above them.
		u64 id = 0;
	} delete_particlespawner;
	std::unique_ptr<ClientEventHudAdd> hudadd;
	struct
	{
		u32 server_id = 0;
	} hudrm;
	std::unique_ptr<ClientEventHudChange> hudchange;
	std::unique_ptr<SkyboxParams> set_sky;
	std::unique_ptr<SunParams> sun_params;
	std::unique_ptr<MoonParams> moon_params;
	std::unique_ptr<StarParams> star_params;
	struct
	{
		bool do_override = false;
		// The received u16 divided by 65536.
		f32 ratio = 0.0f;
	} override_day_night_ratio;
	struct
	{
		f32 density = 0.0f;
		u32 color_bright = 0;
		u32 color_ambient = 0;
		u32 color_shadow = 0;
		f32 height = 0.0f;
		f32 thickness = 0.0f;
		f32 speed_x = 0.0f;
		f32 speed_y = 0.0f;
	} cloud_params;

	// The events with small payloads, made whole in one call.
	static std::unique_ptr<ClientEvent> playerDamage(u16 amount, bool effect);
	static std::unique_ptr<ClientEvent> playerForceMove(f32 pitch, f32 yaw);
	// type is one of the three form types.
	static std::unique_ptr<ClientEvent> showFormSpec(ClientEventType type,
			const std::string &formspec, const std::string &formname);
	static std::unique_ptr<ClientEvent> deleteParticleSpawner(u64 id);
};

// The game's side: one handler per type, called in push order. The events
// reach a handler whole; after it returns the event and its payload are
// freed.
class ClientEventHandlers
{
public:
	using Handler = void (*)(void *context, ClientEvent &event);

	// A type without a handler is logged on the verbose stream and dropped.
	void set(ClientEventType type, Handler handler) { m_handlers[(u8)type] = handler; }

	// Takes every waiting event out of the queue of `client` and
	// dispatches it; returns how many were handled. A type of None or past
	// the last throws: no writer makes one, so it is a fault of the program.
	template <class EventSource>
	size_t drain(EventSource &source, void *context)
	{
		size_t handled = 0;
		while (std::unique_ptr<ClientEvent> event = source.getClientEvent()) {
			dispatch(*event, context);
			handled++;
		}
		return handled;
	}
	void dispatch(ClientEvent &event, void *context) const;

private:
	Handler m_handlers[CLIENT_EVENT_TYPE_COUNT] = {};
};
