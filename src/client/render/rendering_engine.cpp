#include "client/render/rendering_engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/clouds.h"
#include "client/render/load_screen.h"
#include "client/render/rendering_core.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/IContextManager.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"

RenderingEngine *RenderingEngine::s_singleton = nullptr;
bool RenderingEngine::s_error_boxes_logged = false;

namespace
{

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
	return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
		return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
	});
}

// Unsigned 16 bits, at least 1: a window is never 0 pixels wide.
u32 window_side_from_setting(const char *name)
{
	return std::max<u32>(1, g_settings->getU16(name));
}

} // namespace

WindowSettings RenderingEngine::readWindowSettings()
{
	WindowSettings ws;
	ws.fullscreen = g_settings->getBool("fullscreen");
	ws.size = core::dimension2d<u32>(window_side_from_setting("screen_w"),
			window_side_from_setting("screen_h"));
	// A maximised window makes no sense in fullscreen.
	ws.maximized = !ws.fullscreen && g_settings->getBool("window_maximized");
	ws.vsync = g_settings->getBool("vsync");
	// With post-processing on, anti-aliasing belongs to the pipeline.
	if (g_settings->get("antialiasing") == "fsaa" &&
			!g_settings->getBool("enable_post_processing")) {
		const s32 fsaa = g_settings->getS32("fsaa");
		ws.antialias_samples = fsaa < 2 ? 2 : (u8)g_settings->getU16("fsaa");
	}
	return ws;
}

s32 RenderingEngine::requestedDriver()
{
	const std::string wanted = g_settings->get("video_driver");
	if (wanted.empty())
		return -1;
	for (video::E_DRIVER_TYPE type : getSupportedVideoDrivers()) {
		if (equal_ignoring_case(getVideoDriverInfo(type).name, wanted))
			return type;
	}
	errorstream << "Invalid video_driver specified: " << wanted << std::endl;
	return -1;
}

RenderingEngine::RenderingEngine(IEventReceiver *receiver, DeviceMaker make_device)
{
	sanity_check(!s_singleton);
	if (!make_device)
		make_device = [](const SEngineCreationParameters &p) { return createDeviceEx(p); };

	const WindowSettings ws = readWindowSettings();
	const s32 requested = requestedDriver();

	SEngineCreationParameters params;
	params.DeviceType = EIDT_BEST;
	params.WindowSize = ws.size;
	params.WindowPosition = core::vector2d<s32>(-1, -1);
	params.Bits = 32;
	params.ZBufferBits = 24;
	params.Fullscreen = ws.fullscreen;
	params.WindowMaximized = ws.maximized;
	params.WindowResizable = 1;
	params.Stencilbuffer = false;
	params.Vsync = ws.vsync;
	params.AntiAlias = ws.antialias_samples;
	params.WithAlphaChannel = false;
	params.Doublebuffer = true;
	params.Stereobuffer = false;
	params.EventReceiver = receiver;
	params.WindowId = nullptr;
	params.LoggingLevel = g_logger.hasOutput(LL_TRACE) ? ELL_DEBUG : ELL_INFORMATION;
	params.OpaqueData = nullptr;
	params.ShaderPath = porting::path_share + DIR_DELIM "client" DIR_DELIM "shaders" DIR_DELIM
			"Engine" DIR_DELIM;
	params.DriverDebug = g_settings->getBool("opengl_debug");

	auto try_driver = [&](video::E_DRIVER_TYPE type) -> EngineDevice * {
		infostream << "Trying video driver " << getVideoDriverInfo(type).friendly_name << std::endl;
		params.DriverType = type;
		return make_device(params);
	};

	EngineDevice *device = nullptr;
	if (requested >= 0) {
		const auto type = (video::E_DRIVER_TYPE)requested;
		device = try_driver(type);
		if (!device)
			errorstream << "Failed to initialize the " << getVideoDriverInfo(type).friendly_name
					<< " video driver" << std::endl;
	}
	if (!device) {
		for (video::E_DRIVER_TYPE type : getSupportedVideoDrivers()) {
			// The null driver draws nothing: a player asked for a window.
			// A null driver that was asked for and failed ends here too.
			if (type == video::EDT_NULL || type == requested)
				continue;
			if ((device = try_driver(type)))
				break;
		}
	}
	if (!device)
		throw BaseException(strgettext("Could not initialize any supported video driver!"));

	m_device = device;
	m_driver = m_device->getVideoDriver();
	verbosestream << "Using the " << getVideoDriverInfo(m_driver->getDriverType()).friendly_name
			<< " video driver" << std::endl;
	m_driver->setMinHardwareBufferVertexCount(4);
	m_receiver = receiver;
	s_singleton = this;
	g_settings->registerChangedCallback("fullscreen", settingChangedCallback, this);
	g_settings->registerChangedCallback("window_maximized", settingChangedCallback, this);
}

