#include "play/game_forms.h"

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/version.h"
#include "base/text/gettext.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "client/core/pause_menu_scripting.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "gui/formspec/form_destinations.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/menus/mod_api_menu_common.h"
#include "gui/touch/gui_touchscreen_layout.h"
#include "gui/widgets/gui_open_url.h"
#include "gui/widgets/gui_password_change.h"
#include "gui/widgets/gui_volume_change.h"
#include "gui/widgets/modal_menu.h"
#include "world/block/nodemetadata.h"
#include "world/items/inventory_manager.h"
#include "world/map/map.h"

namespace
{

gui::IGUIEnvironment *gui_environment()
{
	EngineDevice *device = RenderingEngine::get_raw_device();
	return device ? device->getGUIEnvironment() : nullptr;
}

// "On" and "Off" as the pause menu shows them: translated once, kept for
// the process.
const std::string &on_word()
{
	static const std::string word = strgettext("On");
	return word;
}

const std::string &off_word()
{
	static const std::string word = strgettext("Off");
	return word;
}

const char *const k_touch_controls_help = "Controls:\n"
					  "No menu open:\n"
					  "- slide finger: look around\n"
					  "- tap: place/punch/use (default)\n"
					  "- long tap: dig/use (default)\n"
					  "Menu/inventory open:\n"
					  "- double tap (outside):\n"
					  " --> close\n"
					  "- touch stack, touch slot:\n"
					  " --> move stack\n"
					  "- touch&drag, tap 2nd finger\n"
					  " --> place single item to slot\n";

} // namespace

std::string escape_server_name(const std::string &name)
{
	// Backslashes first, so the ones added for the other characters stay
	// single.
	std::string out;
	out.reserve(name.size() + 8);
	for (char c : name) {
		if (c == '\\')
			out += "\\\\";
		else if (c == ']' || c == '[' || c == ';' || c == ',' || c == '$')
			out += std::string("\\") + c;
		else
			out += c;
	}
	return out;
}

std::string pause_menu_formspec(const PauseMenuFacts &facts)
{
	const bool simple = facts.simple_singleplayer;
	// Its buttons click as the main menu's do, with the sound that ships
	// beside the program (the game's sound manager finds it there).
	std::string os = "formspec_version[2]size[14.25,7.275,true]style_type[button;sound=menu_click]";
	if (simple) {
		os += "style_type[label;halign=center;valign=center]label[5.375,0;3.5,1.05;" +
				strgettext("Game paused") + "]";
	}
	os += "container[5.375,0]";
	os += std::string("button_exit[0,") + (simple ? "1.05" : "0.325") + ";3.5,0.8;btn_continue;" +
			strgettext("Continue") + "]";
	if (!simple)
		os += "button[0,1.505;3.5,0.8;btn_change_password;" + strgettext("Change Password") + "]";
	os += std::string("button[0,") + (simple ? "2.23" : "2.685") + ";3.5,0.8;btn_settings;" +
			strgettext("Settings") + "]";
	os += std::string("button[0,") + (simple ? "3.41" : "3.865") + ";3.5,0.8;btn_sound;" +
			strgettext("Sound Volume") + "]";
	os += std::string("button_exit[0,") + (simple ? "4.59" : "5.045") + ";3.5,0.8;btn_exit_menu;" +
			strgettext("Exit to Menu") + "]";
	os += std::string("button_exit[0,") + (simple ? "5.77" : "6.225") + ";3.5,0.8;btn_exit_os;" +
			strgettext("Exit to OS") + "]";
	os += "container_end[]";
	if (facts.touch_controls)
		os += "textarea[9.25,0.8;4.625,6.1;;" + strgettext(k_touch_controls_help) + ";]";

	os += "textarea[0.375,0.8;4.625,6.075;;";
	os += std::string(PROJECT_NAME) + " " + g_version_string + "\n\n";
	os += strgettext("Game info:") + "\n";
	os += strgettext("- Mode: ");
	if (simple)
		os += strgettext("Singleplayer");
	else if (facts.hosting)
		os += strgettext("Hosting server");
	else
		os += strgettext("Remote server");
	os += "\n";
	if (!simple && facts.hosting) {
		if (g_settings->getFlag("enable_damage")) {
			os += strgettext("- PvP: ") +
					(g_settings->getFlag("enable_pvp") ? on_word() : off_word()) + "\n";
		}
		const std::string &announced =
				g_settings->getFlag("server_announce") ? on_word() : off_word();
		os += strgettext("- Public: ") + announced + "\n";
		const std::string server_name = g_settings->exists("server_name")
				? g_settings->get("server_name")
				: std::string();
		if (announced == on_word() && !server_name.empty())
			os += strgettext("- Server Name: ") + escape_server_name(server_name);
	}
	os += ";]";
	return os;
}

