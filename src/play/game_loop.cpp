// The client's frame loop: one frame after another in a fixed order until
// the window closes, the program is told to stop, the player leaves or the
// server ends the session.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/game_sound.h"
#include "client/game/input_handler.h"
#include "client/game/menu_manager.h"
#include "client/game/profiler_graph.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "client/render/clouds.h"
#include "client/render/fps_control.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "client/textures/texture_source.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/touch/touch_controls.h"
#include "gui/widgets/modal_menu.h"
#include "play/game.h"
#include "play/game_toggles.h"
#include "server/core/server.h"

namespace
{

// The profiler page refreshes this often when nothing is printed.
constexpr f32 k_profiler_default_interval = 3.0f;

u32 screen_setting(const char *name)
{
	std::string text;
	g_settings->getNoEx(name, text);
	const long long value = std::strtoll(text.c_str(), nullptr, 10);
	return (u32)std::clamp<long long>(value, 0, 65535);
}

} // namespace

bool Game::loopMayContinue()
{
	if (!m_device->run())
		return false;
	if (m_kill && *m_kill)
		return false;
	if (g_gamecallback && g_gamecallback->shutdown_requested)
		return false;
	return !(m_server && m_server->isShutdownRequested());
}

void Game::run()
{
	if (m_parts.run) {
		m_parts.run(*this);
		return;
	}

	ProfilerGraph graph;
	RunStats stats;
	CameraOrientation view_target, view;
	FpsControl frame_timer;
	f32 dtime = 0.0f;

	Profiler::GraphValues discarded;
	g_profiler->graphTake(discarded);
	frame_timer.reset();
	m_touch_simulate_aux1 = g_settings->getBool("fast_move") && m_client->hasPrivilege("fast");
	const core::dimension2d<u32> start_screen_size(
			screen_setting("screen_w"), screen_setting("screen_h"));
	const bool start_maximized =
			!g_settings->getBool("fullscreen") && g_settings->getBool("window_maximized");

	while (loopMayContinue()) {
		frame_timer.limit(m_device, &dtime);
		if (g_fontengine)
			g_fontengine->handleReload();
		updateClientInfo(dtime);
		updateRunStats(stats, dtime);
		advanceInteractTimers(dtime);

		if (!checkConnection())
			break;
		if (!m_game_formspec->handleCallbacks())
			break;

		// The frame's texture work starts afresh; what waited is made first.
		m_texture_src->beginFrame(dtime);
		m_texture_src->processQueue();
		m_shader_src->processQueue();

		m_game_ui->clearInfoText();
		updateProfilerOutput(frame_timer, stats, dtime);
		refreshCameraOffset();
		updateTouchControlsPresence();

		m_steps->handleFrameInput(*this, dtime);
		m_steps->updateViewDirection(*this, view_target, dtime);
		m_steps->smoothView(*this, view, view_target, dtime);
		m_steps->fillPlayerControl(*this, view);

		refreshPauseState();
		if (m_is_paused)
			dtime = 0.0f;

		step(dtime);
		processClientEvents(view_target);
		m_game_formspec->update();
		m_steps->applyPrivilegeLimits(*this);
		m_steps->updateFrameCamera(*this, dtime);
		m_steps->updateSoundListener(*this, dtime);
		m_steps->processPlayerInteraction(*this, dtime);
		m_steps->updateFrame(*this, graph, stats, dtime, view);
		pushProfilerGraph(graph);

		if (m_pause_on_focus_loss && !m_device->isWindowFocused() && g_menumgr.menuCount() == 0)
			m_game_formspec->showPauseMenu();
	}

	RenderingEngine::autosaveScreensizeAndCo(start_screen_size, start_maximized);
}

void Game::updateClientInfo(f32 dtime)
{
	const ClientDynamicInfo current = currentClientDynamicInfo(g_touchcontrols != nullptr);
	if (sameClientDynamicInfo(current, m_client_info)) {
		if (m_client_info_timer > 0.0f) {
			m_client_info_timer -= dtime;
			if (m_client_info_timer <= 0.0f)
				m_client->sendUpdateClientInfo(current);
		}
		return;
	}
	m_client_info = current;
	m_client_info_timer = 0.2f - dtime;
	if (m_client_info_timer <= 0.0f)
		m_client->sendUpdateClientInfo(current);
}

void Game::updateRunStats(RunStats &stats, f32 dtime)
{
	m_jitter.update(dtime);
	stats.frame_time_avg = m_jitter.avg;
	stats.dtime_jitter = m_jitter.max_fraction;
}

void Game::advanceInteractTimers(f32 dtime)
{
	if (m_run_state.dig_delay_timer >= 0.0f)
		m_run_state.dig_delay_timer -= dtime;
	if (m_run_state.object_hit_delay >= 0.0f)
		m_run_state.object_hit_delay -= dtime;
	m_run_state.punch_time_elapsed += dtime;
}

