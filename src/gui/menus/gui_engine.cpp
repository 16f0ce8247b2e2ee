#include "gui/menus/gui_engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/core/client_dynamic_info.h"
#include "client/core/screenshot.h"
#include "client/game/launch_records.h"
#include "client/mesh/vertex_light.h"
#include "client/render/clouds.h"
#include "client/render/fps_control.h"
#include "client/render/rendering_engine.h"
#include "client/sound/proxy_sound_manager.h"
#include "client/sound/sound_manager.h"
#include "client/sound/sound_singleton.h"
#include "client/textures/gui_scaling.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/formspec/formspec_menu.h"
#include "engine/os/IOSOperator.h"
#include "gui/menus/gui_file_select_menu.h"
#include "gui/menus/menu_download.h"
#include "gui/menus/menu_music_fetcher.h"
#include "gui/menus/menu_texture_source.h"
#include "gui/menus/status_text_helper.h"
#include "gui/touch/gui_touchscreen_layout.h"
#include "gui/widgets/gui_open_url.h"
#include "gui/widgets/gui_table.h"
#include "gui/widgets/modal_menu.h"
#include "gui/widgets/static_text.h"

namespace
{
// The text whose height is the menu's line height.
const wchar_t *const k_menu_line_sample = L"Some unimportant example String";
// The formspec menu's locked size.
constexpr s32 k_menu_form_height = 600;

// The form the scripts last set, read by the form window on every draw.
class MenuFormSource : public IFormSource
{
public:
	explicit MenuFormSource(const std::string *form) : m_form(form) {}
	const std::string &getForm() const override { return *m_form; }

private:
	const std::string *m_form;
};

s32 menuLineHeight()
{
	return static_cast<s32>(g_fontengine->getTextHeight(FontSpec()));
}
} // namespace

void TextDestGuiEngine::gotText(const std::unordered_map<std::string, std::string> &fields)
{
	m_engine->getScriptIface()->handleMainMenuButtons(fields);
}

void TextDestGuiEngine::requestScreenshot()
{
	if (m_engine)
		m_engine->requestScreenshot();
}

GUIEngine::GUIEngine(gui::IGUIElement *parent, RenderingEngine *rendering_engine, IMenuManager *menu_manager,
		MainMenuData *data, std::atomic<int> &kill) :
	m_rendering_engine(rendering_engine),
	m_parent(parent),
	m_menu_manager(menu_manager),
	m_data(data),
	m_kill(kill)
{
	EngineDevice *device = RenderingEngine::get_raw_device();
	gui::IGUIEnvironment *env = device->getGUIEnvironment();
	if (g_fontengine)
		g_fontengine->clearMediaFonts();
	m_texture_source = std::make_unique<MenuTextureSource>(RenderingEngine::get_video_driver());
	if (g_sound_manager_singleton)
		m_sound_manager = std::make_unique<sound::ProxySoundManager>(
				g_sound_manager_singleton.get(), std::make_unique<MenuMusicFetcher>());
	else
		m_sound_manager = std::make_unique<DummySoundManager>();

	updateTopLeftTextSize();

	m_menu = new GUIFormSpecMenu(m_parent, -1, m_menu_manager, nullptr, env, m_texture_source.get(),
			m_sound_manager.get(), new MenuFormSource(&m_state.formspec), new TextDestGuiEngine(this), "", false);
	m_menu->defaultAllowClose(false);

	m_path_dialog_dest = std::make_unique<TextDestGuiEngine>(this);
	m_status_text = std::make_unique<StatusTextHelper>(env, m_parent);
	m_status_text->setMainMenuStyle();
	g_settings->registerChangedCallback("fullscreen", fullscreenChangedCallback, this);

	infostream << "GUIEngine: Initializing Lua" << std::endl;
	m_state.data = m_data;
	m_state.first_run = m_data->first_run;
	m_state.kill = &m_kill;
	m_state.script_dir = porting::path_share + "/builtin/mainmenu";
	m_state.set_layer = [this](int layer, const std::string &path, bool tile, unsigned minsize) {
		return setTexture(static_cast<texture_layer>(layer), path, tile, minsize);
	};
	m_state.show_touchscreen_layout = [this, env] {
		keepDialog(new GUITouchscreenLayout(env, m_parent, -1, m_menu_manager, m_texture_source.get()));
	};
	m_state.sound = m_sound_manager.get();
	m_state.table_index = [this](const std::string &name) -> int {
		GUITable *table = m_menu ? m_menu->getTable(name) : nullptr;
		return table ? table->getSelected() : 0;
	};
	m_state.content_translations = [this](const std::string &path, const std::string &domain,
										   const std::string &lang) {
		return getContentTranslations(path, domain, lang);
	};
	m_state.show_path_select_dialog = [this, env](const std::string &formname, const std::string &caption,
											  bool is_file) {
		auto *dialog = new GUIFileSelectMenu(env, m_parent, -1, m_menu_manager, caption, formname, is_file);
		dialog->setTextDest(m_path_dialog_dest.get());
		keepDialog(dialog);
	};
	m_state.open_url_dialog = [this, env](const std::string &url) {
		keepDialog(new GUIOpenURLMenu(env, m_parent, -1, m_menu_manager, m_texture_source.get(), url));
	};
	m_state.copy_to_clipboard = [this, env](const std::string &text) {
		if (engine::IOSOperator *os = env->getOSOperator())
			os->copyToClipboard(text.c_str());
		if (m_status_text) {
			m_status_text->setMainMenuStyle();
			m_status_text->showStatusText(wstrgettext("Copied to clipboard!"));
		}
	};
	try {
		m_script = std::make_unique<MainMenuScripting>(&m_state, this);
	} catch (const ModError &e) {
		errorstream << e.what() << std::endl;
		failLoading();
		return;
	}

	try {
		if (m_data->errordata) {
			m_script->setMainMenuData(m_data->errordata);
			m_data->errordata->error_message.clear();
		}
		try {
			m_script->loadScript(porting::path_share + "/builtin/init.lua");
			m_script->checkSetByBuiltin();
		} catch (const ModError &e) {
			errorstream << "GUIEngine: execution of menu script failed: " << e.what() << std::endl;
			failLoading();
			return;
		}
		run();
		m_script->beforeClose();
		RenderingEngine::autosaveScreensizeAndCo(m_initial_screen_size, m_initial_maximized);
	} catch (const ModError &e) {
		errorstream << "Main menu error: " << e.what() << std::endl;
		if (m_data->errordata)
			m_data->errordata->error_message = e.what();
	}
}

