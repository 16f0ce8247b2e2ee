// The frame's input on the program's game: focus, the key actions, the
// hotbar, the view direction and the player's control record, and the
// game's side of the actions the keys ask for.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/menu_manager.h"
#include "client/objects/camera.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/ICursorControl.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IVideoDriver.h"
#include "gui/touch/touch_controls.h"
#include "gui/widgets/gui_chat_console.h"
#include "play/game.h"
#include "play/game_input.h"
#include "play/game_steps.h"
#include "server/world/inventory_action.h"

namespace
{

// The touch controls, when the player uses them.
TouchControls *touch_controls()
{
	return dynamic_cast<TouchControls *>(g_touchcontrols);
}

bool menu_open()
{
	return g_menumgr.menuCount() != 0;
}

} // namespace

void ProgramFrameSteps::handleFrameInput(Game &game, f32 dtime)
{
	InputHandler *input = game.m_input;
	if (!input) {
		missing("the frame's input");
		return;
	}
	engine::EngineDevice *device = game.m_device;
	engine::gui::IGUIEnvironment *gui = device ? device->getGUIEnvironment() : nullptr;
	const bool console_focused = game.m_chat_console && gui &&
			gui->hasFocus(game.m_chat_console, false);
	const bool focused = device && device->isWindowActive() && !menu_open() && !console_focused;
	if (!focused) {
		if (game.m_game_focused) {
			game.m_game_focused = false;
			infostream << "Game lost focus" << std::endl;
			input->releaseAllKeys();
		} else {
			input->clear();
		}
		if (g_touchcontrols)
			g_touchcontrols->hide();
	} else {
		if (g_touchcontrols)
			g_touchcontrols->show();
		if (TouchControls *touch = touch_controls())
			touch->step(dtime);
		game.m_game_focused = true;
	}

	if (game.m_chat_console && game.m_chat_console->isOpen() && gui &&
			!gui->hasFocus(game.m_chat_console, true))
		game.m_chat_console->closeConsoleAtOnce();

	input->step(dtime);

	GameRunState &run = game.m_run_state;
	if (game.m_doubletap_jump) {
		if (run.jump_up_timer <= 0.2f)
			run.jump_up_timer += dtime;
		if (run.jump_down_timer <= 0.4f)
			run.jump_down_timer += dtime;
	}
	handleKeyActions(game);
	if (!input->isKeyDown(KeyType::JUMP) && run.reset_jump_timer) {
		run.reset_jump_timer = false;
		run.jump_up_timer = 0.0f;
	}
	// The quick-tune messages come with the quick-tune keys' own part.
	selectHotbarItem(game);
}

