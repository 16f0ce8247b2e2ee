#include "play/game_input.h"

#include <algorithm>
#include <cmath>

#include "base/chat/chat_backend.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"

namespace
{

// The console keeps this many lines; more in one frame would only be
// added to be dropped again.
constexpr size_t k_max_chat_log_lines_per_frame = 1500;

// Bits of the scene manager's debug data the bounding-box view sets.
constexpr u32 k_bounding_box_debug_bits = 0x01 | 0x20;

f32 finite_or_zero(f32 value)
{
	return std::isfinite(value) ? value : 0.0f;
}

} // namespace

KeyActionChoice choose_key_action(InputHandler &input, const KeyActionContext &context)
{
	using K = KeyType;
	const bool sneak = input.isKeyDown(K::SNEAK);
	auto pick = [](int row, KeyAction action, bool flag = false) {
		return KeyActionChoice{row, action, flag};
	};
	const auto none = KeyAction::None;

	if (input.wasKeyDown(K::DROP))
		return pick(1, KeyAction::Drop, sneak);
	if (input.wasKeyDown(K::AUTOFORWARD))
		return pick(2, KeyAction::ToggleAutoforward);
	if (input.wasKeyDown(K::BACKWARD))
		return pick(3, context.continuous_forward ? KeyAction::ToggleAutoforward : none);
	if (input.wasKeyDown(K::INVENTORY))
		return pick(4, KeyAction::ShowInventory);
	if (input.cancelPressed())
		return pick(5, context.console_open_inhibited ? none : KeyAction::ShowPauseMenu);
	if (input.wasKeyDown(K::CHAT))
		return pick(6, KeyAction::OpenChat);
	if (input.wasKeyDown(K::CMD))
		return pick(7, KeyAction::OpenCommand);
	if (input.wasKeyDown(K::CMD_LOCAL))
		return pick(8, context.client_mods_loaded ? KeyAction::OpenLocalCommand
		                                          : KeyAction::LocalCommandDisabled);
	if (input.wasKeyDown(K::CONSOLE))
		return pick(9, context.console_open_inhibited ? none : KeyAction::OpenConsole);
	if (input.wasKeyDown(K::FREEMOVE))
		return pick(10, KeyAction::ToggleFreeMove);
	if (input.wasKeyDown(K::JUMP))
		return pick(11, KeyAction::ToggleFreeMoveAlt);
	if (input.wasKeyDown(K::PITCHMOVE))
		return pick(12, KeyAction::TogglePitchMove);
	if (input.wasKeyDown(K::FASTMOVE))
		return pick(13, KeyAction::ToggleFast);
	if (input.wasKeyDown(K::NOCLIP))
		return pick(14, KeyAction::ToggleNoClip);
	if (input.wasKeyDown(K::MUTE))
		return pick(15, KeyAction::ToggleMute);
	if (input.wasKeyDown(K::INCREASE_VOLUME))
		return pick(16, KeyAction::IncreaseVolume);
	if (input.wasKeyDown(K::DECREASE_VOLUME))
		return pick(17, KeyAction::DecreaseVolume);
	if (input.wasKeyDown(K::CINEMATIC))
		return pick(18, KeyAction::ToggleCinematic);
	if (input.wasKeyPressed(K::SCREENSHOT))
		return pick(19, KeyAction::Screenshot);
	if (input.wasKeyPressed(K::TOGGLE_BLOCK_BOUNDS))
		return pick(20, KeyAction::ToggleBlockBounds);
	if (input.wasKeyPressed(K::TOGGLE_HUD))
		return pick(21, KeyAction::ToggleHud);
	if (input.wasKeyPressed(K::MINIMAP))
		return pick(22, KeyAction::ToggleMinimap, sneak);
	if (input.wasKeyPressed(K::TOGGLE_CHAT))
		return pick(23, KeyAction::ToggleChat);
	if (input.wasKeyPressed(K::TOGGLE_FOG))
		return pick(24, KeyAction::ToggleFog);
	if (input.wasKeyDown(K::TOGGLE_UPDATE_CAMERA))
		return pick(25, KeyAction::ToggleUpdateCamera);
	if (input.wasKeyPressed(K::CAMERA_MODE))
		return pick(26, KeyAction::ToggleCameraMode);
	if (input.wasKeyPressed(K::TOGGLE_DEBUG))
		return pick(27, KeyAction::ToggleDebug);
	if (input.wasKeyPressed(K::TOGGLE_PROFILER))
		return pick(28, KeyAction::ToggleProfiler);
	if (input.wasKeyDown(K::INCREASE_VIEWING_RANGE_MIN))
		return pick(29, KeyAction::IncreaseViewRange);
	if (input.wasKeyDown(K::DECREASE_VIEWING_RANGE_MIN))
		return pick(30, KeyAction::DecreaseViewRange);
	if (input.wasKeyPressed(K::RANGESELECT))
		return pick(31, KeyAction::ToggleFullViewRange);
	if (input.wasKeyDown(K::ZOOM))
		return pick(32, KeyAction::CheckZoom);
	if (input.wasKeyDown(K::QUICKTUNE_NEXT))
		return pick(33, KeyAction::QuicktuneNext);
	if (input.wasKeyDown(K::QUICKTUNE_PREV))
		return pick(34, KeyAction::QuicktunePrev);
	if (input.wasKeyDown(K::QUICKTUNE_INC))
		return pick(35, KeyAction::QuicktuneInc);
	if (input.wasKeyDown(K::QUICKTUNE_DEC))
		return pick(36, KeyAction::QuicktuneDec);
	return {};
}