GUIEngine::~GUIEngine()
{
	g_settings->deregisterAllChangedCallbacks(this);
	// The window reads the menu's state and hands fields to the scripts:
	// gone before either.
	if (m_menu) {
		m_menu->quitMenu();
		m_menu->drop();
		m_menu = nullptr;
	}
	for (gui::IGUIElement *dialog : m_dialogs) {
		// Still in the tree: open yet, and closed without an answer.
		if (dialog->getParent())
			if (auto *menu = dynamic_cast<GUIModalMenu *>(dialog))
				menu->quitMenu();
		dialog->drop();
	}
	m_dialogs.clear();
	infostream << "GUIEngine: Deinitializing scripting" << std::endl;
	// The scripts' sound handles are let go with their state, so what the
	// manager still holds are sounds playing.
	m_script.reset();
	letSoundsPlayOut();
	m_sound_manager.reset();
	if (m_topleft_element) {
		m_topleft_element->remove();
		m_topleft_element = nullptr;
	}
	m_status_text.reset();
	m_texture_source.reset();
}

void GUIEngine::letSoundsPlayOut()
{
	// The click of the button that closed the menu (Play, Join, Quit)
	// started a frame ago; the manager's thread ends every sound with it.
	// A short sound is heard to its end, a long or looping one is cut
	// after the wait.
	constexpr auto k_longest_wait = std::chrono::milliseconds(1000);
	const auto until = std::chrono::steady_clock::now() + k_longest_wait;
	try {
		while (m_sound_manager && m_sound_manager->holdsSounds() && std::chrono::steady_clock::now() < until) {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			m_sound_manager->step(0.01f);
		}
	} catch (const std::exception &e) {
		// A sound thread that stopped on its own has nothing left to play.
		warningstream << "GUIEngine: " << e.what() << std::endl;
	}
}

void GUIEngine::keepDialog(gui::IGUIElement *dialog)
{
	// Those closed meanwhile are let go; the list stays as short as the
	// dialogs open at once.
	std::erase_if(m_dialogs, [](gui::IGUIElement *kept) {
		if (kept->getParent())
			return false;
		kept->drop();
		return true;
	});
	// The reference from new becomes ours.
	m_dialogs.push_back(dialog);
}

