#include "gui/touch/touch_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include <json/json.h>

#include "base/encoding/json.h"
#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/ITexture.h"

const char *const button_names[touch_gui_button_id_END] = {
	"dig", "place", "jump", "sneak", "zoom", "aux1", "overflow", "chat", "inventory", "drop", "exit",
	"fly", "fast", "noclip", "debug", "camera", "range", "minimap", "toggle_chat",
	"joystick_off", "joystick_bg", "joystick_center",
};

const char *const button_titles[touch_gui_button_id_END] = {
	"Dig/punch/use", "Place/use", "Jump", "Sneak", "Zoom", "Aux1", "Overflow menu", "Chat",
	"Inventory", "Drop", "Exit", "Toggle fly", "Toggle fast", "Toggle noclip", "Toggle debug",
	"Change camera", "Range select", "Toggle minimap", "Toggle chat log",
	"Joystick", "Joystick", "Joystick",
};

const char *const button_image_names[touch_gui_button_id_END] = {
	"dig_btn.png", "place_btn.png", "jump_btn.png", "down.png", "zoom.png", "aux1_btn.png",
	"overflow_btn.png", "chat_btn.png", "inventory_btn.png", "drop_btn.png", "exit_btn.png",
	"fly_btn.png", "fast_btn.png", "noclip_btn.png", "debug_btn.png", "camera_btn.png",
	"rangeview_btn.png", "minimap_btn.png", "chat_hide_btn.png",
	"joystick_off.png", "joystick_bg.png", "joystick_center.png",
};

const char *const es_TouchInteractionStyle[3] = {"tap", "tap_crosshair", "buttons_crosshair"};

void ButtonMeta::setPos(core::vector2d<s32> pos, core::vector2d<u32> screensize, s32 button_size)
{
	const u32 third_x = screensize.X / 3;
	const u32 third_y = screensize.Y / 3;
	// Compared as 64-bit signed numbers: a point left of the screen is in
	// the left third, not past the right one.
	auto anchor = [](s32 p, u32 third) {
		if (s64(p) < s64(third))
			return 0.0f;
		if (s64(p) < 2 * s64(third))
			return 0.5f;
		return 1.0f;
	};
	position.X = anchor(pos.X, third_x);
	position.Y = anchor(pos.Y, third_y);
	const f32 b = f32(button_size);
	offset.X = (f32(pos.X) - f32(screensize.X) * position.X) / b;
	offset.Y = (f32(pos.Y) - f32(screensize.Y) * position.Y) / b;
}

// A float to int conversion that saturates instead of being undefined for
// places no screen has (stored layouts may hold any number).
static s32 to_s32(f32 v)
{
	if (std::isnan(v))
		return 0;
	if (v >= 2147483520.0f)
		return std::numeric_limits<s32>::max();
	if (v <= -2147483648.0f)
		return std::numeric_limits<s32>::min();
	return s32(v);
}

core::vector2d<s32> ButtonMeta::getPos(core::vector2d<u32> screensize, s32 button_size) const
{
	const f32 b = f32(button_size);
	return {to_s32(position.X * f32(screensize.X) + offset.X * b),
			to_s32(position.Y * f32(screensize.Y) + offset.Y * b)};
}

const ButtonMap ButtonLayout::default_data = {
	{dig_id, {{1.0f, 1.0f}, {-2.0f, -2.75f}}},
	{place_id, {{1.0f, 1.0f}, {-2.0f, -4.25f}}},
	{jump_id, {{1.0f, 1.0f}, {-1.0f, -0.5f}}},
	{sneak_id, {{1.0f, 1.0f}, {-2.5f, -0.5f}}},
	{zoom_id, {{1.0f, 1.0f}, {-0.75f, -3.5f}}},
	{aux1_id, {{1.0f, 1.0f}, {-0.75f, -2.0f}}},
	{overflow_id, {{1.0f, 1.0f}, {-0.75f, -5.0f}}},
};

bool ButtonLayout::isButtonAllowed(touch_gui_button_id id)
{
	if (id == dig_id || id == place_id) {
		std::string style;
		return g_settings->getNoEx("touch_interaction_style", style) && style == "buttons_crosshair";
	}
	if (id == aux1_id) {
		std::string triggers;
		return !(g_settings->getNoEx("virtual_joystick_triggers_aux1", triggers) && is_yes(triggers));
	}
	return true;
}

