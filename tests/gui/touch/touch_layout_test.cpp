// The touch button layout: loading stored JSON, writing it back, and the
// pixel arithmetic on real screen sizes.
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "gui/touch/touch_layout.h"
#include "tests/support/global_settings.h"
#include "tests/support/temp_dir.h"

namespace
{
std::vector<std::string> ids_of(const ButtonMap &map)
{
	std::vector<std::string> names;
	for (const auto &entry : map)
		names.push_back(button_names[entry.first]);
	std::sort(names.begin(), names.end());
	return names;
}

// The warning lines written while f runs.
template <typename F>
std::string warnings_of(F &&f)
{
	std::ostringstream out;
	StreamLogOutput output(out);
	g_logger.addOutput(&output, LL_WARNING);
	f();
	g_logger.removeOutput(&output);
	return out.str();
}

class TouchLayoutTest : public ::testing::Test
{
protected:
	vxtest::GlobalSettings settings;
};

TEST_F(TouchLayoutTest, LoadingFollowsTheSettingsAndTheVersion)
{
	const std::string jump_only =
			R"("layout":{"jump":{"position_x":1,"position_y":1,"offset_x":-1,"offset_y":-0.5}})";
	struct Case
	{
		const char *style;
		bool triggers_aux1;
		std::string text;
		std::vector<std::string> shown, preserved;
	};
	const Case cases[] = {
		{"tap", false, "", {"aux1", "jump", "overflow", "sneak", "zoom"}, {"dig", "place"}},
		{"buttons_crosshair", false, "", {"aux1", "dig", "jump", "overflow", "place", "sneak", "zoom"}, {}},
		{"tap", true, "", {"jump", "overflow", "sneak", "zoom"}, {"aux1", "dig", "place"}},
		// Version 0 gets dig and place back; the controls' overflow button
		// is added to any layout that lost it.
		{"buttons_crosshair", false, "{" + jump_only + "}", {"dig", "jump", "overflow", "place"}, {}},
		{"buttons_crosshair", false, "{\"version\":256," + jump_only + "}", {"dig", "jump", "overflow", "place"}, {}},
		{"buttons_crosshair", false, "{\"version\":1," + jump_only + "}", {"jump", "overflow"}, {}},
		{"buttons_crosshair", false, "{\"version\":-1," + jump_only + "}", {"dig", "jump", "overflow", "place"}, {}},
		{"buttons_crosshair", false, "{\"version\":\"1\"," + jump_only + "}", {"dig", "jump", "overflow", "place"}, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text + " / " + c.style);
		g_settings->set("touch_interaction_style", c.style);
		g_settings->setBool("virtual_joystick_triggers_aux1", c.triggers_aux1);
		g_settings->set("touch_layout", c.text);
		std::string warnings;
		ButtonLayout layout;
		warnings = warnings_of([&] { layout = ButtonLayout::loadFromSettings(); });
		EXPECT_EQ(ids_of(layout.layout), c.shown);
		EXPECT_EQ(ids_of(layout.preserved_disallowed), c.preserved);
		EXPECT_EQ(warnings, "");
	}

	g_settings->set("touch_interaction_style", "tap");
	g_settings->setBool("virtual_joystick_triggers_aux1", false);
	g_settings->set("touch_layout", "");
	std::vector<std::string> missing;
	for (touch_gui_button_id id : ButtonLayout::loadFromSettings().getMissingButtons())
		missing.push_back(button_names[id]);
	EXPECT_EQ(missing, (std::vector<std::string>{"chat", "inventory", "drop", "exit", "fly", "fast", "noclip",
						"debug", "camera", "range", "minimap", "toggle_chat"}));
}

TEST_F(TouchLayoutTest, BadLayoutsFallBackToTheDefaultWithTheReason)
{
	auto with = [](const std::string &button, const std::string &meta) {
		return "{\"version\":1,\"layout\":{\"" + button + "\":" + meta + "}}";
	};
	const std::string ok_meta = R"({"position_x":1,"position_y":1,"offset_x":0,"offset_y":0})";
	const std::string pos = "invalid type for position_x or position_y in button metadata";
	const std::string off = "invalid type for offset_x or offset_y in button metadata";
	const std::pair<std::string, std::string> cases[] = {
		{with("jump", R"({"position_x":"1","position_y":1,"offset_x":0,"offset_y":0})"), pos},
		{with("jump", R"({"position_x":1,"position_y":true,"offset_x":0,"offset_y":0})"), pos},
		{with("jump", R"({"position_x":1,"position_y":1,"offset_x":null,"offset_y":0})"), off},
		{with("jump", R"({"position_x":1,"position_y":1,"offset_x":0})"), off},
		{with("jump", R"({"position_x":1,"position_y":1,"offset_x":0,"offset_y":[0]})"), off},
		{with("joystick_bg", ok_meta), "invalid button name"},
		{with("Jump", ok_meta), "invalid button name"},
		{with("nonsense", ok_meta), "invalid button name"},
		{with("jump", "[1,1,0,0]"), "invalid type for button metadata"},
		{"{\"version\":1,\"layout\":[]}", "invalid type for layout"},
		{"{\"version\":1}", "invalid type for layout"},
		{std::string(10000, '[') + std::string(10000, ']'), ""},
		{"[1,2]", ""},
		{"{\"layout\":", ""},
		{"not json", ""},
	};
	g_settings->set("touch_interaction_style", "tap");
	const ButtonLayout fallback = ButtonLayout::loadDefault();
	for (const auto &[text, reason] : cases) {
		SCOPED_TRACE(text.substr(0, 120));
		g_settings->set("touch_layout", text);
		ButtonLayout layout;
		const std::string warnings = warnings_of([&] { layout = ButtonLayout::loadFromSettings(); });
		EXPECT_EQ(layout.layout, fallback.layout);
		EXPECT_EQ(layout.preserved_disallowed, fallback.preserved_disallowed);
		EXPECT_NE(warnings.find("Could not parse touchscreen layout: " + reason), std::string::npos) << warnings;
		// The stored text stays as the player left it.
		EXPECT_EQ(g_settings->get("touch_layout"), text);
	}
}

TEST_F(TouchLayoutTest, HostileButValidNumbersLoadWithoutThrowing)
{
	const std::string big(1 << 20, 'x');
	const std::string texts[] = {
		R"({"version":1,"layout":{"jump":{"position_x":1e300,"position_y":-1e300,"offset_x":18446744073709551615,"offset_y":-9223372036854775808}}})",
		R"({"version":1,"layout":{"jump":{"position_x":-5,"position_y":-0.5,"offset_x":-100,"offset_y":0},"jump":{"position_x":1,"position_y":1,"offset_x":0,"offset_y":0}}})",
		"{\"version\":1,\"big\":\"" + big + "\",\"layout\":{}}",
	};
	for (const std::string &text : texts) {
		g_settings->set("touch_layout", text);
		ButtonLayout layout;
		EXPECT_NO_THROW(layout = ButtonLayout::loadFromSettings());
		EXPECT_EQ(layout.layout.count(overflow_id), 1u);
		// Whatever was stored, a rectangle is computed without overflow.
		if (layout.layout.count(jump_id))
			(void)layout.layout.at(jump_id).getPos({1920, 1080}, 130);
	}
}

TEST_F(TouchLayoutTest, WrittenLayoutsReloadExactly)
{
	g_settings->set("touch_interaction_style", "tap");
	std::ostringstream def;
	ButtonLayout::loadDefault().serializeJson(def);
	EXPECT_EQ(def.str().find("{\"layout\":{\"aux1\":{\"offset_x\":"), 0u) << def.str();
	EXPECT_NE(def.str().find("\"dig\""), std::string::npos);
	EXPECT_EQ(def.str().substr(def.str().size() - 12), "\"version\":1}");

	std::mt19937 rng(52);
	for (int round = 0; round < 1000; ++round) {
		ButtonMap data;
		for (u8 id = 0; id <= k_last_layout_button; ++id) {
			if (rng() % 2)
				continue;
			ButtonMeta meta;
			// Any bit pattern that is a finite float.
			auto any_float = [&] {
				for (;;) {
					u32 bits = rng();
					f32 v;
					std::memcpy(&v, &bits, sizeof v);
					if (std::isfinite(v))
						return v;
				}
			};
			meta.position = {any_float(), any_float()};
			meta.offset = {any_float(), any_float()};
			data[touch_gui_button_id(id)] = meta;
		}
		data[overflow_id] = ButtonLayout::default_data.at(overflow_id);
		const ButtonLayout layout = ButtonLayout::postProcessLoaded(data);
		std::ostringstream os;
		layout.serializeJson(os);
		const ButtonLayout back = ButtonLayout::loadFromJson(os.str());
		ASSERT_EQ(back.layout, layout.layout) << os.str();
		ASSERT_EQ(back.preserved_disallowed, layout.preserved_disallowed) << os.str();
	}

	// Another program reads the text: jq sees the version and sorted keys.
	vxtest::TempDir dir;
	const std::string path = dir.path() + "/layout.json";
	std::ofstream(path) << def.str();
	// Sorting the members changes nothing: they were written in order.
	const std::string cmd = "jq -e '.version == 1' " + path + " >/dev/null && jq -c -S . " + path +
			" | cmp - <(jq -c . " + path + ") >/dev/null && echo same";
	FILE *pipe = popen(("bash -c \"" + cmd + "\"").c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::string sorted;
	char buf[4096];
	while (size_t n = fread(buf, 1, sizeof buf, pipe))
		sorted.append(buf, n);
	EXPECT_EQ(pclose(pipe), 0);
	EXPECT_EQ(sorted, "same\n");
}

TEST_F(TouchLayoutTest, PlacesFollowTheScreen)
{
	const core::vector2d<u32> screen(1920, 1080);
	struct Case
	{
		s32 x;
		f32 anchor;
	};
	for (const Case &c : {Case{639, 0.0f}, Case{640, 0.5f}, Case{1280, 1.0f}}) {
		ButtonMeta meta;
		meta.setPos({c.x, 540}, screen, 130);
		EXPECT_EQ(meta.position.X, c.anchor) << c.x;
		EXPECT_EQ(meta.position.Y, 0.5f);
		EXPECT_EQ(meta.getPos(screen, 130), core::vector2d<s32>(c.x, 540));
	}

	g_settings->set("display_density_factor", "2");
	g_settings->set("hud_scaling", "1");
	EXPECT_EQ(ButtonLayout::getButtonSize({1600, 1000}), 130);
	g_settings->set("hud_scaling", "2");
	EXPECT_EQ(ButtonLayout::getButtonSize({1600, 1000}), 222);
	// A hud_scaling that is no number must not give a zero or negative size.
	g_settings->set("hud_scaling", "-3");
	EXPECT_GE(ButtonLayout::getButtonSize({1600, 1000}), 1);
}

class SquareTextures : public ISimpleTextureSource
{
public:
	video::ITexture *getTexture(const std::string &, u32 *id) override
	{
		if (id)
			*id = 0;
		return nullptr;
	}
};

TEST_F(TouchLayoutTest, GridsGrowTowardsTheScreenShape)
{
	g_settings->set("display_density_factor", "1");
	SquareTextures none;
	const core::vector2d<u32> screen(1600, 900);
	for (size_t n : {12u, 13u}) {
		std::vector<touch_gui_button_id> ids;
		for (size_t i = 0; i < n; ++i)
			ids.push_back(touch_gui_button_id(i % (k_last_layout_button + 1)));
		std::vector<core::vector2d<s32>> centres;
		layout_button_grid(screen, &none, ids, [&](touch_gui_button_id, core::vector2d<s32> c, core::rect<s32> r) {
			centres.push_back(c);
			// No image: a square of the button size.
			EXPECT_EQ(r.getWidth(), 65);
			EXPECT_EQ(r.getHeight(), 65);
		});
		ASSERT_EQ(centres.size(), n);
		const s32 step_x = n == 12 ? 1600 / 5 : 1600 / 6;
		EXPECT_EQ(centres[0], core::vector2d<s32>(step_x, 900 / 4));
		EXPECT_EQ(centres[1].X, 2 * step_x);
	}
}

TEST_F(TouchLayoutTest, EveryButtonImageShips)
{
	for (const char *name : button_image_names) {
		std::ifstream f(std::string(VX_SOURCE_DIR) + "/textures/base/pack/" + name);
		EXPECT_TRUE(f.good()) << name;
	}
	std::ifstream shown(std::string(VX_SOURCE_DIR) + "/textures/base/pack/chat_show_btn.png");
	EXPECT_TRUE(shown.good());
}
} // namespace
