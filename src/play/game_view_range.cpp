// The viewing range keys, the unlimited range, the zoom key's check and the
// quick-tune keys. The range the player chooses is stored as chosen; a
// limit of the game only shows in the message, so lifting the limit later
// brings the player's own range back.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/settings/settings.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "client/render/sky.h"
#include "play/game.h"

namespace
{

constexpr s32 k_view_range_max = 4000;
constexpr s32 k_view_range_min = 20;
constexpr s32 k_view_range_step = 10;

// The stored range as a 16-bit number: text that is no number counts as 0,
// so the next key press lands on a bound.
s32 stored_view_range()
{
	std::string text;
	g_settings->getNoEx("viewing_range", text);
	const long long value = std::strtoll(text.c_str(), nullptr, 10);
	return (s32)std::clamp<long long>(value, -32768, 32767);
}

void store_view_range(s32 range)
{
	g_settings->set("viewing_range", std::to_string(range));
}

// The game's limit on the range: the fog distance it fixed, negative for none.
s16 view_range_limit(const Game &game)
{
	return game.m_sky ? game.m_sky->getFogDistance() : (s16)-1;
}

std::wstring plain_view_range_message(s32 range, s32 limit)
{
	if (limit >= 0 && range > limit)
		return fwgettext("Viewing range changed to %d, but limited to %d by game or mod", range,
				limit);
	return fwgettext("Viewing range changed to %d", range);
}

} // namespace

void Game::increaseViewRange()
{
	const s32 limit = view_range_limit(*this);
	s32 range = stored_view_range() + k_view_range_step;
	std::wstring message;
	if (range >= k_view_range_max) {
		range = k_view_range_max;
		if (limit >= 0 && limit < k_view_range_max)
			message = fwgettext("Viewing range changed to %d (the maximum), "
					     "but limited to %d by game or mod",
					range, limit);
		else
			message = fwgettext("Viewing range changed to %d (the maximum)", range);
	} else {
		// A stored range no key could have made (text, negative) starts
		// again at the minimum instead of staying out of bounds.
		range = std::max(range, k_view_range_min);
		message = plain_view_range_message(range, limit);
	}
	if (m_game_ui)
		m_game_ui->showStatusText(message);
	store_view_range(range);
}

void Game::decreaseViewRange()
{
	const s32 limit = view_range_limit(*this);
	s32 range = stored_view_range() - k_view_range_step;
	std::wstring message;
	if (range <= k_view_range_min) {
		range = k_view_range_min;
		if (limit >= 0 && limit < k_view_range_min)
			message = fwgettext("Viewing changed to %d (the minimum), but limited to %d by game or mod",
					range, limit);
		else
			message = fwgettext("Viewing changed to %d (the minimum)", range);
	} else {
		// Likewise a stored range far above the maximum comes back to it.
		range = std::min(range, k_view_range_max);
		message = plain_view_range_message(range, limit);
	}
	if (m_game_ui)
		m_game_ui->showStatusText(message);
	store_view_range(range);
}

void Game::toggleFullViewRange()
{
	if (!m_draw_control)
		return;
	m_draw_control->unlimited_range = !m_draw_control->unlimited_range;
	const char *message = "Unlimited viewing range disabled";
	if (m_draw_control->unlimited_range)
		message = view_range_limit(*this) >= 0
				? "Unlimited viewing range enabled, but forbidden by game or mod"
				: "Unlimited viewing range enabled";
	if (m_game_ui)
		m_game_ui->showTranslatedStatusText(message);
}

void Game::checkZoomEnabled()
{
	const LocalPlayer *player = m_client ? m_client->getEnv().getLocalPlayer() : nullptr;
	if (!player)
		return;
	// A NaN zoom is no zoom either.
	const bool no_zoom = !(player->m_zoom_fov >= 0.001f);
	if ((no_zoom || player->getFovOverride().fov > 0.0f) && m_game_ui)
		m_game_ui->showTranslatedStatusText("Zoom currently disabled by game or mod");
}

void Game::quicktuneNext()
{
	m_quicktune.next();
	if (m_game_ui)
		m_game_ui->showStatusText(utf8_to_wide(m_quicktune.getMessage()));
}

void Game::quicktunePrev()
{
	m_quicktune.prev();
	if (m_game_ui)
		m_game_ui->showStatusText(utf8_to_wide(m_quicktune.getMessage()));
}

void Game::quicktuneInc()
{
	m_quicktune.inc();
	if (m_game_ui)
		m_game_ui->showStatusText(utf8_to_wide(m_quicktune.getMessage()));
}

void Game::quicktuneDec()
{
	m_quicktune.dec();
	if (m_game_ui)
		m_game_ui->showStatusText(utf8_to_wide(m_quicktune.getMessage()));
}
