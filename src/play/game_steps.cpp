#include "play/game_steps.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "base/system/log.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/game_shader_setters.h"
#include "client/game/hud.h"
#include "client/game/node_shaders.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "client/objects/camera_shadow_view.h"
#include "client/objects/particle_manager.h"
#include "client/objects/wielded_item.h"
#include "client/render/plain_pipeline.h"
#include "client/render/rendering_core.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "client/game/menu_manager.h"
#include "client/render/shadow_renderer.h"
#include "client/render/sky.h"
#include "client/textures/item_visuals_manager.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/fonts/hud_text_fonts.h"
#include "gui/touch/touch_controls.h"
#include "play/game_touch.h"
#include "base/system/profiler.h"
#include "client/game/profiler_graph.h"
#include "play/game.h"
#include "play/game_clouds.h"
#include "play/game_hud_sky.h"
#include "play/game_interact.h"
#include "world/nodes/light.h"

namespace
{

// The game's camera, HUD and map as the rendering core's steps reach them.
class GameFrameServices final : public RenderFrameServices
{
public:
	GameFrameServices(Game &game, ProgramFrameSteps &steps) : m_game(game), m_steps(steps) {}

	IWritableShaderSource *shaderSource() override { return m_game.m_shader_src; }
	ClientMap *clientMap() override
	{
		return m_game.m_client ? &m_game.m_client->getEnv().getClientMap() : nullptr;
	}
	scene::ISceneNode *cameraNode() override
	{
		return m_game.m_camera ? m_game.m_camera->getCameraNode() : nullptr;
	}
	v3s16 cameraOffset() override { return m_game.m_camera_offset; }
	void drawWieldedTool() override
	{
		if (m_game.m_camera)
			m_game.m_camera->drawWieldedTool();
	}
	void drawNametags() override
	{
		if (m_game.m_camera)
			m_game.m_camera->drawNametags();
	}
	void drawBlockBounds() override
	{
		if (Hud *hud = m_steps.hud())
			hud->drawBlockBounds();
	}
	void drawSelectionMesh() override
	{
		if (Hud *hud = m_steps.hud())
			hud->drawSelectionMesh();
	}
	void resizeHotbar() override
	{
		if (Hud *hud = m_steps.hud())
			hud->resizeHotbar();
	}
	void drawCrosshair() override
	{
		if (Hud *hud = m_steps.hud())
			hud->drawCrosshair();
	}
	void drawLuaElements(v3s16 camera_offset, bool hud_hidden) override
	{
		m_steps.drawLuaElements(m_game, camera_offset, hud_hidden);
	}
	void renderMapPostFx() override
	{
		if (m_game.m_client && m_game.m_camera)
			m_game.m_client->getEnv().getClientMap().renderPostFx(
					m_game.m_camera->getCameraMode());
	}
	// The shadow renderer refits the light and its draw list in its own
	// update; the game has nothing to add.
	void updateShadowMaps() override {}

private:
	Game &m_game;
	ProgramFrameSteps &m_steps;
};

SkyCameraMode sky_camera_mode(CameraMode mode)
{
	switch (mode) {
	case CAMERA_MODE_THIRD:
		return SkyCameraMode::third;
	case CAMERA_MODE_THIRD_FRONT:
		return SkyCameraMode::third_front;
	default:
		return SkyCameraMode::first;
	}
}

} // namespace

ProgramFrameSteps::ProgramFrameSteps() = default;

ProgramFrameSteps::~ProgramFrameSteps() = default;

void ProgramFrameSteps::addGlobalShaderSetters(Game &game)
{
	if (!game.m_client || !game.m_shader_src) {
		missing("the game's shader constants and global uniforms");
		return;
	}
	m_uniform_inputs = std::make_unique<ClientUniformInputs>(*game.m_client);
	m_uniform_inputs->setCrackAnimationLength(game.m_crack_frame_count);
	m_sky_setters = registerGameShaderSetters(*game.m_shader_src, *m_uniform_inputs);
}

void ProgramFrameSteps::setShaderSky(Game &, Sky *sky)
{
	if (m_sky_setters)
		m_sky_setters->setSky(sky);
}

