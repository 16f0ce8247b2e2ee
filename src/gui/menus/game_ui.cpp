#include "gui/menus/game_ui.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/profiler.h"
#include "base/system/version.h"
#include "base/text/enriched_string.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/menu_manager.h"
#include "client/mesh/client_map.h"
#include "client/render/rendering_engine.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "gui/fonts/font_engine.h"
#include "gui/menus/status_text_helper.h"
#include "gui/widgets/gui_chat_console.h"
#include "gui/widgets/static_text.h"
#include "world/common/content_ids.h"
#include "world/nodes/nodedef.h"
#include "world/objects/player.h"

namespace
{

// The leading integer of a setting (0 when missing or not a number),
// saturated instead of overflowing.
s64 setting_integer(const char *name)
{
	std::string text;
	g_settings->getNoEx(name, text);
	const char *begin = text.data(), *end = begin + text.size();
	while (begin != end && (*begin == ' ' || *begin == '\t'))
		++begin;
	if (begin != end && *begin == '+')
		++begin;
	s64 value = 0;
	auto [rest, error] = std::from_chars(begin, end, value);
	if (error == std::errc::result_out_of_range)
		return (begin != end && *begin == '-') ? INT64_MIN : INT64_MAX;
	return error == std::errc() ? value : 0;
}

// Degrees into [0, 360).
f64 wrap_degrees(f64 v)
{
	if (!std::isfinite(v))
		return 0.0;
	v = std::fmod(v, 360.0);
	if (v < 0)
		v += 360.0;
	return v >= 360.0 ? 0.0 : v;
}

const char *direction_name(f32 yaw)
{
	static const char *const names[] = {"North +Z", "West -X", "South -Z", "East +X"};
	const s64 whole = std::isfinite(yaw) ? (s64)yaw : 0;
	const s64 wrapped = ((whole % 360) + 360) % 360;
	return names[((wrapped + 45) % 360) / 90];
}

std::string fixed(f64 v, int decimals)
{
	char text[64];
	std::snprintf(text, sizeof(text), "%.*f", decimals, v);
	return text;
}

} // namespace

void setStaticText(gui::IGUIStaticText *element, std::wstring_view text)
{
	const EnrichedString coloured(text, element->getOverrideColor());
	if (auto *own = dynamic_cast<widgets::StaticText *>(element))
		own->setText(coloured);
	else
		element->setText(coloured.getString().c_str());
}

GameUI::GameUI(std::function<v2u32()> window_size) : m_window_size(std::move(window_size)) {}

GameUI::~GameUI() = default;

v2u32 GameUI::windowSize() const
{
	return m_window_size ? m_window_size() : RenderingEngine::getWindowSize();
}

gui::IGUIStaticText *GameUI::frameStatsText() const { return m_frame_stats_text; }
gui::IGUIStaticText *GameUI::positionText() const { return m_position_text; }
gui::IGUIStaticText *GameUI::infoText() const { return m_info_element; }
gui::IGUIStaticText *GameUI::chatText() const { return m_chat_text; }
gui::IGUIStaticText *GameUI::profilerText() const { return m_profiler_text; }

