// Where the touch buttons sit: the button vocabulary, the layout the player
// stores in the "touch_layout" setting as JSON, and the arithmetic that turns
// a stored place into pixels on any screen. Main thread only; a layout is a
// plain value each holder keeps its own copy of.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"
#include "engine/core/rect.h"

namespace engine
{
namespace gui
{
class IGUIStaticText;
}
namespace video
{
class ITexture;
}
}

class ISimpleTextureSource;

enum touch_gui_button_id : u8
{
	dig_id = 0,
	place_id,
	jump_id,
	sneak_id,
	zoom_id,
	aux1_id,
	overflow_id,
	chat_id,
	inventory_id,
	drop_id,
	exit_id,
	fly_id,
	fast_id,
	noclip_id,
	debug_id,
	camera_id,
	range_id,
	minimap_id,
	toggle_chat_id,
	// The three joystick images: never part of a layout.
	joystick_off_id,
	joystick_bg_id,
	joystick_center_id,
	// No button, where a button is optional.
	touch_gui_button_id_END,
};

// The last id that may stand in a layout.
constexpr u8 k_last_layout_button = toggle_chat_id;

extern const char *const button_names[touch_gui_button_id_END];
extern const char *const button_titles[touch_gui_button_id_END];
extern const char *const button_image_names[touch_gui_button_id_END];

enum TouchInteractionStyle : u8
{
	TAP = 0,
	TAP_CROSSHAIR = 1,
	BUTTONS_CROSSHAIR = 2,
};

// "tap", "tap_crosshair", "buttons_crosshair".
extern const char *const es_TouchInteractionStyle[3];

struct ButtonMeta
{
	// A screen point as a fraction of the screen per axis.
	core::vector2d<f32> position{0.5f, 0.5f};
	// The centre's displacement from that point in button sizes.
	core::vector2d<f32> offset{0.0f, 0.0f};

	void setPos(core::vector2d<s32> pos, core::vector2d<u32> screensize, s32 button_size);
	core::vector2d<s32> getPos(core::vector2d<u32> screensize, s32 button_size) const;

	bool operator==(const ButtonMeta &other) const = default;
};

using ButtonMap = std::unordered_map<touch_gui_button_id, ButtonMeta>;

struct ButtonLayout
{
	static const ButtonMap default_data;

	// Shown: the buttons the settings allow.
	ButtonMap layout;
	// Stored but not allowed when loaded: kept so they are written back.
	ButtonMap preserved_disallowed;

	static bool isButtonAllowed(touch_gui_button_id id);
	static bool isButtonRequired(touch_gui_button_id id);
	static s32 getButtonSize(core::vector2d<u32> screensize);
	static ButtonLayout loadDefault();
	static ButtonLayout loadFromSettings();
	// Parses a stored layout; throws on anything malformed with the
	// message the warning line carries.
	static ButtonLayout loadFromJson(const std::string &text);
	static video::ITexture *getTexture(touch_gui_button_id id, ISimpleTextureSource *tsrc);
	// The id must be in layout (std::out_of_range otherwise).
	core::rect<s32> getRect(touch_gui_button_id id, core::vector2d<u32> screensize, s32 button_size,
			ISimpleTextureSource *tsrc) const;
	std::vector<touch_gui_button_id> getMissingButtons() const;
	void serializeJson(std::ostream &os) const;
	static ButtonLayout postProcessLoaded(const ButtonMap &data);
};

// The width of a button of height button_size showing texture: its aspect
// ratio, or a square when there is no usable image.
u32 button_width(video::ITexture *texture, s32 button_size);

void layout_button_grid(core::vector2d<u32> screensize, ISimpleTextureSource *tsrc,
		const std::vector<touch_gui_button_id> &buttons,
		const std::function<void(touch_gui_button_id, core::vector2d<s32>, core::rect<s32>)> &callback);

void make_button_grid_title(gui::IGUIStaticText *text, touch_gui_button_id id, core::vector2d<s32> pos,
		core::rect<s32> rect);
