#include "play/game_frame.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/system/log.h"
#include "base/system/version.h"
#include "base/text/gettext.h"
#include "client/objects/camera.h"
#include "client/render/rendering_engine.h"
#include "play/game.h"

void JitterStats::update(f32 dtime)
{
	avg = avg * 0.96f + dtime * 0.04f;
	const f32 jitter = dtime - avg;
	if (jitter > max)
		max = jitter;
	counter += dtime;
	if (counter > 0.0f) {
		counter -= 3.0f;
		max_sample = max;
		max_fraction = max_sample / (avg + 0.001f);
		max = 0.0f;
	}
}

MediaProgressScreen media_progress_screen(bool started, s64 received, s64 total, u64 bytes)
{
	MediaProgressScreen screen;
	screen.text = strgettext("Media...");
	if (!started)
		return screen;

	// A server may announce more files than arrive or counts that do not
	// fit: the bar and the share stay within 0..100 %.
	f64 fraction = total > 0 ? (f64)received / (f64)total : 0.0;
	if (!(fraction >= 0.0))
		fraction = 0.0;
	if (fraction > 1.0)
		fraction = 1.0;
	char share[16];
	std::snprintf(share, sizeof(share), " %.0f%%", fraction * 100.0);
	screen.text += share;

	f64 size = (f64)bytes / 1024.0;
	std::string unit = strgettext("KiB");
	if (size > 900.0) {
		size /= 1024.0;
		unit = strgettext("MiB");
	}
	screen.sub_text = fmtgettext("Files: %d / %d", (int)std::min<s64>(received, INT32_MAX),
			(int)std::min<s64>(total, INT32_MAX)) + "\n" +
			fmtgettext("Size: %.2f %s", size, unit.c_str());
	screen.percent = 30 + (int)std::ceil(fraction * 35.0 + 0.5);
	return screen;
}

u32 crack_frame_count(u32 width, u32 height)
{
	if (width == 0 || height == 0)
		return 5;
	// Never 0: the crack stage is taken modulo this count.
	return std::max<u32>(height / width, 1);
}

std::string game_window_caption(bool simple_singleplayer, const std::string &driver_name)
{
	return std::string("Ostravelund ") + g_version_hash + " [" +
			(simple_singleplayer ? strgettext("Singleplayer") : strgettext("Multiplayer")) +
			"] [" + driver_name + "]";
}

void GameFrameSteps::missing(const char *step)
{
	if (m_reported.insert(step).second)
		infostream << "Game: " << step << " skipped: a part it needs is missing" << std::endl;
}

void GameFrameSteps::addGlobalShaderSetters(Game &) { missing("the game's shader constants and global uniforms"); }
void GameFrameSteps::setShaderSky(Game &, Sky *) {}
void GameFrameSteps::prepareShadows(Game &) { missing("the shadow renderer"); }
void GameFrameSteps::makeHud(Game &) { missing("the HUD"); }
std::unique_ptr<WieldedItemView> GameFrameSteps::makeWieldedItem(Game &, engine::scene::ISceneManager *)
{
	missing("the wielded item");
	return nullptr;
}
void GameFrameSteps::handleFrameInput(Game &, f32) { missing("the frame's input"); }
void GameFrameSteps::updateViewDirection(Game &, CameraOrientation &, f32)
{
	missing("the view direction");
}
void GameFrameSteps::smoothView(Game &, CameraOrientation &view,
		const CameraOrientation &view_target, f32)
{
	// Without smoothing the view is where it is pointed.
	view = view_target;
}
void GameFrameSteps::fillPlayerControl(Game &, const CameraOrientation &)
{
	missing("the player control");
}
void GameFrameSteps::applyPrivilegeLimits(Game &) { missing("the privilege limits"); }
void GameFrameSteps::updateFrameCamera(Game &, f32) { missing("the frame's camera"); }
void GameFrameSteps::updateSoundListener(Game &, f32) { missing("the sound listener"); }
void GameFrameSteps::processPlayerInteraction(Game &, f32) { missing("the player interaction"); }
void GameFrameSteps::updateFrame(Game &, ProfilerGraph &, RunStats &, f32,
		const CameraOrientation &)
{
	missing("the frame update and drawing");
}
void GameFrameSteps::handleParticleEvent(Game &, ClientEvent &)
{
	missing("particles");
}

void GameFrameSteps::initializeRendering(Game &game)
{
	if (game.m_rendering_engine)
		game.m_rendering_engine->initialize(game.m_client, nullptr);
}