void GameUI::init(gui::IGUIEnvironment *env)
{
	gui::IGUIElement *root = env->getRootGUIElement();
	const core::rect<s32> empty(0, 0, 0, 0);
	m_frame_stats_text = widgets::StaticText::add(env, utf8_to_wide("Ostravelund"), empty, false, true, root);
	m_position_text = widgets::StaticText::add(env, L"", empty, false, true, root);
	m_chat_text = widgets::StaticText::add(env, L"", empty, false, true, root);

	const bool bold = g_settings->getFlag("font_bold");
	const bool italic = g_settings->getFlag("font_italic");
	const s64 chat_size = setting_integer("chat_font_size");
	if (chat_size > 0 && g_fontengine) {
		const u32 size = (u32)std::clamp<s64>(std::min<s64>(chat_size, 65535), 5, 72);
		m_chat_text->setOverrideFont(g_fontengine->getFont(FontSpec(size, FM_Standard, bold, italic)));
	}

	gui::IGUIFont *chat_font = m_chat_text->getActiveFont();
	const s32 chat_line_height = chat_font ? (s32)chat_font->getDimension(L"Ay").Height : 0;
	const s32 text_height = g_fontengine ?
			(s32)g_fontengine->getTextHeight(FontSpec(FONT_SIZE_UNSPECIFIED, FM_Standard)) :
			0;
	const s64 recent = std::clamp<s64>(setting_integer("recent_chat_messages"), 0, 65535);
	const s32 info_top = (s32)std::min<s64>(chat_line_height * (recent + 3), 1 << 28);
	m_info_element = widgets::StaticText::add(env, L"",
			core::rect<s32>(100, info_top, 500, info_top + 6 * text_height), false, true, root);

	m_status_text = std::make_unique<StatusTextHelper>(env, root);
	m_status_text->setGameStyle();

	m_profiler_text = widgets::StaticText::add(env, L"<Profiler>", empty, false, false, root);
	if (g_fontengine) {
		const u32 mono = g_fontengine->getFontSize(FM_Standard) * 9 / 10;
		m_profiler_text->setOverrideFont(g_fontengine->getFont(FontSpec(mono, FM_Mono, bold, italic)));
	}
	m_profiler_text->setVisible(false);

	// The overlays lie behind every window (forms, dialogs) and never catch
	// the pointer: a click on a form under the debug lines or the chat acts
	// on the form, and an open form covers the chat instead of the chat
	// covering it. Sent to the back last first, so they keep their order.
	widgets::StaticText *const overlays[] = {m_frame_stats_text, m_position_text, m_chat_text,
		m_info_element, dynamic_cast<widgets::StaticText *>(m_status_text->getElement()), m_profiler_text};
	for (auto it = std::rbegin(overlays); it != std::rend(overlays); ++it) {
		if (!*it)
			continue;
		(*it)->setPointerTransparent(true);
		root->sendToBack(*it);
	}
}

void GameUI::update(const RunStats &stats, Client *client, MapDrawControl *draw_control,
		const CameraOrientation &orientation, const PointedThing &pointed,
		const GUIChatConsole *chat_console, float dtime)
{
	GameUIFrame frame;
	frame.stats = stats;
	frame.orientation = orientation;
	frame.pointed = pointed;
	frame.dtime = dtime;
	if (draw_control) {
		frame.unlimited_range = draw_control->unlimited_range;
		frame.view_range = draw_control->view_range;
	}
	if (client) {
		frame.rtt = client->getRTT();
		frame.map_seed = client->getMapSeed();
		frame.ndef = client->getNodeDefManager();
		if (LocalPlayer *player = client->getEnv().getLocalPlayer()) {
			frame.player_position = player->getPosition();
			frame.hud_flags = player->hud_flags;
		}
		frame.get_node = [client](v3s16 p) { return client->getEnv().getMap().getNode(p); };
	}
	frame.chat_console_visible = chat_console && chat_console->isVisible();
	frame.menu_open = g_menumgr.menuCount() != 0;
	update(frame);
}