bool ButtonLayout::isButtonRequired(touch_gui_button_id id)
{
	return id == overflow_id;
}

s32 ButtonLayout::getButtonSize(core::vector2d<u32> screensize)
{
	const f32 density = RenderingEngine::getDisplayDensity();
	std::string text = "1.0";
	g_settings->getNoEx("hud_scaling", text);
	const f32 hud_scaling = f32(std::atof(text.c_str()));
	const f32 by_density = density * 65.0f * hud_scaling;
	const f32 by_height = f32(screensize.Y) / 4.5f;
	// A hud_scaling of "nan" or below zero gives no usable size: the height
	// rule alone decides then, and a button is never below one pixel.
	f32 size = std::isnan(by_density) ? by_height : std::min(by_density, by_height);
	return std::max<s32>(1, to_s32(size));
}

ButtonLayout ButtonLayout::postProcessLoaded(const ButtonMap &data)
{
	ButtonLayout result;
	for (const auto &[id, meta] : data) {
		if (isButtonAllowed(id))
			result.layout.emplace(id, meta);
		else
			result.preserved_disallowed.emplace(id, meta);
	}
	return result;
}

ButtonLayout ButtonLayout::loadDefault()
{
	return postProcessLoaded(default_data);
}

static bool is_number(const Json::Value &v)
{
	return v.isInt() || v.isUInt() || v.isDouble() || v.isInt64() || v.isUInt64();
}

ButtonLayout ButtonLayout::loadFromJson(const std::string &text)
{
	Json::Value root;
	std::istringstream is(text);
	is >> root;

	bool version0 = true;
	if (root.isMember("version")) {
		const Json::Value &v = root["version"];
		if (v.isUInt() && (v.asUInt() & 0xFF) != 0)
			version0 = false;
	}

	const Json::Value &obj = root["layout"];
	if (!obj.isObject())
		throw Json::RuntimeError("invalid type for layout");

	ButtonMap data;
	for (auto it = obj.begin(); it != obj.end(); ++it) {
		const std::string name = it.name();
		u8 id = 0;
		while (id <= k_last_layout_button && name != button_names[id])
			++id;
		if (id > k_last_layout_button)
			throw Json::RuntimeError("invalid button name");
		const Json::Value &meta_obj = *it;
		if (!meta_obj.isObject())
			throw Json::RuntimeError("invalid type for button metadata");
		ButtonMeta meta;
		if (!is_number(meta_obj["position_x"]) || !is_number(meta_obj["position_y"]))
			throw Json::RuntimeError("invalid type for position_x or position_y in button metadata");
		meta.position.X = meta_obj["position_x"].asFloat();
		meta.position.Y = meta_obj["position_y"].asFloat();
		if (!is_number(meta_obj["offset_x"]) || !is_number(meta_obj["offset_y"]))
			throw Json::RuntimeError("invalid type for offset_x or offset_y in button metadata");
		meta.offset.X = meta_obj["offset_x"].asFloat();
		meta.offset.Y = meta_obj["offset_y"].asFloat();
		data.emplace(touch_gui_button_id(id), meta);
	}

	if (version0) {
		data.emplace(dig_id, default_data.at(dig_id));
		data.emplace(place_id, default_data.at(place_id));
	}
	// The controls cannot open their menu without this button, and the
	// editor never removes it: a layout that lost it gets it back.
	data.emplace(overflow_id, default_data.at(overflow_id));
	return postProcessLoaded(data);
}

ButtonLayout ButtonLayout::loadFromSettings()
{
	std::string text;
	g_settings->getNoEx("touch_layout", text);
	if (text.empty())
		return loadDefault();
	try {
		return loadFromJson(text);
	} catch (const Json::Exception &e) {
		warningstream << "Could not parse touchscreen layout: " << e.what() << std::endl;
	} catch (const std::exception &e) {
		// Number conversions of values jsoncpp cannot represent in a float
		// end up here rather than out of start-up.
		warningstream << "Could not parse touchscreen layout: " << e.what() << std::endl;
	}
	return loadDefault();
}

video::ITexture *ButtonLayout::getTexture(touch_gui_button_id id, ISimpleTextureSource *tsrc)
{
	video::ITexture *texture = tsrc->getTexture(button_image_names[id]);
	if (texture)
		return texture;
	return tsrc->getTexture(porting::path_share + "/textures/base/pack/" + button_image_names[id]);
}