f32 stepped_volume(f32 volume, bool louder)
{
	const f32 v = std::isnan(volume) ? 0.0f : volume;
	const f32 out = louder ? std::clamp(v, 0.0f, 0.9f) + 0.1f : std::clamp(v, 0.1f, 1.0f) - 0.1f;
	// Ten steps of 0.1 land on the ends exactly, not a rounding off them.
	return std::clamp(std::round(out * 1000.0f) / 1000.0f, 0.0f, 1.0f);
}

std::wstring volume_status_text(f32 volume)
{
	std::wstring text = fwgettext("Volume changed to %d%%", (int)std::round(volume * 100.0f));
	if (text.size() > 255)
		text.resize(255);
	return text;
}

u16 select_hotbar_slot(InputHandler &input, u16 wield_index, u16 hotbar_size,
		bool wheel_enabled, bool wheel_inverted, std::optional<u16> touch_selection)
{
	if (hotbar_size == 0)
		return wield_index;
	const u16 max_index = hotbar_size - 1;
	u16 slot = std::min(wield_index, max_index);

	s32 dir = wheel_enabled ? input.getMouseWheel() : 0;
	if (wheel_inverted)
		dir = -dir;
	if (input.wasKeyDown(KeyType::HOTBAR_NEXT))
		dir = -1;
	if (input.wasKeyDown(KeyType::HOTBAR_PREVIOUS))
		dir = 1;
	if (dir < 0)
		slot = slot < max_index ? slot + 1 : 0;
	else if (dir > 0)
		slot = slot > 0 ? slot - 1 : max_index;

	const u16 keys = std::min<u16>(hotbar_size, 32);
	for (u16 i = 0; i < keys; i++) {
		if (input.wasKeyDown(KeyType::SLOT_1 + i)) {
			slot = i;
			break;
		}
	}
	if (touch_selection)
		slot = *touch_selection;
	return std::min(slot, max_index);
}

bool apply_look_input(CameraOrientation &target, InputHandler &input, const LookSettings &look,
		f32 dtime, std::optional<v2f> touch_delta)
{
	// 1.0 at a 72° field of view; turning slows down when zoomed in.
	f32 fov_scale = std::tan(finite_or_zero(look.fov_y) / 2.0f) * 1.3763819f;
	if (!std::isfinite(fov_scale) || fov_scale <= 0.0f)
		fov_scale = 1.0f;
	f32 yaw = target.camera_yaw;
	f32 pitch = target.camera_pitch;
	bool mouse_moved = false;
	if (touch_delta) {
		yaw += finite_or_zero(touch_delta->X) * fov_scale;
		pitch += finite_or_zero(touch_delta->Y) * fov_scale;
	} else {
		const engine::core::vector2d<engine::s32> move = input.getMouseMovement();
		f32 dy = (f32)move.Y;
		// Inverted once, also when both ask for it.
		if (look.invert_mouse || look.third_person_front)
			dy = -dy;
		yaw -= (f32)move.X * look.mouse_sensitivity * fov_scale;
		pitch += dy * look.mouse_sensitivity * fov_scale;
		mouse_moved = move.X != 0 || move.Y != 0;
	}
	const f32 speed = dtime * fov_scale;
	if (input.isKeyDown(KeyType::CAMERA_YAW_LEFT))
		yaw += input.getAxisValue(KeyType::CAMERA_YAW_LEFT) * speed;
	if (input.isKeyDown(KeyType::CAMERA_YAW_RIGHT))
		yaw -= input.getAxisValue(KeyType::CAMERA_YAW_RIGHT) * speed;
	if (input.isKeyDown(KeyType::CAMERA_PITCH_UP))
		pitch -= input.getAxisValue(KeyType::CAMERA_PITCH_UP) * speed;
	if (input.isKeyDown(KeyType::CAMERA_PITCH_DOWN))
		pitch += input.getAxisValue(KeyType::CAMERA_PITCH_DOWN) * speed;

	// A turn that is not a number leaves the view where it was.
	if (std::isfinite(yaw))
		target.camera_yaw = yaw;
	if (std::isfinite(pitch))
		target.camera_pitch = std::clamp(pitch, -90.0f, 90.0f);
	return mouse_moved;
}