void GameUI::update(const GameUIFrame &frame)
{
	const v2u32 window = windowSize();
	s32 second_top = 5;
	if (m_flags.frame_stats_visible) {
		m_drawtime_avg = m_drawtime_avg * 0.95f + (f32)(frame.stats.drawtime / 1000) * 0.05f;
		const f32 fps = frame.stats.frame_time_avg > 0 ? 1.0f / frame.stats.frame_time_avg : 0.0f;
		std::ostringstream os;
		os << "Ostravelund " << g_version_hash << " | FPS: "
		   << (u16)(std::isfinite(fps) ? (s64)std::min(fps, 1e9f) : 0)
		   << " | drawtime: " << fixed(m_drawtime_avg, m_drawtime_avg < 10.0f ? 1 : 0) << "ms"
		   << " | dtime jitter: " << fixed(frame.stats.dtime_jitter * 100.0, 1) << "%"
		   << " | view range: "
		   << (frame.unlimited_range ? std::string("All") :
						       std::to_string((s64)std::clamp(std::isfinite(frame.view_range) ? frame.view_range : 0.0f, -1e9f, 1e9f)))
		   << " | RTT: " << fixed(frame.rtt * 1000.0, 2) << "ms";
		m_frame_stats_text->setRelativePosition(
				core::rect<s32>(5, 5, (s32)window.X, (s32)window.Y));
		setStaticText(m_frame_stats_text, utf8_to_wide(os.str()));
		second_top = m_frame_stats_text->getTextHeight() + 5;
	}
	m_frame_stats_text->setVisible(m_flags.frame_stats_visible);

	if (m_flags.position_visible) {
		const v3f p = frame.player_position / 10.0f;
		const f32 yaw = frame.orientation.camera_yaw;
		std::ostringstream os;
		os << "pos: (" << fixed(p.X, 1) << ", " << fixed(p.Y, 1) << ", " << fixed(p.Z, 1)
		   << ") | yaw: " << fixed(wrap_degrees(yaw), 1) << "\xC2\xB0 " << direction_name(yaw)
		   << " | pitch: "
		   << fixed(180.0 - wrap_degrees((f64)frame.orientation.camera_pitch + 180.0), 1)
		   << "\xC2\xB0 | seed: " << frame.map_seed;
		if (frame.pointed.type == POINTEDTHING_NODE && frame.get_node && frame.ndef) {
			const MapNode n = frame.get_node(frame.pointed.node_undersurface);
			if (n.getContent() != CONTENT_IGNORE) {
				const std::string &name = frame.ndef->get(n).name;
				if (name == "unknown")
					os << ", pointed: <unknown node>";
				else
					os << ", pointed: " << name;
				os << ", param2: " << (u32)n.getParam2();
			}
		}
		m_position_text->setRelativePosition(
				core::rect<s32>(5, second_top, (s32)window.X, (s32)window.Y));
		setStaticText(m_position_text, utf8_to_wide(os.str()));
	}
	m_position_text->setVisible(m_flags.position_visible);

	setStaticText(m_info_element, m_info_text);
	m_info_element->setVisible(m_flags.hud_visible && !frame.menu_open);

	if (m_status_text)
		m_status_text->update(frame.dtime, window);

	m_chat_text->setVisible(m_flags.chat_visible && m_recent_chat_count != 0 &&
			m_profiler_page == 0 && !frame.chat_console_visible &&
			(frame.hud_flags & HUD_FLAG_CHAT_VISIBLE));
}

void GameUI::setChatText(const EnrichedString &text, u32 recent_chat_count)
{
	m_chat_text->setText(text);
	m_recent_chat_count = recent_chat_count;
}

void GameUI::updateChatSize()
{
	const v2u32 window = windowSize();
	s32 top = 5;
	if (m_flags.frame_stats_visible)
		top = 5 + m_frame_stats_text->getTextHeight();
	if (m_flags.position_visible)
		top += m_position_text->getTextHeight();
	s32 left = 10, right = (s32)window.X - 20;
	const auto bottom = [&] {
		return (s32)std::min<s64>(window.Y, (s64)top + m_chat_text->getTextHeight());
	};

	// Whether the chat reaches the area is judged at the width its lines
	// are broken at now: narrowed, the chat stays so until even its narrow
	// lines end above the area, and at full width it is never taller, so
	// the two widths do not take turns.
	const core::rect<s32> &area = m_chat_keep_clear;
	const bool reaches = area.getWidth() > 0 && area.getHeight() > 0 &&
			area.LowerRightCorner.X > left && area.UpperLeftCorner.X < right &&
			area.LowerRightCorner.Y > top && area.UpperLeftCorner.Y < bottom();
	if (reaches) {
		const s32 before = area.UpperLeftCorner.X - 10 - left;
		const s32 after = right - (area.LowerRightCorner.X + 10);
		// Lines narrower than a third of the window read badly: then the
		// chat starts below the area instead.
		if (std::max(before, after) >= (right - left) / 3) {
			if (before >= after)
				right = area.UpperLeftCorner.X - 10;
			else
				left = area.LowerRightCorner.X + 10;
		} else {
			top = std::min(std::max(top, area.LowerRightCorner.Y + 5), (s32)window.Y);
		}
	}

	core::rect<s32> rect(left, top, right, bottom());
	if (rect == m_chat_rect)
		return;
	if (rect.getWidth() != m_chat_rect.getWidth()) {
		// Broken again at the new width first, so its height is the one the
		// lines now take.
		m_chat_text->setRelativePosition(rect);
		rect.LowerRightCorner.Y = bottom();
	}
	m_chat_rect = rect;
	m_chat_text->setRelativePosition(rect);
}