void GUIEngine::failLoading()
{
	const std::string message = strgettext("Failed to load main menu script!");
	RenderingEngine::showErrorMessageBox(message);
	m_kill = 1;
	if (m_data->errordata)
		m_data->errordata->error_message = message;
}

bool GUIEngine::downloadFile(const std::string &url, const std::string &target)
{
	return menuDownloadFile(url, target);
}

void GUIEngine::fullscreenChangedCallback(const std::string &, void *data)
{
	auto *engine = static_cast<GUIEngine *>(data);
	if (!engine->m_script)
		return;
	// The setting may change on any thread: a script error here must end
	// the menu on its own thread, not this one.
	try {
		engine->m_script->handleMainMenuEvent("FullscreenChange");
	} catch (const ModError &e) {
		std::lock_guard<std::mutex> lock(engine->m_callback_error_mutex);
		if (engine->m_callback_error.empty())
			engine->m_callback_error = e.what();
	}
}

bool GUIEngine::setTexture(texture_layer layer, const std::string &texturepath, bool tile_image,
		unsigned int minsize)
{
	if (layer < 0 || layer >= TEX_LAYER_MAX)
		return false;
	MenuLayer &target = m_layers[layer];
	target.texture = nullptr;
	target.tile = tile_image;
	target.minsize = minsize;
	if (texturepath.empty() || !fs::IsFile(texturepath))
		return false;
	target.texture = m_texture_source->getTexture(texturepath);
	return target.texture != nullptr;
}

void GUIEngine::setTopleftText(const std::string &text)
{
	m_topleft_text = EnrichedString(utf8_to_wide(text));
	updateTopLeftTextSize();
}

void GUIEngine::updateTopLeftTextSize()
{
	const std::wstring &text = m_topleft_text.getString();
	const s32 lines = 1 + static_cast<s32>(std::count(text.begin(), text.end(), L'\n'));
	const s32 width = static_cast<s32>(g_fontengine->getTextWidth(text, FontSpec()));
	const s32 height = lines * menuLineHeight();
	if (m_topleft_element)
		m_topleft_element->remove();
	gui::IGUIEnvironment *env = RenderingEngine::get_raw_device()->getGUIEnvironment();
	m_topleft_element = widgets::StaticText::add(env, text, core::rect<s32>(4, 4, width + 4, height + 4), false,
			true, env->getRootGUIElement(), -1, false);
}

void GUIEngine::applyScriptChanges()
{
	if (m_state.sky_color_changed) {
		m_state.sky_color_changed = false;
		m_rendering_engine->m_menu_sky_color = m_state.sky_color;
	}
	if (m_state.clouds_color_changed) {
		m_state.clouds_color_changed = false;
		m_rendering_engine->m_menu_clouds_color = m_state.clouds_color;
	}
	if (m_state.topleft_text_changed) {
		m_state.topleft_text_changed = false;
		setTopleftText(m_state.topleft_text);
	}
	if (m_menu)
		m_menu->setFormspecPrepend(m_state.formspec_prepend);
}