RenderingEngine::~RenderingEngine()
{
	sanity_check(s_singleton == this);
	g_settings->deregisterAllChangedCallbacks(this);
	finalize();
	m_device->closeDevice();
	m_device->drop();
	s_singleton = nullptr;
}

EngineDevice *RenderingEngine::get_raw_device()
{
	sanity_check(s_singleton && s_singleton->m_device);
	return s_singleton->m_device;
}

video::IVideoDriver *RenderingEngine::get_video_driver()
{
	sanity_check(s_singleton && s_singleton->m_device);
	return s_singleton->m_driver;
}

v2u32 RenderingEngine::getWindowSize()
{
	sanity_check(s_singleton);
	return s_singleton->_getWindowSize();
}

v2u32 RenderingEngine::_getWindowSize() const
{
	// With a rendering core this becomes the core's virtual size.
	const core::dimension2d<u32> size = m_driver->getScreenSize();
	return v2u32(size.Width, size.Height);
}

void RenderingEngine::setResizable(bool resize)
{
	m_device->setResizable(resize);
}

void RenderingEngine::cleanupMeshCache()
{
	if (scene::ISceneManager *smgr = m_device->getSceneManager())
		smgr->getMeshCache()->clear();
}

bool RenderingEngine::setupTopLevelWindow()
{
	return setWindowIcon();
}

bool RenderingEngine::setWindowIcon()
{
	const std::string path = porting::path_share + "/textures/base/pack/logo.png";
	video::IImage *img = m_driver->createImageFromFile(io::path(path.c_str()));
	if (!img) {
		warningstream << "Could not load icon file." << std::endl;
		return false;
	}
	const bool ok = m_device->setWindowIcon(img);
	img->drop();
	return ok;
}

float RenderingEngine::computeDisplayDensity(float factor_setting, float device_dpi)
{
	// A text that is no number ("nan") counts as the neutral factor.
	const float factor = std::isnan(factor_setting) ? 1.0f : std::clamp(factor_setting, 0.5f, 5.0f);
	const float device_value = device_dpi > 0.0f && std::isfinite(device_dpi) ? device_dpi / 96.0f : 1.0f;
	return std::max(0.5f, factor * device_value);
}

float RenderingEngine::getDisplayDensity()
{
	const float dpi = s_singleton && s_singleton->m_device ?
			s_singleton->m_device->getDisplayDensity() : 0.0f;
	return computeDisplayDensity(g_settings->getFloat("display_density_factor"), dpi);
}

std::vector<video::E_DRIVER_TYPE> RenderingEngine::getSupportedVideoDrivers()
{
	std::vector<video::E_DRIVER_TYPE> drivers;
	for (video::E_DRIVER_TYPE type :
			{video::EDT_OPENGL3, video::EDT_OPENGL, video::EDT_OGLES2, video::EDT_NULL}) {
		if (isDriverSupported(type))
			drivers.push_back(type);
	}
	return drivers;
}

