// The main menu. The launcher makes one each time the menu is to be shown;
// the constructor builds the menu, starts its Lua state, runs the menu loop
// and returns when the menu is over. The outcome is in the main menu data,
// its error record and the kill flag.
//
// The scripts' form (MainMenuEngineState::formspec) is shown by a form
// window the engine makes for the menu's whole life; the header is placed
// above a form of the locked 800 × 600 size.
#pragma once

#include <atomic>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"
#include "engine/core/dimension2d.h"
#include "base/text/enriched_string.h"
#include "gui/formspec/form_callbacks.h"
#include "gui/menus/content_translations.h"
#include "gui/menus/main_menu_scripting.h"
#include "gui/menus/menu_layers.h"

namespace engine::gui
{
class IGUIElement;
class IGUIStaticText;
} // namespace engine::gui
namespace engine::video
{
class ITexture;
} // namespace engine::video

class GUIFormSpecMenu;
class RenderingEngine;
class IMenuManager;
class ISoundManager;
class MenuTextureSource;
class StatusTextHelper;
struct MainMenuData;

class GUIEngine;

// The main menu's text destination: fields go to the scripts' button
// handler.
class TextDestGuiEngine : public TextDest
{
public:
	explicit TextDestGuiEngine(GUIEngine *engine) : m_engine(engine) {}
	void gotText(const std::unordered_map<std::string, std::string> &fields) override;
	void requestScreenshot() override;

private:
	GUIEngine *m_engine;
};

class GUIEngine
{
public:
	GUIEngine(engine::gui::IGUIElement *parent, RenderingEngine *rendering_engine, IMenuManager *menu_manager,
			MainMenuData *data, std::atomic<int> &kill);
	virtual ~GUIEngine();
	GUIEngine(const GUIEngine &) = delete;
	GUIEngine &operator=(const GUIEngine &) = delete;

	// An empty path or a file that is no image clears the layer: false.
	bool setTexture(texture_layer layer, const std::string &texturepath, bool tile_image, unsigned int minsize);
	void setTopleftText(const std::string &text);

	// For the menu's worker threads only (see menuDownloadFile).
	static bool downloadFile(const std::string &url, const std::string &target);
	Translations *getContentTranslations(const std::string &path, const std::string &domain,
			const std::string &lang)
	{
		return m_content_translations.get(path, domain, lang);
	}

	MainMenuScripting *getScriptIface() { return m_script.get(); }
	MainMenuEngineState &getEngineState() { return m_state; }
	void requestScreenshot() { m_take_screenshot = true; }

private:
	struct MenuLayer
	{
		engine::video::ITexture *texture = nullptr;
		bool tile = false;
		u32 minsize = 0;
	};

	void run();
	void failLoading();
	// Steps the sound manager until it holds no sound, for a second at most.
	void letSoundsPlayOut();
	void updateTopLeftTextSize();
	void applyScriptChanges();
	void drawBackground();
	void drawOverlay();
	void drawHeader();
	void drawFooter();
	static void fullscreenChangedCallback(const std::string &name, void *data);

	ContentTranslationCache m_content_translations;
	RenderingEngine *m_rendering_engine;
	engine::gui::IGUIElement *m_parent;
	IMenuManager *m_menu_manager;
	MainMenuData *m_data;
	std::unique_ptr<MenuTextureSource> m_texture_source;
	std::unique_ptr<ISoundManager> m_sound_manager;
	// Shows m_state.formspec; owns its source and the text destination.
	GUIFormSpecMenu *m_menu = nullptr;
	std::atomic<int> &m_kill;
	bool m_take_screenshot = false;
	MainMenuEngineState m_state;
	std::unique_ptr<MainMenuScripting> m_script;
	std::array<MenuLayer, TEX_LAYER_MAX> m_layers;
	engine::gui::IGUIStaticText *m_topleft_element = nullptr;
	EnrichedString m_topleft_text;
	std::unique_ptr<StatusTextHelper> m_status_text;
	// Where the path dialogs report; the dialogs do not own it.
	std::unique_ptr<TextDestGuiEngine> m_path_dialog_dest;
	// The dialogs the scripts opened, held so that those still open when
	// the menu ends close with it: they report to this engine and draw
	// with its texture source.
	std::vector<engine::gui::IGUIElement *> m_dialogs;
	void keepDialog(engine::gui::IGUIElement *dialog);
	// A script error of a settings callback, raised on the menu's thread.
	std::mutex m_callback_error_mutex;
	std::string m_callback_error;
	core::dimension2d<u32> m_initial_screen_size;
	bool m_initial_maximized = false;
};
