// The records one game's frame loop keeps, the arithmetic of its load
// screen and statistics, and the steps of the set-up and of a frame that
// other parts of the game provide.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "base/system/types.h"
#include "gui/menus/game_ui.h"

class Game;
class ProfilerGraph;
class ParticleManager;
struct ClientEvent;
class Sky;
class WieldedItemView;
namespace engine::video
{
struct SFrameStats;
}
namespace engine::scene
{
class ISceneManager;
}

// How evenly frames come: a running average of the frame time and the
// largest excess over it in a window of three seconds.
struct JitterStats
{
	f32 avg = 0.0f;
	f32 max = 0.0f;
	f32 counter = 0.0f;
	f32 max_sample = 0.0f;
	f32 max_fraction = 0.0f;

	void update(f32 dtime);
};

// The interaction timers the loop advances; seconds.
struct GameRunState
{
	f32 dig_delay_timer = 0.0f;
	f32 object_hit_delay = 0.0f;
	f32 punch_time_elapsed = 0.0f;
	// The red damage overlay's alpha, 0..127; fades each frame.
	f32 damage_flash = 0.0f;
	// The hotbar slot the player chose this frame; sent when it differs.
	u16 new_hotbar_slot = 0;
	// Double-tap jump: the seconds since jump went up and down (capped).
	bool reset_jump_timer = false;
	f32 jump_up_timer = 0.0f;
	f32 jump_down_timer = 0.0f;
	// The down timer of the jump press before the latest one.
	f32 jump_down_timer_before = 0.0f;
	// What the player pointed at in the last frame.
	PointedThing pointed_old;
};

// One frame of the media wait: "Media..." with the share received, the
// file count and size below, and the bar between 31 and 66.
struct MediaProgressScreen
{
	std::string text;
	std::string sub_text;
	int percent = 31;
};

// started: whether the downloader has begun; received and total count
// files, bytes are those received so far.
MediaProgressScreen media_progress_screen(bool started, s64 received, s64 total, u64 bytes);

// Frames of the crack animation in a vertical strip of this size; a strip
// without pixels counts as the usual five.
u32 crack_frame_count(u32 width, u32 height);

// "Ostravelund <version> [Singleplayer] [<driver>]".
std::string game_window_caption(bool simple_singleplayer, const std::string &driver_name);

// The set-up and frame steps of the game; the program's are
// ProgramFrameSteps. A step whose parts are missing (this base's own, or
// the program's without a window, input or shader source, as in tests)
// writes one info line the first time and does nothing, so the game still
// runs without it.
class GameFrameSteps
{
public:
	virtual ~GameFrameSteps() = default;

	// Set-up, in the order the game makes its objects. The node shader
	// constants and the per-frame global uniforms.
	virtual void addGlobalShaderSetters(Game &game);
	virtual void setShaderSky(Game &game, Sky *sky);
	virtual void prepareShadows(Game &game);
	// The item in the player's hand, made by the camera inside its wield
	// scene (which owns the node); null: the hand shows nothing.
	virtual std::unique_ptr<WieldedItemView> makeWieldedItem(Game &game,
			engine::scene::ISceneManager *wield_scene);
	virtual void makeHud(Game &game);
	// Once the client is made: the rendering core, with the HUD and the
	// game's frame services when the steps made them.
	virtual void initializeRendering(Game &game);

	// A frame, in the loop's order.
	virtual void handleFrameInput(Game &game, f32 dtime);
	virtual void updateViewDirection(Game &game, CameraOrientation &view_target, f32 dtime);
	virtual void smoothView(Game &game, CameraOrientation &view,
			const CameraOrientation &view_target, f32 dtime);
	virtual void fillPlayerControl(Game &game, const CameraOrientation &view);
	// The camera offset moved: the shadows follow it.
	virtual void cameraOffsetChanged(Game &game) {}
	virtual void applyPrivilegeLimits(Game &game);
	virtual void updateFrameCamera(Game &game, f32 dtime);
	virtual void updateSoundListener(Game &game, f32 dtime);
	virtual void processPlayerInteraction(Game &game, f32 dtime);
	virtual void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view);

	// A spawn-particle, add-spawner or delete-spawner event.
	virtual void handleParticleEvent(Game &game, ClientEvent &event);
	// The particle manager client-side mods take their spawner ids from;
	// null when these steps keep none.
	virtual ParticleManager *particleManager() { return nullptr; }
	// New definitions or media: item looks are made again on next use.
	virtual void clearItemVisuals() {}
	// The client asked for the whole shadow map to be redrawn.
	virtual void forceShadowMapUpdate() {}
	// The client goes next: whatever holds its objects lets go.
	virtual void releaseBeforeClient(Game &game) {}
	// The client and its objects are gone: the drawing parts follow.
	virtual void releaseAfterClient(Game &game) {}

protected:
	void missing(const char *step);

private:
	std::set<std::string> m_reported;
};