const std::string &death_screen_formspec()
{
	static const std::string text = "formspec_version[2]size[14.25,7.275,true]"
					"bgcolor[#320000b4;true]"
					"style_type[label;halign=center;valign=center]"
					"label[5.375,1.85;3.5,0.8;" +
			strgettext("You died") + "]button_exit[5.375,3.725;3.5,0.8;btn_respawn;" +
			strgettext("Respawn") + "]";
	return text;
}

std::string NodeMetadataFormSource::currentForm(Map *map, v3s16 p)
{
	NodeMetadata *meta = map ? map->getNodeMetadata(p) : nullptr;
	if (!meta)
		return "";
	std::string place;
	return meta->getString("formspec", &place);
}

const std::string &NodeMetadataFormSource::getForm() const
{
	m_text = currentForm(m_map, m_p);
	return m_text;
}

std::string NodeMetadataFormSource::resolveText(const std::string &str)
{
	NodeMetadata *meta = m_map ? m_map->getNodeMetadata(m_p) : nullptr;
	if (!meta)
		return str;
	std::string place;
	return meta->resolveString(str, &place);
}

const std::string &PlayerInventoryFormSource::getForm() const
{
	m_text.clear();
	LocalPlayer *player = m_client ? m_client->getEnv().getLocalPlayer() : nullptr;
	if (player) {
		m_text = player->inventory_formspec_override.empty() ? player->inventory_formspec
								       : player->inventory_formspec_override;
	}
	return m_text;
}

void LocalScriptingFormspecHandler::gotText(const std::unordered_map<std::string, std::string> &fields)
{
	if (m_script)
		m_script->on_formspec_input(m_formname, fields);
}

void HardcodedPauseFormspecHandler::gotText(const std::unordered_map<std::string, std::string> &fields)
{
	if (!g_gamecallback)
		return;
	if (fields.count("btn_settings")) {
		g_gamecallback->openSettings();
	} else if (fields.count("btn_sound")) {
		g_gamecallback->changeVolume();
	} else if (fields.count("btn_exit_menu")) {
		g_gamecallback->disconnect();
	} else if (fields.count("btn_exit_os")) {
		g_gamecallback->exitToOS();
		if (EngineDevice *device = RenderingEngine::get_raw_device())
			device->closeDevice();
	} else if (fields.count("btn_change_password")) {
		g_gamecallback->changePassword();
	}
}

void LegacyDeathFormspecHandler::gotText(const std::unordered_map<std::string, std::string> &fields)
{
	if (m_client && fields.count("quit"))
		m_client->sendRespawnLegacy();
}

GameForms::GameForms() = default;

GameForms::~GameForms()
{
	reset();
}

void GameForms::init(Client *client, RenderingEngine *rendering_engine, InputHandler *input)
{
	m_client = client;
	m_rendering_engine = rendering_engine;
	m_input = input;

	m_pause_script.reset();
	if (client) {
		MenuCommonFunctions menu_common;
		auto script = std::make_unique<PauseMenuScripting>(client, menu_common);
		try {
			script->loadBuiltin();
			m_pause_script = std::move(script);
		} catch (const BaseException &e) {
			// The game stays playable: only the pause menu's own pages
			// (its settings page) are missing.
			errorstream << "Game: the pause menu's scripts did not load: " << e.what() << std::endl;
		}
	}

	if (g_gamecallback) {
		g_gamecallback->disconnect_requested = false;
		g_gamecallback->settings_requested = false;
		g_gamecallback->changepassword_requested = false;
		g_gamecallback->changevolume_requested = false;
		g_gamecallback->touchscreenlayout_requested = false;
		g_gamecallback->shutdown_requested = false;
		g_gamecallback->show_open_url_dialog.clear();
	}
}