void Game::updateProfilerOutput(const FpsControl &frame, const RunStats &stats, f32 dtime)
{
	f32 interval = g_settings->getFloat("profiler_print_interval");
	const bool print = interval > 0.0f;
	if (!print)
		interval = k_profiler_default_interval;

	g_profiler->graphAdd("Time non-rendering [us]",
			(f32)frame.busy_time - (f32)stats.drawtime);
	g_profiler->graphAdd("Sleep [us]", (f32)frame.sleep_time);
	if (dtime > 0.0f)
		g_profiler->graphAdd("FPS", 1.0f / dtime);

	if (m_driver) {
		const engine::video::SFrameStats &fs = m_driver->getFrameStats();
		g_profiler->avg("Engine: drawcalls", (f32)fs.Drawcalls);
		if (fs.Drawcalls > 0)
			g_profiler->avg("Engine: primitives per drawcall",
					(f32)fs.PrimitivesDrawn / (f32)fs.Drawcalls);
		g_profiler->avg("Engine: HW buffers uploaded", (f32)fs.HWBuffersUploaded);
		g_profiler->avg("Engine: HW buffers active", (f32)fs.HWBuffersActive);
		const u32 skinned = fs.SWSkinnedMeshes + fs.HWSkinnedMeshes;
		if (skinned > 0)
			g_profiler->avg("Engine: HW skinning use [%]",
					std::floor(100.0f * fs.HWSkinnedMeshes / skinned));
	}

	m_profiler_interval_acc += dtime;
	if (m_profiler_interval_acc >= interval) {
		m_profiler_interval_acc -= interval;
		if (print) {
			infostream << "Profiler:" << std::endl;
			g_profiler->print(infostream, 1, 1);
		}
		m_game_ui->updateProfiler();
		g_profiler->clear();
	}
}

void Game::refreshCameraOffset()
{
	if (!m_camera)
		return;
	const v3f position = m_camera->getPosition();
	// The camera places its scene node by its own offset, the map and the
	// objects by this one: they must be the same, or past 200 nodes from
	// the origin the world is drawn 200 nodes away from the eye.
	m_camera->updateOffset();
	const v3s16 offset = m_camera->getOffset();
	m_camera_offset_changed = offset != m_camera_offset;
	m_camera_offset = offset;
	if (!m_camera_offset_changed || m_camera_update_disabled)
		return;
	m_steps->cameraOffsetChanged(*this);
	const LocalPlayer *player = m_client->getEnv().getLocalPlayer();
	m_client->getEnv().getClientMap().updateCamera(position, m_camera->getDirection(),
			m_camera->getFovMax(), offset,
			player ? player->light_color : video::SColor(255, 255, 255, 255));
	m_client->getEnv().setCameraOffset(offset);
	if (m_clouds)
		m_clouds->setEyeOffset(offset);
}

void Game::updateTouchControlsPresence()
{
	const bool wanted = shouldShowTouchControls();
	if (wanted && !g_touchcontrols) {
		g_touchcontrols = new TouchControls(m_device, m_texture_src);
	} else if (!wanted && g_touchcontrols) {
		delete g_touchcontrols;
		g_touchcontrols = nullptr;
	}
}

void Game::refreshPauseState()
{
	const bool was_paused = m_is_paused;
	m_is_paused = false;
	if (m_simple_singleplayer) {
		for (engine::gui::IGUIElement *menu : g_menumgr.m_stack) {
			auto *modal = dynamic_cast<GUIModalMenu *>(menu);
			if (modal && modal->pausesGame()) {
				m_is_paused = true;
				break;
			}
		}
	}
	if (!was_paused && m_is_paused) {
		if (m_scene_manager)
			pauseNodeAnimation(m_paused_nodes, m_scene_manager->getRootSceneNode());
		if (m_sound)
			m_sound->sound()->pauseAll();
	} else if (was_paused && !m_is_paused) {
		for (PausedNode &paused : m_paused_nodes)
			paused.restore();
		m_paused_nodes.clear();
		if (m_sound)
			m_sound->sound()->resumeAll();
	}
}

void Game::processClientEvents(CameraOrientation &view_target)
{
	while (m_client->hasClientEvents()) {
		std::unique_ptr<ClientEvent> event = m_client->getClientEvent();
		if (!event)
			break;
		if ((u8)event->type >= CLIENT_EVENT_TYPE_COUNT)
			FATAL_ERROR("Invalid clientevent type");
		(this->*clientEventHandler[(u8)event->type])(event.get(), &view_target);
	}
}

void Game::pushProfilerGraph(ProfilerGraph &graph)
{
	Profiler::GraphValues values;
	g_profiler->graphTake(values);
	graph.put(values);
}