void ProgramFrameSteps::handleKeyActions(Game &game)
{
	InputHandler &input = *game.m_input;
	KeyActionContext context;
	context.continuous_forward = g_settings->getBool("continuous_forward");
	context.console_open_inhibited = game.m_chat_console && game.m_chat_console->isOpenInhibited();
	context.client_mods_loaded = game.m_client && game.m_client->modsLoaded();
	const KeyActionChoice choice = choose_key_action(input, context);

	switch (choice.action) {
	case KeyAction::None:
		break;
	case KeyAction::Drop:
		game.dropWieldedItem(choice.sneak);
		break;
	case KeyAction::ToggleAutoforward:
		game.toggleAutoforward();
		break;
	case KeyAction::ShowInventory:
		game.m_game_formspec->showPlayerInventory(nullptr);
		break;
	case KeyAction::ShowPauseMenu:
		game.m_game_formspec->showPauseMenu();
		break;
	case KeyAction::OpenChat:
		game.openConsole(0.2f, L"");
		break;
	case KeyAction::OpenCommand:
		game.openConsole(0.2f, L"/");
		break;
	case KeyAction::OpenLocalCommand:
		game.openConsole(0.2f, L".");
		break;
	case KeyAction::LocalCommandDisabled:
		game.m_game_ui->showTranslatedStatusText("Client side scripting is disabled");
		break;
	case KeyAction::OpenConsole:
		if (game.m_chat_console) {
			f32 height = g_settings->getFloat("console_height");
			height = std::isnan(height) ? 0.1f : std::clamp(height, 0.1f, 1.0f);
			game.m_chat_console->openConsole(height);
		}
		break;
	case KeyAction::ToggleFreeMove:
		game.toggleFreeMove();
		break;
	case KeyAction::ToggleFreeMoveAlt:
		game.toggleFreeMoveAlt();
		break;
	case KeyAction::TogglePitchMove:
		game.togglePitchMove();
		break;
	case KeyAction::ToggleFast:
		game.toggleFast();
		break;
	case KeyAction::ToggleNoClip:
		game.toggleNoClip();
		break;
	case KeyAction::ToggleMute: {
		const bool was_muted = g_settings->getBool("mute_sound");
		g_settings->setBool("mute_sound", !was_muted);
		game.m_game_ui->showTranslatedStatusText(was_muted ? "Sound unmuted" : "Sound muted");
		break;
	}
	case KeyAction::IncreaseVolume:
	case KeyAction::DecreaseVolume: {
		const f32 volume = stepped_volume(g_settings->getFloat("sound_volume"),
				choice.action == KeyAction::IncreaseVolume);
		g_settings->setFloat("sound_volume", volume);
		game.m_game_ui->showStatusText(volume_status_text(volume));
		break;
	}
	case KeyAction::ToggleCinematic:
		game.toggleCinematic();
		break;
	case KeyAction::Screenshot:
		if (game.m_client)
			game.m_client->makeScreenshot();
		break;
	case KeyAction::ToggleBlockBounds:
		game.toggleBlockBounds();
		break;
	case KeyAction::ToggleHud:
		game.m_game_ui->toggleHud(game.m_display_flags);
		break;
	case KeyAction::ToggleMinimap:
		game.toggleMinimap(choice.sneak);
		break;
	case KeyAction::ToggleChat: {
		const LocalPlayer *player =
				game.m_client ? game.m_client->getEnv().getLocalPlayer() : nullptr;
		game.m_game_ui->toggleChat(game.m_display_flags,
				player && (player->hud_flags & HUD_FLAG_CHAT_VISIBLE));
		break;
	}
	case KeyAction::ToggleFog:
		game.toggleFog();
		break;
	case KeyAction::ToggleUpdateCamera:
		game.toggleUpdateCamera();
		break;
	case KeyAction::ToggleCameraMode:
		if (game.m_camera)
			game.m_camera->toggleCameraMode();
		game.updateCameraMode();
		break;
	case KeyAction::ToggleDebug:
		game.toggleDebug();
		break;
	case KeyAction::ToggleProfiler:
		game.m_game_ui->toggleProfiler();
		break;
	case KeyAction::IncreaseViewRange:
		game.increaseViewRange();
		break;
	case KeyAction::DecreaseViewRange:
		game.decreaseViewRange();
		break;
	case KeyAction::ToggleFullViewRange:
		game.toggleFullViewRange();
		break;
	case KeyAction::CheckZoom:
		game.checkZoomEnabled();
		break;
	case KeyAction::QuicktuneNext:
		game.quicktuneNext();
		break;
	case KeyAction::QuicktunePrev:
		game.quicktunePrev();
		break;
	case KeyAction::QuicktuneInc:
		game.quicktuneInc();
		break;
	case KeyAction::QuicktuneDec:
		game.quicktuneDec();
		break;
	}
}

void ProgramFrameSteps::selectHotbarItem(Game &game)
{
	LocalPlayer *player = game.m_client ? game.m_client->getEnv().getLocalPlayer() : nullptr;
	if (!player)
		return;
	const u16 wield = player->getWieldIndex();
	game.m_run_state.new_hotbar_slot = wield;
	std::optional<u16> touch;
	if (TouchControls *controls = touch_controls())
		touch = controls->getHotbarSelection();
	game.m_run_state.new_hotbar_slot = select_hotbar_slot(*game.m_input, wield,
			game.hotbarSize(), game.m_hotbar_wheel_enabled, game.m_hotbar_wheel_inverted, touch);
}

