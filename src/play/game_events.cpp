// The game's handlers of the client's events: damage, forced looks, shown
// forms, particles, the day-night override and camera updates.
#include <cmath>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/client_scripting.h"
#include "client/core/game_events.h"
#include "client/core/local_player.h"
#include "client/objects/camera.h"
#include "client/objects/generic_cao.h"
#include "play/game.h"
#include "play/game_rules.h"

const Game::ClientEventHandler Game::clientEventHandler[CLIENT_EVENT_TYPE_COUNT] = {
	&Game::handleClientEvent_None,
	&Game::handleClientEvent_PlayerDamage,
	&Game::handleClientEvent_PlayerForceMove,
	&Game::handleClientEvent_DeathscreenLegacy,
	&Game::handleClientEvent_ShowFormSpec,
	&Game::handleClientEvent_ShowCSMFormSpec,
	&Game::handleClientEvent_ShowPauseMenuFormSpec,
	&Game::handleClientEvent_HandleParticleEvent,
	&Game::handleClientEvent_HandleParticleEvent,
	&Game::handleClientEvent_HandleParticleEvent,
	&Game::handleClientEvent_HudAdd,
	&Game::handleClientEvent_HudRemove,
	&Game::handleClientEvent_HudChange,
	&Game::handleClientEvent_SetSky,
	&Game::handleClientEvent_SetSun,
	&Game::handleClientEvent_SetMoon,
	&Game::handleClientEvent_SetStars,
	&Game::handleClientEvent_OverrideDayNightRatio,
	&Game::handleClientEvent_CloudParams,
	&Game::handleClientEvent_UpdateCamera,
};

void Game::handleClientEvent_None(ClientEvent *, CameraOrientation *)
{
	FATAL_ERROR("ClientEvent type None received");
}

void Game::handleClientEvent_PlayerDamage(ClientEvent *event, CameraOrientation *)
{
	const u16 amount = event->player_damage.amount;
	if (m_client->modsLoaded() && m_client->getScript())
		m_client->getScript()->on_damage_taken(amount);

	LocalPlayer *player = m_client->getEnv().getLocalPlayer();
	const auto *own = player ? dynamic_cast<const GenericCAO *>(player->getCAO()) : nullptr;
	const DamageEffect out = player_damage_effect(m_run_state.damage_flash, amount,
			event->player_damage.effect, player ? player->hp : 0, own != nullptr,
			own ? own->getProperties().hp_max : 0, g_settings->getBool("hurt_flash_enabled"));
	m_run_state.damage_flash = out.damage_flash;
	if (out.tilt && player) {
		player->hurt_tilt_timer = k_hurt_tilt_time;
		player->hurt_tilt_strength = out.tilt_strength;
	}
	if (out.post_event) {
		if (ZmEventManager *events = m_client->getEventManager())
			events->put(new SimpleTriggerEvent(GAME_EVENT_PLAYER_DAMAGE));
	}
}

void Game::handleClientEvent_PlayerForceMove(ClientEvent *event, CameraOrientation *cam)
{
	// A look the server sends may be anything; the view never takes a NaN.
	const std::optional<CameraOrientation> look = forced_orientation(
			event->player_force_move.pitch, event->player_force_move.yaw);
	if (!look) {
		warningstream << "Game: ignored a forced look that is not a number" << std::endl;
		return;
	}
	cam->camera_yaw = look->camera_yaw;
	cam->camera_pitch = look->camera_pitch;
}

void Game::handleClientEvent_DeathscreenLegacy(ClientEvent *, CameraOrientation *)
{
	m_game_formspec->showDeathFormspecLegacy();
}

void Game::handleClientEvent_ShowFormSpec(ClientEvent *event, CameraOrientation *)
{
	const std::string &formspec = event->show_formspec.formspec;
	const std::string &formname = event->show_formspec.formname;
	if (shown_form_route(formspec, formname) == ShownFormRoute::PlayerInventory)
		m_game_formspec->showPlayerInventory(&formspec);
	else
		m_game_formspec->showFormSpec(formspec, formname);
}

void Game::handleClientEvent_ShowCSMFormSpec(ClientEvent *event, CameraOrientation *)
{
	m_game_formspec->showCSMFormSpec(event->show_formspec.formspec,
			event->show_formspec.formname);
}

void Game::handleClientEvent_ShowPauseMenuFormSpec(ClientEvent *event, CameraOrientation *)
{
	m_game_formspec->showPauseMenuFormSpec(event->show_formspec.formspec,
			event->show_formspec.formname);
}

void Game::handleClientEvent_HandleParticleEvent(ClientEvent *event, CameraOrientation *)
{
	m_steps->handleParticleEvent(*this, *event);
}

void Game::handleClientEvent_OverrideDayNightRatio(ClientEvent *event, CameraOrientation *)
{
	const std::optional<u32> value =
			day_night_override_value(event->override_day_night_ratio.ratio);
	if (!value) {
		warningstream << "Game: ignored a day-night ratio that is not a number" << std::endl;
		return;
	}
	m_client->getEnv().setDayNightRatioOverride(
			event->override_day_night_ratio.do_override, *value);
}

void Game::handleClientEvent_UpdateCamera(ClientEvent *, CameraOrientation *)
{
	updateCameraMode();
}