void GameForms::reset()
{
	if (m_formspec) {
		// A menu the player already closed is only ours: no quitting twice.
		if (m_formspec->getReferenceCount() > 1)
			m_formspec->quitMenu();
		m_formspec->drop();
		m_formspec = nullptr;
	}
	m_node_form.reset();
}

const std::string &GameForms::serverPrepend()
{
	static const std::string none;
	return m_client ? m_client->getFormspecPrepend() : none;
}

void GameForms::createMenu(IFormSource *source, TextDest *dest, const std::string &prepend)
{
	GUIFormSpecMenu::create(m_formspec, m_client, gui_environment(), source, dest, prepend,
			m_client ? m_client->getSoundManager() : nullptr);
	m_node_form.reset();
}

bool GameForms::handleEmptyFormspec(const std::string &formspec, const std::string &formname)
{
	if (!formspec.empty())
		return false;
	if (g_menumgr.menuCount() > 0) {
		auto *top = dynamic_cast<GUIModalMenu *>(g_menumgr.topMenu());
		if (top && (formname.empty() || formname == top->getName()))
			top->quitMenu();
	}
	return true;
}

void GameForms::showFormSpec(const std::string &formspec, const std::string &formname)
{
	if (handleEmptyFormspec(formspec, formname))
		return;
	createMenu(new FormspecFormSource(formspec), new TextDestPlayerInventory(m_client, formname),
			serverPrepend());
	m_formspec->setName(formname.c_str());
}

void GameForms::showCSMFormSpec(const std::string &formspec, const std::string &formname)
{
	if (handleEmptyFormspec(formspec, formname))
		return;
	ScriptApiClientCommon *script = m_client ? m_client->getScript() : nullptr;
	createMenu(new FormspecFormSource(formspec), new LocalScriptingFormspecHandler(formname, script),
			serverPrepend());
	m_formspec->setName(formname.c_str());
}

void GameForms::showPauseMenuFormSpec(const std::string &formspec, const std::string &formname)
{
	handleEmptyFormspec("", formname);
	if (formspec.empty())
		return;
	// Lives beside the current menu: the GUI keeps it until it closes.
	GUIFormSpecMenu *menu = nullptr;
	GUIFormSpecMenu::create(menu, m_client, gui_environment(), new FormspecFormSource(formspec),
			new LocalScriptingFormspecHandler(formname, m_pause_script.get()), "",
			m_client ? m_client->getSoundManager() : nullptr);
	menu->setName(formname.c_str());
	menu->setPausesGame(true);
	menu->drop();
}

void GameForms::showNodeFormspec(const std::string &formspec, v3s16 p)
{
	infostream << "Launching custom inventory view" << std::endl;
	Map *map = m_client ? &m_client->getEnv().getMap() : nullptr;
	createMenu(new NodeMetadataFormSource(map, p), new TextDestNodeMetadata(p, m_client), serverPrepend());
	InventoryLocation node_inventory;
	node_inventory.setNodeMeta(p);
	m_formspec->setCurrentInventoryLocation(node_inventory);
	m_formspec->setFormSpec(formspec);
	m_formspec->regenerateNow();
	m_node_form = p;
}