void GameUI::keepChatClearOf(const core::rect<s32> &area)
{
	if (area == m_chat_keep_clear)
		return;
	m_chat_keep_clear = area;
	updateChatSize();
}

void GameUI::updateProfiler()
{
	// Bounded by the page count limit: each round either fits or grows it.
	for (;;) {
		m_profiler_text->setVisible(m_profiler_page != 0);
		if (m_profiler_page == 0)
			return;
		std::ostringstream os;
		os << "Profiler page " << (int)m_profiler_page << "/" << (int)m_profiler_page_count
		   << ", elapsed: " << (g_profiler ? g_profiler->getElapsedMs() : 0) << " ms\n";
		if (g_profiler)
			g_profiler->print(os, m_profiler_page, m_profiler_page_count);
		m_profiler_text->setText(EnrichedString(utf8_to_wide(os.str()), video::SColor(0xFFFFFFFF)));
		m_profiler_text->setBackgroundColor(video::SColor(120, 0, 0, 0));
		m_profiler_text->setDrawBackground(true);

		s32 top = 10;
		if (m_flags.frame_stats_visible)
			top = m_frame_stats_text->getTextHeight() + 10;
		if (m_flags.position_visible)
			top += m_position_text->getTextHeight();
		const s32 height = m_profiler_text->getTextHeight();
		m_profiler_text->setRelativePosition(core::rect<s32>(5, top,
				m_profiler_text->getTextWidth() + 10, top + height));

		if (top + height > 0.7 * windowSize().Y && m_profiler_page_count <= 4) {
			++m_profiler_page_count;
			continue;
		}
		return;
	}
}

void GameUI::toggleChat(Client *client)
{
	LocalPlayer *player = client ? client->getEnv().getLocalPlayer() : nullptr;
	toggleChat(player && (player->hud_flags & HUD_FLAG_CHAT_VISIBLE));
}

void GameUI::toggleChat(bool chat_allowed)
{
	if (!chat_allowed) {
		showTranslatedStatusText("Chat currently disabled by game or mod");
		return;
	}
	m_flags.chat_visible = !m_flags.chat_visible;
	showTranslatedStatusText(m_flags.chat_visible ? "Chat shown" : "Chat hidden");
}

void GameUI::toggleHud()
{
	m_flags.hud_visible = !m_flags.hud_visible;
	showTranslatedStatusText(m_flags.hud_visible ? "HUD shown" : "HUD hidden");
}

void GameUI::toggleProfiler()
{
	m_profiler_page = (u8)((m_profiler_page + 1) % (m_profiler_page_count + 1));
	updateProfiler();
	if (m_profiler_page == 0) {
		showTranslatedStatusText("Profiler hidden");
		return;
	}
	std::wstring text = fwgettext("Profiler shown (page %d of %d)", (int)m_profiler_page,
			(int)m_profiler_page_count);
	if (text.size() > 255)
		text.resize(255);
	showStatusText(text);
}

void GameUI::showTranslatedStatusText(const char *text)
{
	showStatusText(wstrgettext(text));
}

void GameUI::showStatusText(const std::wstring &text)
{
	if (m_status_text)
		m_status_text->showStatusText(text);
}

void GameUI::clearText()
{
	for (widgets::StaticText **element : {&m_chat_text, &m_frame_stats_text, &m_position_text,
			     &m_info_element}) {
		if (*element) {
			(*element)->remove();
			*element = nullptr;
		}
	}
	m_status_text.reset();
	if (m_profiler_text) {
		m_profiler_text->remove();
		m_profiler_text = nullptr;
	}
}
