// The player's input turned into what the game does with it, apart from the
// game object: which key action a frame takes, the hotbar slot chosen, how
// the view turns and is smoothed, the control record, the volume keys and
// the debug views a player without the privileges loses. Every step reads
// its keys through the input handler, which tests replace by a script.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "base/system/log.h"
#include "client/game/game_helpers.h"
#include "engine/video/SColor.h"
#include "play/game_frame.h"
#include "world/objects/player.h"

class ChatBackend;
class InputHandler;

// The actions of the key table, in the order their keys are tested.
enum class KeyAction : u8
{
	None,
	Drop,
	ToggleAutoforward,
	ShowInventory,
	ShowPauseMenu,
	OpenChat,
	OpenCommand,
	OpenLocalCommand,
	LocalCommandDisabled,
	OpenConsole,
	ToggleFreeMove,
	ToggleFreeMoveAlt,
	TogglePitchMove,
	ToggleFast,
	ToggleNoClip,
	ToggleMute,
	IncreaseVolume,
	DecreaseVolume,
	ToggleCinematic,
	Screenshot,
	ToggleBlockBounds,
	ToggleHud,
	ToggleMinimap,
	ToggleChat,
	ToggleFog,
	ToggleUpdateCamera,
	ToggleCameraMode,
	ToggleDebug,
	ToggleProfiler,
	IncreaseViewRange,
	DecreaseViewRange,
	ToggleFullViewRange,
	CheckZoom,
	QuicktuneNext,
	QuicktunePrev,
	QuicktuneInc,
	QuicktuneDec,
};

// What some rows look at besides their key.
struct KeyActionContext
{
	bool continuous_forward = false;
	bool console_open_inhibited = false;
	bool client_mods_loaded = false;
};

struct KeyActionChoice
{
	// 1..36; 0 when no row's key went down. A row whose key went down ends
	// the frame's search even when its action does nothing (None).
	int row = 0;
	KeyAction action = KeyAction::None;
	// Drop: one item (sneak held). Minimap: sneak held.
	bool sneak = false;
};

// Tests the rows in order and returns the first whose key went down; the
// keys of later rows stay pending.
KeyActionChoice choose_key_action(InputHandler &input, const KeyActionContext &context);

// The volume after one press of the louder or quieter key, 0..1 in steps of
// 0.1 whatever was stored (a NaN counts as silent).
f32 stepped_volume(f32 volume, bool louder);
// "Volume changed to N%".
std::wstring volume_status_text(f32 volume);

// The hotbar slot after this frame's wheel, hotbar keys, slot keys and
// touch selection; the wield index unchanged with a hotbar of 0.
u16 select_hotbar_slot(InputHandler &input, u16 wield_index, u16 hotbar_size,
		bool wheel_enabled, bool wheel_inverted, std::optional<u16> touch_selection);

// How the mouse, touch and the camera keys turn the view.
struct LookSettings
{
	bool invert_mouse = false;
	bool third_person_front = false;
	f32 mouse_sensitivity = 0.2f;
	// The camera's vertical field of view in radians.
	f32 fov_y = 1.2566371f;
};

// Turns target by this frame's input; the pitch stays within -90..90 and
// nothing that is not finite gets in. Returns whether the mouse moved (it is
// then put back at the centre). touch_delta: the touch controls' yaw and
// pitch change, which replaces the mouse.
bool apply_look_input(CameraOrientation &target, InputHandler &input, const LookSettings &look,
		f32 dtime, std::optional<v2f> touch_delta);

// The view after one frame of smoothing towards the target: smoothing is a
// time constant in seconds, 0 follows at once.
void smooth_view(CameraOrientation &view, const CameraOrientation &target, f32 dtime,
		f32 smoothing);

struct ControlInputs
{
	bool toggle_sneak = false;
	bool toggle_aux1 = false;
	// free_move set and the "fly" privilege: sneak then only descends.
	bool flying = false;
	bool continuous_forward = false;
	bool active_objects_received = false;
	bool dead = false;
	bool autojump = false;
	bool touch_simulate_aux1 = false;
};

// The local player's control record for this frame; previous holds the
// toggled sneak and aux1.
PlayerControl make_player_control(InputHandler &input, const ControlInputs &in,
		const PlayerControl &previous, const CameraOrientation &view);

// The debug views and the noclip permission as the privileges leave them.
struct DebugViews
{
	bool minimal_debug_text = false;
	bool basic_debug_text = false;
	bool block_bounds = false;
	bool wireframe = false;
	// The scene manager's global debug bits.
	u32 scene_debug_data = 0;
	bool camera_update_disabled = false;
	bool form_debug_view = false;
	bool noclip_allowed = false;
};

void apply_privilege_limits(DebugViews &views, bool has_debug, bool has_noclip, u32 hud_flags,
		bool noclip_setting);

// The colour escape put before a captured log line in the chat.
std::string chat_log_prefix(LogLevel level);

// Puts a frame's captured log lines into the chat, coloured by level. A
// flood adds only the newest lines the console keeps anyway, so one frame's
// cost stays bounded. Returns how many were added.
size_t add_captured_log_lines(ChatBackend &chat, const std::vector<LogEntry> &entries);

// Inside a cloud: the background turns 90 % towards opaque black.
engine::video::SColor in_cloud_background(engine::video::SColor cloud);