u32 button_width(video::ITexture *texture, s32 button_size)
{
	const u32 b = u32(button_size);
	if (!texture)
		return b;
	const core::dimension2d<u32> size = texture->getOriginalSize();
	if (size.Height == 0)
		return b;
	return u32(u64(b) * size.Width / size.Height);
}

core::rect<s32> ButtonLayout::getRect(touch_gui_button_id id, core::vector2d<u32> screensize, s32 button_size,
		ISimpleTextureSource *tsrc) const
{
	const core::vector2d<s32> c = layout.at(id).getPos(screensize, button_size);
	const s64 w = button_width(getTexture(id, tsrc), button_size);
	// A stored place may be anywhere: the corners are kept in range so a
	// button far off the screen stays there instead of wrapping around.
	const s64 left = s64(c.X) - w / 2;
	const s64 top = s64(c.Y) - button_size / 2;
	return {clamp_to_s32(left), clamp_to_s32(top), clamp_to_s32(left + w), clamp_to_s32(top + button_size)};
}

std::vector<touch_gui_button_id> ButtonLayout::getMissingButtons() const
{
	std::vector<touch_gui_button_id> missing;
	for (u8 i = 0; i <= k_last_layout_button; ++i) {
		auto id = touch_gui_button_id(i);
		if (isButtonAllowed(id) && layout.count(id) == 0)
			missing.push_back(id);
	}
	return missing;
}

void ButtonLayout::serializeJson(std::ostream &os) const
{
	Json::Value root(Json::objectValue);
	root["version"] = 1;
	root["layout"] = Json::Value(Json::objectValue);
	auto add = [&](const ButtonMap &map) {
		for (const auto &[id, meta] : map) {
			Json::Value obj(Json::objectValue);
			obj["position_x"] = double(meta.position.X);
			obj["position_y"] = double(meta.position.Y);
			obj["offset_x"] = double(meta.offset.X);
			obj["offset_y"] = double(meta.offset.Y);
			root["layout"][button_names[id]] = obj;
		}
	};
	add(layout);
	add(preserved_disallowed);
	fastWriteJson(root, os);
}

void layout_button_grid(core::vector2d<u32> screensize, ISimpleTextureSource *tsrc,
		const std::vector<touch_gui_button_id> &buttons,
		const std::function<void(touch_gui_button_id, core::vector2d<s32>, core::rect<s32>)> &callback)
{
	const size_t n = buttons.size();
	u32 cols = 4, rows = 3;
	const f32 screen_ratio = screensize.Y ? f32(screensize.X) / f32(screensize.Y) : 1.0f;
	while (size_t(cols) * rows < n) {
		if (f32(cols) / f32(rows) > screen_ratio)
			++rows;
		else
			++cols;
	}
	const s32 step_x = s32(screensize.X / (cols + 1));
	const s32 step_y = s32(screensize.Y / (rows + 1));
	const s32 b = ButtonLayout::getButtonSize(screensize);

	s32 x = step_x, y = step_y;
	for (touch_gui_button_id id : buttons) {
		const s32 w = s32(button_width(ButtonLayout::getTexture(id, tsrc), b));
		s32 left = x - w / 2;
		if (s64(left) + w > s64(screensize.X)) {
			y += step_y;
			x = step_x;
			left = x - w / 2;
		}
		const core::rect<s32> rect(left, y - b / 2, left + w, y - b / 2 + b);
		callback(id, {x, y}, rect);
		x += step_x;
	}
}

void make_button_grid_title(gui::IGUIStaticText *text, touch_gui_button_id id, core::vector2d<s32> pos,
		core::rect<s32> rect)
{
	const std::wstring title = wstrgettext(button_titles[id]);
	text->setText(title.c_str());
	gui::IGUIFont *font = text->getActiveFont();
	core::dimension2d<u32> dim(0, 0);
	if (font)
		dim = font->getDimension(title.c_str());
	const u32 tw = u32(dim.Width * 1.25);
	const u32 th = u32(dim.Height * 1.25);
	const s32 half = s32(tw / 2);
	text->setRelativePosition(core::rect<s32>(pos.X - half, rect.LowerRightCorner.Y, pos.X + half,
			rect.LowerRightCorner.Y + s32(th)));
	text->updateAbsolutePosition();
	text->setTextAlignment(gui::EGUIA_CENTER, gui::EGUIA_UPPERLEFT);
}
