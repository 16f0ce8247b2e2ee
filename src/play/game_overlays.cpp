#include "play/game_overlays.h"

#include "base/text/gettext.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIStaticText.h"
#include "gui/menus/game_ui.h"
#include "world/common/pointedthing.h"

void GameOverlays::showTranslatedStatusText(const char *text)
{
	showStatusText(wstrgettext(text));
}

void GameOverlays::toggleHud(GameDisplayFlags &flags)
{
	flags.show_hud = !flags.show_hud;
	showTranslatedStatusText(flags.show_hud ? "HUD shown" : "HUD hidden");
}

void GameOverlays::toggleChat(GameDisplayFlags &flags, bool chat_allowed)
{
	if (!chat_allowed) {
		showTranslatedStatusText("Chat currently disabled by game or mod");
		return;
	}
	flags.show_chat = !flags.show_chat;
	showTranslatedStatusText(flags.show_chat ? "Chat shown" : "Chat hidden");
}

ProgramOverlays::ProgramOverlays() : m_ui(std::make_unique<GameUI>()) {}

ProgramOverlays::~ProgramOverlays() = default;

void ProgramOverlays::init()
{
	engine::gui::IGUIEnvironment *gui = guienv;
	if (!gui) {
		engine::EngineDevice *device = RenderingEngine::get_raw_device();
		gui = device ? device->getGUIEnvironment() : nullptr;
	}
	if (!gui)
		return;
	m_ui->init(gui);
	m_ready = true;
}

void ProgramOverlays::clearText()
{
	if (!m_ready)
		return;
	m_ui->clearText();
	m_ready = false;
}

void ProgramOverlays::clearInfoText()
{
	m_ui->m_info_text.clear();
}

void ProgramOverlays::setInfoText(const std::wstring &text)
{
	m_ui->m_info_text = text;
}

void ProgramOverlays::updateProfiler()
{
	if (m_ready)
		m_ui->updateProfiler();
}

void ProgramOverlays::update(Game &game, const RunStats &stats, const CameraOrientation &view,
		f32 dtime)
{
	if (!m_ready)
		return;
	// The game's flags are the ones its keys and privileges change.
	const GameDisplayFlags &flags = game.m_display_flags;
	GameUI::DisplayFlags &shown = m_ui->getFlags();
	shown.chat_visible = flags.show_chat;
	shown.hud_visible = flags.show_hud;
	shown.frame_stats_visible = flags.show_minimal_debug;
	shown.position_visible = flags.show_basic_debug;
	shown.profiler_graph_visible = flags.show_profiler_graph;
	// A form's background is translucent: the chat, the debug lines and the
	// profiler page are hidden while one is open, as the info text is, or
	// they would show through it (the debug lines even above it).
	const bool form_open = g_menumgr.menuCount() != 0;
	if (form_open) {
		shown.frame_stats_visible = false;
		shown.position_visible = false;
	}
	m_ui->update(stats, game.m_client, game.m_draw_control.get(), view, game.m_run_state.pointed_old,
			game.m_chat_console, dtime);
	if (form_open) {
		if (engine::gui::IGUIStaticText *chat = m_ui->chatText())
			chat->setVisible(false);
	}
	if (engine::gui::IGUIStaticText *profiler = m_ui->profilerText())
		profiler->setVisible(m_ui->profilerPage() != 0 && !form_open);
}

void ProgramOverlays::setChatText(const EnrichedString &text, u32 recent_count)
{
	if (m_ready)
		m_ui->setChatText(text, recent_count);
}

void ProgramOverlays::updateChatSize()
{
	if (m_ready)
		m_ui->updateChatSize();
}

void ProgramOverlays::keepChatClearOf(const core::rect<s32> &area)
{
	if (m_ready)
		m_ui->keepChatClearOf(area);
}

void ProgramOverlays::showStatusText(const std::wstring &text)
{
	if (m_ready)
		m_ui->showStatusText(text);
}

void ProgramOverlays::toggleProfiler()
{
	if (m_ready)
		m_ui->toggleProfiler();
}
