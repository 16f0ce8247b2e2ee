// The client's one owner of the engine device: window, GL context, video
// driver, GUI environment and scene manager. The launcher makes it once
// before anything graphical and destroys it last; everything else reaches
// the device and driver through the static accessors.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/SEngineCreationParameters.h"
#include "engine/core/dimension2d.h"
#include "engine/core/rect.h"
#include "engine/video/SColor.h"

namespace engine
{
class EngineDevice;
class IEventReceiver;
namespace video
{
class IVideoDriver;
class ITexture;
}
namespace gui
{
class IGUIEnvironment;
}
namespace scene
{
class ISceneManager;
}
} // namespace engine

class Clouds;
class ITextureSource;

class Client;
class Hud;
class RenderingCore;
class ShadowRenderer;
class RenderFrameServices;

struct VideoDriverInfo
{
	// The video_driver setting's value that selects the driver.
	std::string name;
	std::string friendly_name;
};

// What the window is made from, read from the settings.
struct WindowSettings
{
	core::dimension2d<u32> size{1, 1};
	bool fullscreen = false;
	bool maximized = false;
	bool vsync = false;
	u8 antialias_samples = 0;
};

class RenderingEngine
{
public:
	// Makes a device for a creation record, or null when it cannot; tests
	// hand in their own to watch which drivers are tried.
	using DeviceMaker = std::function<EngineDevice *(const SEngineCreationParameters &)>;

	// Creates the device on the first driver that starts, or throws
	// BaseException "Could not initialize any supported video driver!".
	explicit RenderingEngine(IEventReceiver *receiver, DeviceMaker make_device = {});
	~RenderingEngine();
	RenderingEngine(const RenderingEngine &) = delete;
	RenderingEngine &operator=(const RenderingEngine &) = delete;

	static EngineDevice *get_raw_device();
	static video::IVideoDriver *get_video_driver();
	static v2u32 getWindowSize();
	static bool exists() { return s_singleton != nullptr; }
	static RenderingEngine *get_instance() { return s_singleton; }

	v2u32 _getWindowSize() const;
	void setResizable(bool resize);
	void cleanupMeshCache();
	bool setupTopLevelWindow();
	bool setWindowIcon();

	// A scale for GUI sizes: display_density_factor (0.5 to 5) times the
	// display's DPI / 96, at least 0.5.
	static float getDisplayDensity();
	static float computeDisplayDensity(float factor_setting, float device_dpi);

	static std::vector<video::E_DRIVER_TYPE> getSupportedVideoDrivers();
	static const VideoDriverInfo &getVideoDriverInfo(video::E_DRIVER_TYPE type);

	static void showErrorMessageBox(const std::string &message);
	// Tests: error boxes block under a virtual display, so they are logged.
	static void setErrorBoxesLogged(bool logged) { s_error_boxes_logged = logged; }

	static void autosaveScreensizeAndCo(core::dimension2d<u32> initial_screen_size,
			bool initial_window_maximized);
	static void settingChangedCallback(const std::string &name, void *data);

	// The window's size, state and multisampling from the settings.
	static WindowSettings readWindowSettings();
	// The driver asked for by video_driver, or EDT_COUNT-like -1 for none
	// (empty or unknown; an unknown name is logged).
	static s32 requestedDriver();

	// Builds the game's rendering core from 3d_mode once the client and
	// HUD exist; the frame services are the game's camera, HUD and map as
	// the drawing steps reach them. finalize drops it when the game ends.
	void initialize(Client *client, Hud *hud, RenderFrameServices *frame = nullptr);
	void finalize();
	// One frame through the core; without one it is a usage error.
	void draw_scene(video::SColor skycolor, bool show_hud, bool draw_wield_tool,
			bool draw_crosshair);
	RenderingCore *getRenderingCore() { return m_core.get(); }
	// The running game's shadow renderer, or null (no engine, no game, or
	// shadows off).
	static ShadowRenderer *current_shadow_renderer();

	// One frame of the load screen: menu sky and clouds, text centred, a
	// progress bar (percent 0..100, or a sliding segment when indef_pos is
	// given; the caller keeps *indef_pos, starting at 0) and an optional
	// second line. Presents the frame and leaves nothing in guienv.
	void draw_load_screen(const std::wstring &text, gui::IGUIEnvironment *guienv,
			ITextureSource *tsrc, float dtime = 0, int percent = 0, float *indef_pos = nullptr,
			const std::wstring &sub_text = L"");
	// The GUI scaling filter (above this layer): the texture to draw a
	// part of an image into a destination with; the image itself when it
	// is drawn unscaled.
	using GuiImageScaler = video::ITexture *(*)(video::IVideoDriver *driver, video::ITexture *image,
			const core::rect<s32> &source, const core::rect<s32> &dest);
	// The load screen's bar draws through it; the game sets it with its
	// textures. Unset, the bar's images are drawn as they are.
	void setGuiImageScaler(GuiImageScaler scaler) { m_gui_image_scaler = scaler; }
	// The menu clouds the load screen moves and draws, kept by the
	// launcher; null for none.
	static void setLoadScreenClouds(Clouds *clouds, scene::ISceneManager *clouds_mgr)
	{
		s_load_screen_clouds = clouds;
		s_load_screen_clouds_mgr = clouds_mgr;
	}

	video::SColor m_menu_sky_color{255, 140, 186, 250};
	video::SColor m_menu_clouds_color{255, 240, 240, 255};

private:
	void drawLoadScreenImage(video::ITexture *image, const core::rect<s32> &dest,
			const core::rect<s32> &source);

	static RenderingEngine *s_singleton;
	static bool s_error_boxes_logged;
	static Clouds *s_load_screen_clouds;
	static scene::ISceneManager *s_load_screen_clouds_mgr;

	EngineDevice *m_device = nullptr;
	video::IVideoDriver *m_driver = nullptr;
	IEventReceiver *m_receiver = nullptr;
	std::unique_ptr<RenderingCore> m_core;
	GuiImageScaler m_gui_image_scaler = nullptr;
};