void GUIEngine::run()
{
	EngineDevice *device = RenderingEngine::get_raw_device();
	video::IVideoDriver *driver = device->getVideoDriver();
	m_initial_screen_size = core::dimension2d<u32>(
			std::min<u32>(g_settings->getU16("screen_w"), 65535), std::min<u32>(g_settings->getU16("screen_h"), 65535));
	m_initial_maximized = !g_settings->getBool("fullscreen") && g_settings->getBool("window_maximized");
	ClientDynamicInfo last_info = currentClientDynamicInfo(false);
	s32 last_line_height = menuLineHeight();
	FpsControl fps_control;
	fps_control.reset();

	while (device->run() && !m_state.start_game && m_kill == 0) {
		f32 dtime = 0.0f;
		fps_control.limit(device, &dtime);
		{
			std::lock_guard<std::mutex> lock(m_callback_error_mutex);
			if (!m_callback_error.empty())
				throw ModError(m_callback_error);
		}
		if (g_fontengine)
			g_fontengine->handleReload();
		applyScriptChanges();

		if (device->isWindowVisible()) {
			const s32 line_height = menuLineHeight();
			if (line_height != last_line_height) {
				updateTopLeftTextSize();
				last_line_height = line_height;
			}
			const ClientDynamicInfo info = currentClientDynamicInfo(false);
			if (!sameClientDynamicInfo(info, last_info)) {
				last_info = info;
				m_script->handleMainMenuEvent("WindowInfoChange");
			}

			const video::SColor sky = m_rendering_engine->m_menu_sky_color;
			driver->setFog(sky, video::EFT_FOG_LINEAR, 50, 100, 0.01f, false, false);
			driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, sky, 1.0f, 0, video::SExposedVideoData());
			if (m_state.clouds && g_menuclouds && g_menucloudsmgr) {
				const video::SColor c = m_rendering_engine->m_menu_clouds_color;
				LightColorF light{c.getRed() / 255.0f, c.getGreen() / 255.0f, c.getBlue() / 255.0f,
						c.getAlpha() / 255.0f};
				g_menuclouds->update(v3f(0, 0, 0), light);
				g_menuclouds->step(dtime * 3);
				g_menucloudsmgr->drawAll();
				drawOverlay();
			} else if (!m_state.clouds) {
				drawBackground();
			}
			drawFooter();
			device->getGUIEnvironment()->drawAll();
			drawHeader();

			if (m_take_screenshot) {
				m_take_screenshot = false;
				std::string filename;
				if (takeScreenshot(driver, filename))
					m_status_text->showStatusText(
							utf8_to_wide(fmtgettext("Saved screenshot to \"%s\"", filename.c_str())));
			}
			m_status_text->update(dtime);
			driver->endScene();
		}

		m_script->step();
		sound_volume_control(m_sound_manager.get(), device->isWindowActive());
		m_sound_manager->step(dtime);
	}
}

void GUIEngine::drawOverlay()
{
	video::ITexture *texture = m_layers[TEX_LAYER_OVERLAY].texture;
	if (!texture)
		return;
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	const core::dimension2d<u32> screen = driver->getScreenSize();
	if (auto rect = menu_layers::overlayRect(v2u32(screen.Width, screen.Height))) {
		const core::dimension2d<u32> size = texture->getOriginalSize();
		draw2DImageFilterScaled(driver, texture, *rect, core::rect<s32>(0, 0, size.Width, size.Height), nullptr,
				nullptr, true);
	}
}

void GUIEngine::drawBackground()
{
	const MenuLayer &layer = m_layers[TEX_LAYER_BACKGROUND];
	if (!layer.texture)
		return;
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	const core::dimension2d<u32> screen = driver->getScreenSize();
	const core::dimension2d<u32> size = layer.texture->getOriginalSize();
	const core::rect<s32> source(0, 0, size.Width, size.Height);
	const v2u32 screen_v(screen.Width, screen.Height);
	const v2u32 size_v(size.Width, size.Height);
	if (layer.tile) {
		for (const core::rect<s32> &tile : menu_layers::backgroundTiles(screen_v, size_v, layer.minsize))
			draw2DImageFilterScaled(driver, layer.texture, tile, source, nullptr, nullptr, true);
		return;
	}
	draw2DImageFilterScaled(driver, layer.texture, menu_layers::backgroundCover(screen_v, size_v), source,
			nullptr, nullptr, true);
}

void GUIEngine::drawFooter()
{
	video::ITexture *texture = m_layers[TEX_LAYER_FOOTER].texture;
	if (!texture)
		return;
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	const core::dimension2d<u32> screen = driver->getScreenSize();
	const core::dimension2d<u32> size = texture->getOriginalSize();
	if (auto rect = menu_layers::footerRect(v2u32(screen.Width, screen.Height), v2u32(size.Width, size.Height)))
		draw2DImageFilterScaled(driver, texture, *rect, core::rect<s32>(0, 0, size.Width, size.Height), nullptr,
				nullptr, true);
}

void GUIEngine::drawHeader()
{
	video::ITexture *texture = m_layers[TEX_LAYER_HEADER].texture;
	if (!texture)
		return;
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	const core::dimension2d<u32> screen = driver->getScreenSize();
	const core::dimension2d<u32> size = texture->getOriginalSize();
	// The form of locked size, centred.
	const s32 menu_top = (static_cast<s32>(screen.Height) - k_menu_form_height) / 2;
	if (auto rect = menu_layers::headerRect(v2u32(screen.Width, screen.Height), v2u32(size.Width, size.Height),
				menu_top))
		draw2DImageFilterScaled(driver, texture, *rect, core::rect<s32>(0, 0, size.Width, size.Height), nullptr,
				nullptr, true);
}