void ProgramFrameSteps::updateViewDirection(Game &game, CameraOrientation &view_target, f32 dtime)
{
	InputHandler *input = game.m_input;
	engine::EngineDevice *device = game.m_device;
	if (!input || !device) {
		missing("the view direction");
		return;
	}
	engine::gui::ICursorControl *cursor = device->getCursorControl();
	if (cursor)
		cursor->setRelativeMode(!menu_open() && !g_touchcontrols);

	const bool active = device->isWindowActive() && device->isWindowFocused() && !menu_open();
	if (!active && !input->isRandom()) {
		if (cursor && !cursor->isVisible())
			cursor->setVisible(true);
		game.m_first_loop_after_activation = true;
		return;
	}
	if (cursor && !input->isRandom() && cursor->isVisible())
		cursor->setVisible(false);
	if (!g_touchcontrols && game.m_first_loop_after_activation) {
		// The pointer jumped back into the window: this frame only centres it.
		game.m_first_loop_after_activation = false;
		centreMouse(game);
		return;
	}
	LookSettings look;
	look.invert_mouse = game.m_invert_mouse;
	look.mouse_sensitivity = game.m_mouse_sensitivity;
	if (game.m_camera) {
		look.third_person_front = game.m_camera->getCameraMode() == CAMERA_MODE_THIRD_FRONT;
		look.fov_y = game.m_camera->getFovY();
	}
	std::optional<v2f> touch;
	if (TouchControls *controls = touch_controls()) {
		touch = v2f((f32)controls->m_camera_yaw_change, (f32)controls->m_camera_pitch_change);
		controls->m_camera_yaw_change = 0.0;
		controls->m_camera_pitch_change = 0.0;
	}
	if (apply_look_input(view_target, *input, look, dtime, touch))
		centreMouse(game);
	if (g_touchcontrols)
		game.m_first_loop_after_activation = true;
}

void ProgramFrameSteps::centreMouse(Game &game)
{
	if (!game.m_driver || !game.m_input)
		return;
	const engine::core::dimension2d<u32> screen = game.m_driver->getScreenSize();
	game.m_input->setMousePos((s32)(screen.Width / 2), (s32)(screen.Height / 2));
}

void ProgramFrameSteps::smoothView(Game &game, CameraOrientation &view,
		const CameraOrientation &view_target, f32 dtime)
{
	smooth_view(view, view_target, dtime, game.m_camera_smoothing);
}

void ProgramFrameSteps::fillPlayerControl(Game &game, const CameraOrientation &view)
{
	Client *client = game.m_client;
	LocalPlayer *player = client ? client->getEnv().getLocalPlayer() : nullptr;
	if (!player || !game.m_input) {
		missing("the player control");
		return;
	}
	ControlInputs in;
	in.toggle_sneak = game.m_toggle_sneak;
	in.toggle_aux1 = game.m_toggle_aux1;
	in.flying = g_settings->getBool("free_move") && client->hasPrivilege("fly");
	in.continuous_forward = g_settings->getBool("continuous_forward");
	in.active_objects_received = client->activeObjectsReceived();
	in.dead = player->isDead();
	in.autojump = player->getAutojump();
	in.touch_simulate_aux1 = g_touchcontrols && game.m_touch_simulate_aux1;
	player->control = make_player_control(*game.m_input, in, player->control, view);
}

u16 Game::hotbarSize() const
{
	const LocalPlayer *player = m_client ? m_client->getEnv().getLocalPlayer() : nullptr;
	return player ? player->getMaxHotbarItemcount() : 0;
}

void Game::dropWieldedItem(bool single_item)
{
	const LocalPlayer *player = m_client ? m_client->getEnv().getLocalPlayer() : nullptr;
	if (!player)
		return;
	auto *drop = new IDropAction();
	drop->count = single_item ? 1 : 0;
	drop->from_inv.setCurrentPlayer();
	drop->from_list = "main";
	drop->from_i = (s16)player->getWieldIndex();
	m_client->inventoryAction(drop);
}

void Game::openConsole(f32 scale, const wchar_t *line)
{
	if (!m_chat_console || m_chat_console->isOpenInhibited())
		return;
	m_chat_console->openConsole(std::clamp(scale, 0.1f, 1.0f));
	// Without a line the console keeps its prompt and stays open on Enter.
	if (line) {
		m_chat_console->setCloseOnEnter(true);
		m_chat_console->replaceAndAddToHistory(line);
	}
}