const VideoDriverInfo &RenderingEngine::getVideoDriverInfo(video::E_DRIVER_TYPE type)
{
	static const VideoDriverInfo k_null_driver_info{"null", "NULL Driver"};
	static const VideoDriverInfo k_legacy_driver_info{"opengl", "OpenGL (legacy)"};
	static const VideoDriverInfo k_gl3_driver_info{"opengl3", "OpenGL 3+"};
	static const VideoDriverInfo k_gles2_driver_info{"ogles2", "OpenGL ES 2"};
	static const VideoDriverInfo k_unknown_driver_info{"", "unknown driver"};
	switch (type) {
	case video::EDT_NULL: return k_null_driver_info;
	case video::EDT_OPENGL: return k_legacy_driver_info;
	case video::EDT_OPENGL3: return k_gl3_driver_info;
	case video::EDT_OGLES2: return k_gles2_driver_info;
	default: return k_unknown_driver_info;
	}
}

void RenderingEngine::showErrorMessageBox(const std::string &message)
{
	if (s_error_boxes_logged) {
		errorstream << "Error box: " << message << std::endl;
		return;
	}
	EngineDevice *device = s_singleton ? s_singleton->m_device : nullptr;
	engine::showErrorMessageBox(device, "Ostravelund", message.c_str());
}

void RenderingEngine::autosaveScreensizeAndCo(core::dimension2d<u32> initial_screen_size,
		bool initial_window_maximized)
{
	if (!g_settings->getBool("autosave_screensize"))
		return;
	EngineDevice *device = get_raw_device();
	const core::dimension2d<u32> size = get_video_driver()->getScreenSize();
	if (!device->isFullscreen() && size.Width != 0 && size.Height != 0 &&
			size != initial_screen_size) {
		g_settings->setU16("screen_w", (u16)std::min<u32>(size.Width, 65535));
		g_settings->setU16("screen_h", (u16)std::min<u32>(size.Height, 65535));
	}
	const bool maximized = device->isWindowMaximized();
	if (maximized != initial_window_maximized)
		g_settings->setBool("window_maximized", maximized);
}

void RenderingEngine::settingChangedCallback(const std::string &name, void *data)
{
	auto *self = static_cast<RenderingEngine *>(data);
	if (name == "window_maximized") {
		if (self->m_device->isFullscreen())
			return;
		if (g_settings->getBool("window_maximized"))
			self->m_device->maximizeWindow();
		else
			self->m_device->restoreWindow();
	} else if (name == "fullscreen") {
		self->m_device->setFullscreen(g_settings->getBool("fullscreen"));
	}
}

void RenderingEngine::initialize(Client *client, Hud *hud, RenderFrameServices *frame)
{
	const std::string mode = g_settings->exists("3d_mode") ? g_settings->get("3d_mode") : "none";
	CreatePipelineResult result;
	// The old core (and its shadow renderer) goes before the new one is made.
	m_core.reset();
	createPipeline(mode, m_device, client, hud, result, frame ? frame->shaderSource() : nullptr,
			frame ? frame->clientMap() : nullptr);
	m_core = std::make_unique<RenderingCore>(m_device, client, hud, std::move(result.shadow_renderer),
			std::move(result.pipeline), result.virtual_size_scale, frame);
}

ShadowRenderer *RenderingEngine::current_shadow_renderer()
{
	RenderingCore *core = s_singleton ? s_singleton->getRenderingCore() : nullptr;
	return core ? core->getShadowRenderer() : nullptr;
}

void RenderingEngine::finalize()
{
	m_core.reset();
}

void RenderingEngine::draw_scene(video::SColor skycolor, bool show_hud, bool draw_wield_tool,
		bool draw_crosshair)
{
	if (!m_core)
		throw BaseException("RenderingEngine::draw_scene: no game is being drawn (initialize first)");
	m_core->draw(skycolor, show_hud, draw_wield_tool, draw_crosshair);
}

Clouds *RenderingEngine::s_load_screen_clouds = nullptr;
scene::ISceneManager *RenderingEngine::s_load_screen_clouds_mgr = nullptr;

