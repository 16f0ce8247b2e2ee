#include "client/game/gui_skin_settings.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"

namespace
{

using engine::video::SColor;

struct SkinColourEntry
{
	int which;
	SColor colour;
};

const SkinColourEntry k_skin_colours[] = {
	{18, SColor(255, 255, 255, 255)},
	{8, SColor(255, 255, 255, 255)},
	{4, SColor(0, 0, 0, 0)},
	{3, SColor(255, 30, 30, 30)},
	{1, SColor(255, 0, 0, 0)},
	{10, SColor(255, 70, 120, 50)},
	{11, SColor(255, 255, 255, 255)},
	{22, SColor(255, 128, 128, 128)},
	{24, SColor(255, 96, 134, 49)},
};

// The skin's check-box icon before any change, and the sprite of every
// check-box image already in the skin's sprite bank, for the process.
std::optional<engine::u32> g_skin_original_checkbox_icon;
std::map<std::string, engine::u32> g_skin_checkbox_sprites;

float read_gui_scaling()
{
	std::string text;
	if (!g_settings || !g_settings->getNoEx("gui_scaling", text))
		return 1.0f;
	char *end = nullptr;
	float value = std::strtof(text.c_str(), &end);
	if (end == text.c_str() || std::isnan(value))
		return 1.0f;
	return value;
}

} // namespace

float gui_skin_scale(float display_density)
{
	return std::clamp(read_gui_scaling(), 0.5f, 20.0f) * display_density;
}

void apply_gui_skin_settings(engine::gui::IGUIEnvironment *env, engine::video::IVideoDriver *driver,
		float display_density, const std::string &share_path)
{
	using namespace engine::gui;
	IGUISkin *skin = env->getSkin();
	for (const SkinColourEntry &entry : k_skin_colours)
		skin->setColor(EGUI_DEFAULT_COLOR(entry.which), entry.colour);

	const float scale = gui_skin_scale(display_density);
	skin->setScale(scale);
	skin->setSize(EGUI_DEFAULT_SIZE(3), engine::s32(17 * scale));
	skin->setSize(EGUI_DEFAULT_SIZE(0), engine::s32(21 * scale));
	skin->setSize(EGUI_DEFAULT_SIZE(2), engine::s32(15 * scale));

	skin->setBehavior(EGDB_SCROLL_BAR_SMOOTH, g_settings && g_settings->getFlag("smooth_scrolling"));
	skin->setBehavior(EGDB_SCROLL_BAR_JUMP_TO_CLICK, 1);

	if (!g_skin_original_checkbox_icon)
		g_skin_original_checkbox_icon = skin->getIcon(EGDI_CHECK_BOX_CHECKED);
	if (scale <= 1.5f) {
		skin->setIcon(EGDI_CHECK_BOX_CHECKED, *g_skin_original_checkbox_icon);
		return;
	}
	const char *file = scale <= 2.0f ? "checkbox_16.png" : scale <= 3.5f ? "checkbox_32.png" : "checkbox_64.png";
	const std::string path = share_path + "/textures/base/pack/" + file;
	auto known = g_skin_checkbox_sprites.find(path);
	if (known != g_skin_checkbox_sprites.end()) {
		skin->setIcon(EGDI_CHECK_BOX_CHECKED, known->second);
		return;
	}
	verbosestream << "Loading texture " << path << std::endl;
	engine::video::IImage *image = driver->createImageFromFile(path.c_str());
	if (!image)
		return;
	engine::video::ITexture *texture = driver->addTexture(file, image);
	image->drop();
	IGUISpriteBank *bank = skin->getSpriteBank();
	engine::s32 sprite = bank && texture ? bank->addTextureAsSprite(texture) : -1;
	if (sprite != -1) {
		skin->setIcon(EGDI_CHECK_BOX_CHECKED, engine::u32(sprite));
		g_skin_checkbox_sprites.emplace(path, engine::u32(sprite));
	}
}