void ProgramFrameSteps::prepareShadows(Game &game)
{
	if (!game.m_shader_src) {
		missing("the shadow renderer");
		return;
	}
	ShadowRenderer::preInit(game.m_shader_src);
}

void ProgramFrameSteps::makeItemMeshes(Game &game)
{
	if (m_item_meshes)
		return;
	m_item_visuals = std::make_unique<ItemVisualsManager>();
	m_node_shaders = std::make_unique<GameNodeShaders>(*game.m_shader_src);
	m_item_meshes = std::make_unique<ClientItemMeshSource>(*game.m_client, m_node_shaders.get());
	m_item_meshes->setItemVisuals(m_item_visuals.get());
	game.m_client->setItemMeshClient(m_item_meshes.get());
}

std::unique_ptr<WieldedItemView> ProgramFrameSteps::makeWieldedItem(Game &game,
		scene::ISceneManager *wield_scene)
{
	if (!game.m_client || !game.m_shader_src || !wield_scene) {
		missing("the wielded item");
		return nullptr;
	}
	makeItemMeshes(game);
	return makeWieldMeshFactory(m_item_meshes.get())(wield_scene);
}

void ProgramFrameSteps::makeHud(Game &game)
{
	if (!game.m_client || !game.m_shader_src) {
		missing("the HUD");
		return;
	}
	makeItemMeshes(game);
	if (game.m_client->getEnv().getLocalPlayer()) {
		gui::IGUIFont *font = g_fontengine ? g_fontengine->getFont(FontSpec()) : nullptr;
		HudSources sources =
				makeHudSources(*game.m_client, m_item_meshes.get(), game.m_shader_src, font);
		connect_touch_hotbar(sources);
		if (g_fontengine)
			useFontEngineForHudText(sources, *g_fontengine);
		m_hud = std::make_unique<Hud>(std::move(sources));
	} else {
		missing("the HUD");
	}
	m_particles = std::make_unique<ParticleManager>(&game.m_client->getEnv());
}

void ProgramFrameSteps::initializeRendering(Game &game)
{
	if (!game.m_rendering_engine)
		return;
	m_frame_services = std::make_unique<GameFrameServices>(game, *this);
	game.m_rendering_engine->initialize(game.m_client, m_hud.get(), m_frame_services.get());
	if (RenderingCore *core = game.m_rendering_engine->getRenderingCore())
		m_shadows = core->getShadowRenderer();
	if (m_shadows && game.m_camera)
		m_shadows->updateCameraOffset(shadow_camera_view(*game.m_camera));
}

void ProgramFrameSteps::releaseBeforeClient(Game &)
{
	// Its buffers are scene nodes and it reads the client's environment.
	m_particles.reset();
}

void ProgramFrameSteps::releaseAfterClient(Game &game)
{
	// The client's objects and the wield node left the shadow renderer's
	// list as they went; the rendering core with it goes now, then the HUD
	// it drew with.
	m_shadows = nullptr;
	if (game.m_rendering_engine)
		game.m_rendering_engine->finalize();
	m_frame_services.reset();
	m_hud.reset();
	m_item_meshes.reset();
	m_item_visuals.reset();
}

void ProgramFrameSteps::clearItemVisuals()
{
	if (m_item_visuals)
		m_item_visuals->clear();
}

void ProgramFrameSteps::forceShadowMapUpdate()
{
	if (m_shadows)
		m_shadows->forceFullUpdate();
}

void ProgramFrameSteps::cameraOffsetChanged(Game &game)
{
	if (m_shadows && game.m_camera)
		m_shadows->updateCameraOffset(shadow_camera_view(*game.m_camera));
}

void ProgramFrameSteps::handleParticleEvent(Game &game, ClientEvent &event)
{
	if (!m_particles || !game.m_client) {
		GameFrameSteps::handleParticleEvent(game, event);
		return;
	}
	m_particles->handleParticleEvent(&event, game.m_client->getEnv().getLocalPlayer());
}

void ProgramFrameSteps::drawLuaElements(Game &game, v3s16 camera_offset, bool hud_hidden)
{
	if (!m_hud) {
		missing("the HUD's server elements");
		return;
	}
	m_hud->setMinimapHidden(g_menumgr.menuCount() != 0);
	m_hud->drawLuaElements(camera_offset, hud_hidden);
	// The chat is drawn next, with the windows: it moves out of the way of
	// the minimap in the same frame the minimap appears or moves.
	if (game.m_game_ui)
		game.m_game_ui->keepChatClearOf(m_hud->minimapRect());
}