void RenderingEngine::drawLoadScreenImage(video::ITexture *image, const core::rect<s32> &dest,
		const core::rect<s32> &source)
{
	if (dest.LowerRightCorner.X <= dest.UpperLeftCorner.X || dest.LowerRightCorner.Y <= dest.UpperLeftCorner.Y)
		return;
	video::ITexture *drawn = m_gui_image_scaler ? m_gui_image_scaler(m_driver, image, source, dest) : image;
	if (!drawn)
		return;
	// A scaled copy holds just the part, at the destination's size.
	const core::rect<s32> from =
			drawn == image ? source : core::rect<s32>(0, 0, dest.getWidth(), dest.getHeight());
	m_driver->draw2DImage(drawn, dest, from, nullptr, nullptr, true);
}

void RenderingEngine::draw_load_screen(const std::wstring &text, gui::IGUIEnvironment *guienv,
		ITextureSource *tsrc, float dtime, int percent, float *indef_pos, const std::wstring &sub_text)
{
	sanity_check(m_device && m_driver);
	const v2u32 screen = _getWindowSize();
	const s32 cx = screen.X / 2, cy = screen.Y / 2;

	gui::IGUIFont *font = guienv ? guienv->getSkin() ? guienv->getSkin()->getFont() : guienv->getBuiltInFont()
				     : nullptr;
	u32 line_height = 0;
	gui::IGUIStaticText *main_text = nullptr, *second_text = nullptr;
	if (font) {
		line_height = font->getDimension(L"Some unimportant example String").Height +
				std::max(0, font->getKerning(L'S').Y);
		const s32 half_w = (s32)font->getDimension(text.c_str()).Width / 2;
		const s32 half_h = (s32)line_height / 2;
		main_text = guienv->addStaticText(text.c_str(),
				core::rect<s32>(cx - half_w, cy - half_h, cx + half_w, cy + half_h), false, false,
				guienv->getRootGUIElement(), -1, false);
		main_text->setTextAlignment(gui::EGUIA_CENTER, gui::EGUIA_UPPERLEFT);
	}

	m_driver->setFog(m_menu_sky_color, video::EFT_FOG_LINEAR, 50, 100, 0.01f, false, false);
	m_driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, m_menu_sky_color, 1.0f, 0,
			video::SExposedVideoData());
	if (s_load_screen_clouds && s_load_screen_clouds_mgr && g_settings->getBool("menu_clouds")) {
		s_load_screen_clouds->step(3.0f * (std::isfinite(dtime) ? dtime : 0.0f));
		s_load_screen_clouds_mgr->drawAll();
	}

	const LoadScreenRange range = loadScreenRange(percent, indef_pos, dtime);
	LoadScreenBar bar;
	video::ITexture *frame_image = tsrc ? tsrc->getTexture("progress_bar_bg.png") : nullptr;
	video::ITexture *fill_image = tsrc ? tsrc->getTexture("progress_bar.png") : nullptr;
	if (frame_image && fill_image) {
		f32 gui_scaling = 1.0f;
		g_settings->getFloatNoEx("gui_scaling", gui_scaling);
		const core::dimension2d<u32> size = frame_image->getOriginalSize();
		bar = loadScreenBar(screen.X, screen.Y, size.Width, size.Height, getDisplayDensity(),
				gui_scaling, range);
		if (bar.drawn) {
			const core::rect<s32> whole(0, 0, size.Width, size.Height);
			drawLoadScreenImage(frame_image, bar.frame_dest, whole);
			drawLoadScreenImage(fill_image, bar.fill_dest, bar.fill_source);
		}
	}

	if (font && !sub_text.empty()) {
		const core::dimension2d<u32> sub = font->getDimension(sub_text.c_str());
		const v2s32 at = loadScreenSubTextPos(screen.X, screen.Y, bar, line_height, sub.Width);
		second_text = guienv->addStaticText(sub_text.c_str(),
				core::rect<s32>(at.X, at.Y, at.X + sub.Width, at.Y + sub.Height), false, false,
				guienv->getRootGUIElement(), -1, false);
	}

	if (guienv)
		guienv->drawAll();
	m_driver->endScene();
	if (main_text)
		main_text->remove();
	if (second_text)
		second_text->remove();
}
