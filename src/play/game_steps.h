// The program's frame steps: the game's shader uniforms, dynamic shadows,
// the item visuals cache, the HUD core with the rendering core around it,
// particles, input, interaction, and the frame update with its drawing.
#pragma once

#include <functional>
#include <memory>

#include "play/game_frame.h"
#include "play/game_rules.h"

class ClientUniformInputs;
class GameGlobalShaderUniformSetterFactory;
class GameNodeShaders;
class ClientItemMeshSource;
class ItemVisualsManager;
class Hud;
class GameInteraction;
class InteractionSession;
class ParticleManager;
class RenderFrameServices;
class ShadowRenderer;
struct ClientEvent;

class ProgramFrameSteps : public GameFrameSteps
{
public:
	ProgramFrameSteps();
	~ProgramFrameSteps() override;

	void addGlobalShaderSetters(Game &game) override;
	void setShaderSky(Game &game, Sky *sky) override;
	void prepareShadows(Game &game) override;
	std::unique_ptr<WieldedItemView> makeWieldedItem(Game &game,
			engine::scene::ISceneManager *wield_scene) override;
	void makeHud(Game &game) override;
	void initializeRendering(Game &game) override;
	void cameraOffsetChanged(Game &game) override;
	void handleFrameInput(Game &game, f32 dtime) override;
	void updateViewDirection(Game &game, CameraOrientation &view_target, f32 dtime) override;
	void smoothView(Game &game, CameraOrientation &view, const CameraOrientation &view_target,
			f32 dtime) override;
	void fillPlayerControl(Game &game, const CameraOrientation &view) override;
	void applyPrivilegeLimits(Game &game) override;
	void updateFrameCamera(Game &game, f32 dtime) override;
	void updateSoundListener(Game &game, f32 dtime) override;
	void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view) override;
	// Pointing, digging and placing (game_interact.cpp).
	void processPlayerInteraction(Game &game, f32 dtime) override;
	GameInteraction *interaction() const { return m_interaction.get(); }
	void handleParticleEvent(Game &game, ClientEvent &event) override;
	void clearItemVisuals() override;
	void forceShadowMapUpdate() override;
	void releaseBeforeClient(Game &game) override;
	void releaseAfterClient(Game &game) override;

	// The HUD's server elements, which the game UI draws.
	virtual void drawLuaElements(Game &game, v3s16 camera_offset, bool hud_hidden);

	Hud *hud() const { return m_hud.get(); }
	ShadowRenderer *shadowRenderer() const { return m_shadows; }
	ClientUniformInputs *uniformInputs() const { return m_uniform_inputs.get(); }
	ParticleManager *particles() const { return m_particles.get(); }
	ParticleManager *particleManager() override { return m_particles.get(); }
	f32 smoothedTimeOfDay() const { return m_smoothed_time_of_day; }
	// How many times the map's draw list was rebuilt.
	u64 drawListRebuilds() const { return m_draw_list_rebuilds; }

private:
	// The item meshes the wielded item and the HUD share; made by the first
	// that needs them.
	void makeItemMeshes(Game &game);
	void updateShadowLight(Game &game);
	void updateCloudState(Game &game, f32 dtime, f32 &fog_range, bool fog_enabled);
	void updateChatText(Game &game, f32 dtime);
	void updateMinimapAndWield(Game &game);
	void handleKeyActions(Game &game);
	void selectHotbarItem(Game &game);
	void centreMouse(Game &game);
	void drawFrame(Game &game, RunStats &stats, f32 fog_range, bool fog_enabled);

	std::unique_ptr<ClientUniformInputs> m_uniform_inputs;
	// Owned by the shader source.
	GameGlobalShaderUniformSetterFactory *m_sky_setters = nullptr;
	std::unique_ptr<GameNodeShaders> m_node_shaders;
	std::unique_ptr<ItemVisualsManager> m_item_visuals;
	std::unique_ptr<ClientItemMeshSource> m_item_meshes;
	std::unique_ptr<Hud> m_hud;
	std::unique_ptr<RenderFrameServices> m_frame_services;
	std::unique_ptr<ParticleManager> m_particles;
	// The rendering core's.
	ShadowRenderer *m_shadows = nullptr;
	f32 m_smoothed_time_of_day = 0.0f;
	bool m_time_of_day_known = false;
	DrawListTimers m_draw_list;
	u64 m_draw_list_rebuilds = 0;
	std::unique_ptr<InteractionSession> m_interaction_session;
	std::unique_ptr<GameInteraction> m_interaction;
	// The loop's, for drawing; set each frame.
	ProfilerGraph *m_graph = nullptr;
};