void ProgramFrameSteps::updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
		const CameraOrientation &view)
{
	m_graph = &graph;
	Client *client = game.m_client;
	if (!client || !game.m_camera || !game.m_sky || !game.m_draw_control) {
		missing("the frame update and drawing");
		return;
	}
	const u64 update_start = porting::getTimeUs();
	ClientEnvironment &env = client->getEnv();
	LocalPlayer *player = env.getLocalPlayer();
	if (m_uniform_inputs)
		m_uniform_inputs->animationClock().advance(dtime, game.m_is_paused);
	env.updateFrameTime(game.m_is_paused);

	MapDrawControl &draw = *game.m_draw_control;
	ClientMap &map = env.getClientMap();
	const s16 fog_distance = game.m_sky->getFogDistance();
	if (fog_distance >= 0)
		draw.view_range = std::min(draw.view_range, (f32)fog_distance);
	f32 fog_range = draw.unlimited_range && fog_distance < 0 ? 1000000.0f
	                                                         : draw.view_range * 10.0f;

	const u32 daynight_ratio = env.getDayNightRatio();
	const f32 time_brightness = decode_light_f((f32)daynight_ratio / 1000.0f);
	f32 direct_brightness = time_brightness;
	bool sunlight_seen = true;
	const bool flying_through = draw.noclip_allowed && game.m_free_move_setting &&
			client->hasPrivilege("fly");
	if (!flying_through && game.m_sky->getSkyParams().auto_dim_skybox) {
		sunlight_seen = false;
		direct_brightness = (f32)map.getBackgroundBrightness(std::min(fog_range * 1.2f, 600.0f),
				daynight_ratio, (int)(game.m_sky->getBrightness() * 255.5f),
				&sunlight_seen) / 255.0f;
	}

	const f32 time_of_day = env.getTimeOfDayF();
	if (!m_time_of_day_known) {
		m_smoothed_time_of_day = time_of_day;
		m_time_of_day_known = true;
	}
	m_smoothed_time_of_day = smooth_time_of_day(m_smoothed_time_of_day, time_of_day);
	game.m_sky->update(m_smoothed_time_of_day, time_brightness, direct_brightness,
			sunlight_seen, sky_camera_mode(game.m_camera->getCameraMode()),
			player ? player->getYaw() : 0.0f, player ? player->getPitch() : 0.0f);

	const bool fog_enabled = fog_is_enabled(fog_distance, client->hasPrivilege("debug"),
			game.m_fog_enabled);
	updateCloudState(game, dtime, fog_range, fog_enabled);

	if (m_particles)
		m_particles->step(dtime);
	if (player)
		run_down_hurt_tilt(player->hurt_tilt_timer, player->hurt_tilt_strength, dtime);

	updateMinimapAndWield(game);
	updateChatText(game, dtime);

	switch (next_draw_list_step(m_draw_list, dtime, game.m_camera->getDirection(),
			game.m_camera_offset_changed, false)) {
	case DrawListStep::Rebuild:
		map.updateDrawList();
		m_draw_list_rebuilds++;
		break;
	case DrawListStep::TouchBlocks:
		map.touchMapBlocks();
		break;
	case DrawListStep::ShadowLight:
		if (m_shadows)
			updateShadowLight(game);
		break;
	}

	game.m_game_ui->update(game, stats, view, dtime);

	engine::EngineDevice *device = game.m_device;
	if (device && device->isWindowVisible() && game.m_driver && game.m_rendering_engine &&
			game.m_rendering_engine->getRenderingCore())
		drawFrame(game, stats, fog_range, fog_enabled);
	game.m_run_state.damage_flash = fade_damage_flash(game.m_run_state.damage_flash, dtime);
	if (g_profiler)
		g_profiler->avg("Game::updateFrame(): update frame [ms]",
				(f32)(porting::getTimeUs() - update_start) / 1000.0f);
}