void smooth_view(CameraOrientation &view, const CameraOrientation &target, f32 dtime,
		f32 smoothing)
{
	if (!(smoothing > 0.0f) || !std::isfinite(view.camera_yaw) ||
			!std::isfinite(view.camera_pitch)) {
		view = target;
		return;
	}
	const f32 e = std::exp(-std::max(dtime, 0.0f) / smoothing);
	view.camera_yaw = view.camera_yaw * e + target.camera_yaw * (1.0f - e);
	view.camera_pitch = view.camera_pitch * e + target.camera_pitch * (1.0f - e);
}

PlayerControl make_player_control(InputHandler &input, const ControlInputs &in,
		const PlayerControl &previous, const CameraOrientation &view)
{
	using K = KeyType;
	const bool sneak_toggles = in.toggle_sneak && !in.flying;
	PlayerControl c;
	c.up = input.getAxisValue(K::FORWARD);
	if (in.continuous_forward && in.active_objects_received && !in.dead)
		c.up = 1.0f;
	c.down = input.getAxisValue(K::BACKWARD);
	c.left = input.getAxisValue(K::LEFT);
	c.right = input.getAxisValue(K::RIGHT);
	c.jump = input.isKeyDown(K::JUMP) || in.autojump;
	c.aux1 = in.toggle_aux1 ? (input.wasKeyPressed(K::AUX1) != previous.aux1)
	                        : input.isKeyDown(K::AUX1);
	if (in.touch_simulate_aux1)
		c.aux1 = !c.aux1;
	c.sneak = sneak_toggles ? (input.wasKeyPressed(K::SNEAK) != previous.sneak)
	                        : input.isKeyDown(K::SNEAK);
	c.zoom = input.isKeyDown(K::ZOOM);
	c.dig = input.isKeyDown(K::DIG);
	c.place = input.isKeyDown(K::PLACE);
	c.camera_pitch = finite_or_zero(view.camera_pitch);
	c.camera_yaw = finite_or_zero(view.camera_yaw);

	const f32 dx = c.right - c.left;
	const f32 dy = c.up - c.down;
	if (dx == 0.0f && dy == 0.0f) {
		c.movement_speed = 0.0f;
		c.movement_direction = 0.0f;
	} else {
		c.movement_direction = std::atan2(dx, dy);
		c.movement_speed = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
	}
	return c;
}

void apply_privilege_limits(DebugViews &views, bool has_debug, bool has_noclip, u32 hud_flags,
		bool noclip_setting)
{
	const bool has_basic_debug = has_debug || (hud_flags & HUD_FLAG_BASIC_DEBUG);
	if (views.basic_debug_text && !has_basic_debug)
		views.basic_debug_text = false;
	else if (views.minimal_debug_text && has_basic_debug)
		views.basic_debug_text = true;
	if (!has_basic_debug)
		views.block_bounds = false;
	if (!has_debug) {
		views.wireframe = false;
		views.scene_debug_data &= ~k_bounding_box_debug_bits;
		views.camera_update_disabled = false;
		views.form_debug_view = false;
	}
	views.noclip_allowed = noclip_setting && has_noclip;
}

std::string chat_log_prefix(LogLevel level)
{
	switch (level) {
	case LL_ERROR:
		return "\x1b(c@#F00)";
	case LL_WARNING:
		return "\x1b(c@#EE0)";
	case LL_INFO:
		return "\x1b(c@#BBB)";
	case LL_VERBOSE:
	case LL_TRACE:
		return "\x1b(c@#888)";
	default:
		return "";
	}
}

engine::video::SColor in_cloud_background(engine::video::SColor cloud)
{
	auto part = [](u32 c) { return (u32)std::lround(c * 0.9); };
	return engine::video::SColor((u32)std::lround(cloud.getAlpha() * 0.9 + 25.5),
			part(cloud.getRed()), part(cloud.getGreen()), part(cloud.getBlue()));
}

size_t add_captured_log_lines(ChatBackend &chat, const std::vector<LogEntry> &entries)
{
	const size_t skip = entries.size() > k_max_chat_log_lines_per_frame
			? entries.size() - k_max_chat_log_lines_per_frame
			: 0;
	for (size_t i = skip; i < entries.size(); i++)
		chat.addMessage(L"", utf8_to_wide(chat_log_prefix(entries[i].level) + entries[i].message));
	return entries.size() - skip;
}