void GameForms::showPlayerInventory(const std::string *formspec_override)
{
	LocalPlayer *player = m_client ? m_client->getEnv().getLocalPlayer() : nullptr;
	if (!player || !player->getCAO())
		return;
	infostream << "Game: Launching inventory" << std::endl;
	player->inventory_formspec_override = formspec_override ? *formspec_override : "";

	if (m_client->modsLoaded() && m_client->getScript()) {
		InventoryLocation current_player;
		current_player.setCurrentPlayer();
		if (m_client->getScript()->on_inventory_open(m_client->getInventory(current_player)))
			return;
	}

	auto source = std::make_unique<PlayerInventoryFormSource>(m_client);
	const std::string text = source->getForm();
	if (text.empty())
		return;
	createMenu(source.release(), new TextDestPlayerInventory(m_client), serverPrepend());
	InventoryLocation current_player;
	current_player.setCurrentPlayer();
	m_formspec->setCurrentInventoryLocation(current_player);
	m_formspec->setFormSpec(text);
	m_formspec->regenerateNow();
}

void GameForms::showPauseMenu()
{
	PauseMenuFacts facts;
	facts.simple_singleplayer = m_client && m_client->m_singleplayer_mode;
	facts.hosting = !facts.simple_singleplayer && m_client && m_client->getAddressName().empty();
	facts.touch_controls = g_touchcontrols != nullptr;
	createMenu(new FormspecFormSource(pause_menu_formspec(facts)), new HardcodedPauseFormspecHandler(),
			serverPrepend());
	m_formspec->setFocus("btn_continue");
	m_formspec->setPausesGame(true);
}

void GameForms::showDeathFormspecLegacy()
{
	createMenu(new FormspecFormSource(death_screen_formspec()), new LegacyDeathFormspecHandler(m_client),
			serverPrepend());
	m_formspec->setFocus("btn_respawn");
}

void GameForms::update()
{
	if (!m_formspec)
		return;
	if (m_formspec->getReferenceCount() == 1) {
		m_formspec->drop();
		m_formspec = nullptr;
		m_node_form.reset();
		return;
	}
	if (m_node_form) {
		Map *map = m_client ? &m_client->getEnv().getMap() : nullptr;
		if (NodeMetadataFormSource::currentForm(map, *m_node_form).empty()) {
			m_formspec->quitMenu();
			return;
		}
	}
	if (g_menumgr.menuCount() > 0 && guiroot)
		guiroot->bringToFront(m_formspec);
}

void GameForms::disableDebugView()
{
	if (m_formspec)
		m_formspec->setDebugView(false);
}

bool GameForms::handleCallbacks()
{
	if (!g_gamecallback)
		return true;
	MainGameCallback &cb = *g_gamecallback;
	if (cb.disconnect_requested) {
		cb.disconnect_requested = false;
		return false;
	}
	if (cb.settings_requested) {
		cb.settings_requested = false;
		if (m_pause_script) {
			try {
				m_pause_script->open_settings();
			} catch (const BaseException &e) {
				errorstream << "Game: the settings page did not open: " << e.what() << std::endl;
			}
		} else {
			errorstream << "Game: the settings page is not available: the pause menu's scripts "
				       "did not load"
				    << std::endl;
		}
	}
	gui::IGUIEnvironment *env = gui_environment();
	ISimpleTextureSource *tsrc = m_client ? m_client->getTextureSource() : nullptr;
	if (cb.changepassword_requested) {
		cb.changepassword_requested = false;
		if (env)
			(new GUIPasswordChange(env, guiroot, -1, &g_menumgr, m_client, tsrc))->drop();
	}
	if (cb.changevolume_requested) {
		cb.changevolume_requested = false;
		if (env)
			(new GUIVolumeChange(env, guiroot, -1, &g_menumgr, tsrc))->drop();
	}
	if (cb.touchscreenlayout_requested) {
		cb.touchscreenlayout_requested = false;
		if (env)
			(new GUITouchscreenLayout(env, guiroot, -1, &g_menumgr, tsrc))->drop();
	}
	if (!cb.show_open_url_dialog.empty()) {
		const std::string url = std::move(cb.show_open_url_dialog);
		cb.show_open_url_dialog.clear();
		if (env)
			(new GUIOpenURLMenu(env, guiroot, -1, &g_menumgr, tsrc, url))->drop();
	}
	return true;
}