void ProgramFrameSteps::updateShadowLight(Game &game)
{
	LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
	if (!player)
		return;
	const Lighting &lighting = player->getLighting();
	const f32 in_tod = std::fmod(m_smoothed_time_of_day, 1.0f);
	v3f direction = lighting.shadow_direction;
	f32 intensity = lighting.shadow_intensity;
	if (direction.getLengthSQ() == 0.0f) {
		const f32 t = wicked_time_of_day(in_tod);
		const bool day = t > 0.25f && t < 0.75f;
		direction = day ? game.m_sky->getSunDirection() : game.m_sky->getMoonDirection();
		if (!(day ? game.m_sky->getSunParams().visible : game.m_sky->getMoonParams().visible))
			intensity = 0.0f;
	}
	m_shadows->updateLight(shadow_camera_view(*game.m_camera), direction, intensity,
			lighting.shadow_tint, in_tod);
}

void ProgramFrameSteps::drawFrame(Game &game, RunStats &stats, f32 fog_range, bool fog_enabled)
{
	video::IVideoDriver *driver = game.m_driver;
	const video::SColor sky_colour = sky_clear_colour(*game.m_sky);
	const SkyboxParams &sky_params = game.m_sky->getSkyParams();
	const video::SColor fog_colour = sky_params.fog_color.getAlpha() > 0
			? sky_params.fog_color
			: sky_fog_base_colour(*game.m_sky);
	if (fog_enabled)
		driver->setFog(fog_colour, video::EFT_FOG_LINEAR, fog_range * game.m_sky->getFogStart(),
				fog_range, 0.0f, false, true);
	else
		driver->setFog(fog_colour, video::EFT_FOG_LINEAR, 1000000.0f, 1001000.0f, 0.0f, false,
				false);

	const u64 start = porting::getTimeUs();
	driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, sky_colour, 1.0f, 0,
			video::SExposedVideoData());
	LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
	const u32 hud_flags = player ? player->hud_flags : 0;
	const CameraMode mode = game.m_camera->getCameraMode();
	const bool show_hud = game.m_display_flags.show_hud;
	const bool draw_wield_tool = show_hud && (hud_flags & HUD_FLAG_WIELDITEM_VISIBLE) &&
			mode == CAMERA_MODE_FIRST;
	bool draw_crosshair = (hud_flags & HUD_FLAG_CROSSHAIR_VISIBLE) &&
			mode != CAMERA_MODE_THIRD_FRONT;
	// Tapping points where the finger is: no crosshair in first person.
	const auto *touch = dynamic_cast<const TouchControls *>(g_touchcontrols);
	if (touch && touch->getInteractionStyle() == TAP &&
			mode == CAMERA_MODE_FIRST)
		draw_crosshair = false;
	// An open window has the pointer, and its background is translucent:
	// the crosshair would show through it as if it aimed at the window.
	if (g_menumgr.menuCount() != 0)
		draw_crosshair = false;
	game.m_rendering_engine->draw_scene(sky_colour, show_hud, draw_wield_tool, draw_crosshair);

	// Drawn after the forms, so it waits while one is open, as the debug
	// text does.
	if (game.m_display_flags.show_profiler_graph && m_graph && g_fontengine &&
			g_menumgr.menuCount() == 0) {
		const u32 size = g_fontengine->getFontSize(FM_Standard) * 9 / 10;
		gui::IGUIFont *font = g_fontengine->getFont(FontSpec(size, FM_Mono,
				g_settings->getBool("font_bold"), g_settings->getBool("font_italic")));
		m_graph->draw(10, (s32)driver->getScreenSize().Height - 10, driver, font);
	}

	const f32 flash = game.m_run_state.damage_flash;
	if (flash > 0.0f) {
		const core::dimension2d<u32> screen = driver->getScreenSize();
		driver->draw2DRectangle(video::SColor((u32)flash, 180, 0, 0),
				core::rect<s32>(0, 0, (s32)screen.Width, (s32)screen.Height));
	}
	game.m_client->takeScreenshotIfRequested();
	driver->endScene();
	stats.drawtime = porting::getTimeUs() - start;
	if (g_profiler)
		g_profiler->graphAdd("Draw scene [us]", (f32)stats.drawtime);
}
