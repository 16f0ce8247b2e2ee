// The game's text overlays on the real static text elements and font
// engine of the GUI toolkit, over a recording driver; frame statistics,
// camera and session state are set by each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "base/text/enriched_string.h"
#include "base/text/string.h"
#include "engine/gui/IGUIStaticText.h"
#include "gui/fonts/font_engine.h"
#include "gui/menus/game_ui.h"
#include "gui/menus/status_text_helper.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "world/common/content_ids.h"
#include "world/nodes/nodedef.h"
#include "world/objects/player.h"

namespace game_ui_test
{

class GameUITest : public widgettest::WidgetFixture
{
protected:
	GameUI &make()
	{
		ui = std::make_unique<GameUI>([this] { return window; });
		ui->init(env);
		return *ui;
	}
	std::wstring text(gui::IGUIStaticText *e) const { return e->getText(); }
	GameUIFrame frame() const
	{
		GameUIFrame f;
		f.hud_flags = HUD_FLAG_CHAT_VISIBLE;
		return f;
	}

	v2u32 window{1024, 768};
	std::unique_ptr<GameUI> ui;
};

TEST_F(GameUITest, HiddenDebugLinesPutChatAndProfilerAtTheTop)
{
	GameUI &g = make();
	g.setChatText(EnrichedString(L"hello"), 1);
	g.update(frame());
	g.updateChatSize();
	EXPECT_EQ(g.chatText()->getRelativePosition().UpperLeftCorner.Y, 5);
	EXPECT_TRUE(g.chatText()->isVisible());
	g.toggleProfiler();
	EXPECT_EQ(g.profilerText()->getRelativePosition().UpperLeftCorner.Y, 10);
	EXPECT_TRUE(g.profilerText()->isVisible());

	// With the first line shown the chat moves below it.
	g.getFlags().frame_stats_visible = true;
	g.update(frame());
	g.updateChatSize();
	EXPECT_EQ(g.chatText()->getRelativePosition().UpperLeftCorner.Y,
			5 + g.frameStatsText()->getTextHeight());
}

// The minimap's place in the window of 1024 x 768: the chat takes the wider
// side beside it, starts below it when neither side is a third of the
// window wide, and keeps its full width when it ends above it.
TEST_F(GameUITest, ChatKeepsClearOfTheMinimap)
{
	const struct
	{
		const char *what;
		core::rect<s32> area, chat; // the chat's bottom is checked apart
	} cases[] = {
			{"none", {}, {10, 5, 1004, 0}},
			{"upper right", {734, 10, 990, 266}, {10, 5, 724, 0}},
			{"upper left", {10, 10, 300, 200}, {310, 5, 1004, 0}},
			{"below the chat's last line", {734, 600, 990, 740}, {10, 5, 1004, 0}},
			{"almost the whole width", {100, 10, 950, 200}, {10, 205, 1004, 0}},
	};
	for (const auto &c : cases) {
		GameUI &g = make();
		g.setChatText(EnrichedString(L"first line\nsecond line"), 2);
		g.update(frame());
		g.updateChatSize();
		g.keepChatClearOf(c.area);
		const core::rect<s32> chat = g.chatText()->getRelativePosition();
		EXPECT_EQ(chat.UpperLeftCorner, c.chat.UpperLeftCorner) << c.what;
		EXPECT_EQ(chat.LowerRightCorner.X, c.chat.LowerRightCorner.X) << c.what;
		EXPECT_EQ(chat.getHeight(), g.chatText()->getTextHeight()) << c.what;
		// Drawn again next frame, it stays where it is.
		g.updateChatSize();
		EXPECT_EQ(g.chatText()->getRelativePosition(), chat) << c.what;
	}
}

// Narrowed beside the minimap, long lines break at its edge and the chat
// grows downwards; it takes the full width again once its lines end above
// the minimap, not before.
TEST_F(GameUITest, ChatNarrowedBesideTheMinimapBreaksItsLinesThere)
{
	GameUI &g = make();
	const core::rect<s32> minimap(734, 40, 990, 296);
	g.keepChatClearOf(minimap);
	std::wstring lines;
	for (int i = 0; i < 6; i++)
		lines += std::wstring(i ? L"\n" : L"") + L"line " + std::to_wstring(i) +
				L" with words enough to run past the minimap's left edge at full width";
	g.setChatText(EnrichedString(lines), 6);
	g.update(frame());
	g.updateChatSize();
	const core::rect<s32> narrow = g.chatText()->getRelativePosition();
	EXPECT_EQ(narrow.LowerRightCorner.X, 724);
	EXPECT_LE(g.chatText()->getTextWidth(), narrow.getWidth());
	EXPECT_EQ(narrow.getHeight(), g.chatText()->getTextHeight());

	// One short line ends above the minimap: the full width back.
	g.setChatText(EnrichedString(L"short"), 1);
	g.updateChatSize();
	EXPECT_EQ(g.chatText()->getRelativePosition().LowerRightCorner.X, 1004);
}

TEST_F(GameUITest, DrawTimeShowsOneDecimalBelowTenMilliseconds)
{
	const struct
	{
		u64 drawtime_us;
		const wchar_t *shown;
	} cases[] = {{199000, L"drawtime: 9.9ms"}, {200000, L"drawtime: 10ms"},
			{300000, L"drawtime: 15ms"}};
	for (const auto &c : cases) {
		GameUI &g = make();
		g.getFlags().frame_stats_visible = true;
		GameUIFrame f = frame();
		f.stats.drawtime = c.drawtime_us;
		f.stats.frame_time_avg = 0.02f;
		f.unlimited_range = true;
		g.update(f);
		const std::wstring line = text(g.frameStatsText());
		EXPECT_NE(line.find(c.shown), std::wstring::npos) << wide_to_utf8(line);
		EXPECT_NE(line.find(L"FPS: 50 |"), std::wstring::npos) << wide_to_utf8(line);
		EXPECT_NE(line.find(L"view range: All"), std::wstring::npos);
		EXPECT_TRUE(g.frameStatsText()->isVisible());
		g.clearText();
	}
}

TEST_F(GameUITest, YawPitchAndDirectionNames)
{
	const struct
	{
		f32 yaw, pitch;
		const wchar_t *yaw_text, *pitch_text;
	} cases[] = {
			{44.9f, 0, L"yaw: 44.9\u00B0 North +Z", L"pitch: 0.0\u00B0"},
			{45.0f, 30, L"yaw: 45.0\u00B0 West -X", L"pitch: -30.0\u00B0"},
			{-10.0f, -180, L"yaw: 350.0\u00B0 North +Z", L"pitch: 180.0\u00B0"},
			{180.0f, 90, L"yaw: 180.0\u00B0 South -Z", L"pitch: -90.0\u00B0"},
			{300.0f, 0, L"yaw: 300.0\u00B0 East +X", L"pitch: 0.0\u00B0"},
	};
	GameUI &g = make();
	g.getFlags().position_visible = true;
	for (const auto &c : cases) {
		GameUIFrame f = frame();
		f.orientation.camera_yaw = c.yaw;
		f.orientation.camera_pitch = c.pitch;
		f.player_position = v3f(15, -20, 1235);
		f.map_seed = 18446744073709551615ull;
		g.update(f);
		const std::wstring line = text(g.positionText());
		EXPECT_NE(line.find(c.yaw_text), std::wstring::npos) << wide_to_utf8(line);
		EXPECT_NE(line.find(c.pitch_text), std::wstring::npos) << wide_to_utf8(line);
		EXPECT_EQ(line.rfind(L"pos: (1.5, -2.0, 123.5)", 0), 0u) << wide_to_utf8(line);
		EXPECT_NE(line.find(L"seed: 18446744073709551615"), std::wstring::npos);
		// The first line is hidden: the second sits at the top.
		EXPECT_EQ(g.positionText()->getRelativePosition().UpperLeftCorner.Y, 5);
	}
}

TEST_F(GameUITest, PointedNodeText)
{
	auto ndef = createNodeDefManager();
	ContentFeatures stone;
	stone.name = "t:stone";
	const content_t stone_id = ndef->set("t:stone", std::move(stone));
	const struct
	{
		MapNode node;
		const wchar_t *tail; // null: no pointed text at all
	} cases[] = {
			{MapNode(stone_id, 0, 3), L", pointed: t:stone, param2: 3"},
			{MapNode(1000, 0, 7), L", pointed: <unknown node>, param2: 7"},
			{MapNode(CONTENT_IGNORE, 0, 0), nullptr},
	};
	GameUI &g = make();
	g.getFlags().position_visible = true;
	for (const auto &c : cases) {
		GameUIFrame f = frame();
		f.pointed.type = POINTEDTHING_NODE;
		f.pointed.node_undersurface = v3s16(1, 2, 3);
		f.ndef = ndef.get();
		f.get_node = [&c](v3s16 p) {
			EXPECT_EQ(p, v3s16(1, 2, 3));
			return c.node;
		};
		g.update(f);
		const std::wstring line = text(g.positionText());
		if (c.tail) {
			const size_t at = line.find(c.tail);
			ASSERT_NE(at, std::wstring::npos) << wide_to_utf8(line);
			EXPECT_EQ(at + std::wcslen(c.tail), line.size()) << wide_to_utf8(line);
		} else {
			EXPECT_EQ(line.find(L"pointed"), std::wstring::npos) << wide_to_utf8(line);
		}
	}
}

TEST_F(GameUITest, ChatFontSizeIsClamped)
{
	const struct
	{
		const char *setting;
		u32 size; // 0: no override font
	} cases[] = {{"3", 5}, {"200", 72}, {"99999999", 72}, {"20", 20}, {"0", 0}, {"-4", 0},
			{"abc", 0}};
	for (const auto &c : cases) {
		g_settings->set("chat_font_size", c.setting);
		GameUI &g = make();
		gui::IGUIFont *expected =
				c.size ? g_fontengine->getFont(FontSpec(c.size, FM_Standard)) : nullptr;
		EXPECT_EQ(g.chatText()->getOverrideFont(), expected) << c.setting;
		g.clearText();
	}
}

TEST_F(GameUITest, InfoTextStartsBelowTheRecentChatLines)
{
	const struct
	{
		const char *recent;
		s64 lines;
	} cases[] = {{"6", 9}, {"0", 3}, {"-5", 3}, {"100000", 65538}};
	for (const auto &c : cases) {
		g_settings->set("recent_chat_messages", c.recent);
		GameUI &g = make();
		const s32 line = (s32)g.chatText()->getActiveFont()->getDimension(L"Ay").Height;
		EXPECT_EQ(g.infoText()->getRelativePosition().UpperLeftCorner.Y, line * c.lines)
				<< c.recent;
		g.clearText();
	}
}

TEST_F(GameUITest, ChatVisibilityAndToggle)
{
	GameUI &g = make();
	g.setChatText(EnrichedString(L"line"), 1);
	const struct
	{
		const char *what;
		std::function<void(GameUIFrame &)> change;
		bool visible;
	} cases[] = {
			{"all clear", [](GameUIFrame &) {}, true},
			{"console open", [](GameUIFrame &f) { f.chat_console_visible = true; }, false},
			{"chat flag cleared", [](GameUIFrame &f) { f.hud_flags = 0; }, false},
	};
	for (const auto &c : cases) {
		GameUIFrame f = frame();
		c.change(f);
		g.update(f);
		EXPECT_EQ(g.chatText()->isVisible(), c.visible) << c.what;
	}
	// A profiler page hides it too.
	g.toggleProfiler();
	g.update(frame());
	EXPECT_FALSE(g.chatText()->isVisible());
	while (g.profilerPage() != 0)
		g.toggleProfiler();
	g.update(frame());
	EXPECT_TRUE(g.chatText()->isVisible());
	// No recent lines, nothing to show.
	g.setChatText(EnrichedString(L""), 0);
	g.update(frame());
	EXPECT_FALSE(g.chatText()->isVisible());

	// The game turned chat off: the toggle only says so.
	g.toggleChat(false);
	EXPECT_TRUE(g.getFlags().chat_visible);
	EXPECT_EQ(g.statusText()->getText(), L"Chat currently disabled by game or mod");
	g.toggleChat(true);
	EXPECT_FALSE(g.getFlags().chat_visible);
	EXPECT_EQ(g.statusText()->getText(), L"Chat hidden");
	g.toggleHud();
	EXPECT_EQ(g.statusText()->getText(), L"HUD hidden");
}

TEST_F(GameUITest, ProfilerPageCountGrowsUntilThePageFits)
{
	// Not even the heading fits in 70 % of a 20 pixel window.
	window = v2u32(1024, 20);
	GameUI &g = make();
	g.toggleProfiler();
	EXPECT_EQ(g.profilerPage(), 1);
	EXPECT_EQ(g.profilerPageCount(), 5);
	EXPECT_EQ(g.statusText()->getText(), L"Profiler shown (page 1 of 5)");
	const std::wstring page = text(g.profilerText());
	EXPECT_EQ(page.rfind(L"Profiler page 1/5, elapsed: ", 0), 0u) << wide_to_utf8(page);
	for (int i = 0; i < 4; ++i)
		g.toggleProfiler();
	EXPECT_EQ(g.profilerPage(), 5);
	g.toggleProfiler();
	EXPECT_EQ(g.profilerPage(), 0);
	EXPECT_FALSE(g.profilerText()->isVisible());
	EXPECT_EQ(g.statusText()->getText(), L"Profiler hidden");

	// A tall window keeps one page.
	window = v2u32(1024, 768);
	GameUI &tall = make();
	tall.toggleProfiler();
	EXPECT_EQ(tall.profilerPageCount(), 1);
}

TEST_F(GameUITest, InfoTextHiddenWhileAMenuIsOpenOrTheHudIsOff)
{
	GameUI &g = make();
	g.m_info_text = L"stone";
	GameUIFrame f = frame();
	g.update(f);
	EXPECT_TRUE(g.infoText()->isVisible());
	EXPECT_EQ(text(g.infoText()), L"stone");
	f.menu_open = true;
	g.update(f);
	EXPECT_FALSE(g.infoText()->isVisible());
	f.menu_open = false;
	g.toggleHud();
	g.update(f);
	EXPECT_FALSE(g.infoText()->isVisible());
}

TEST_F(GameUITest, ClearTextRemovesEveryElement)
{
	GameUI &g = make();
	const size_t before = env->getRootGUIElement()->getChildren().size();
	EXPECT_GE(before, 6u);
	g.clearText();
	EXPECT_EQ(g.chatText(), nullptr);
	EXPECT_EQ(g.statusText(), nullptr);
	EXPECT_EQ(env->getRootGUIElement()->getChildren().size(), before - 6);
	// Toggles after the end change flags only.
	g.toggleHud();
}

// The game's windows live under a root element the launcher makes before
// the game starts; a form is made under it later. Every overlay shown (both
// debug lines, the chat, the profiler, a status message) lets a click
// through to the form below it and to the window root beside the form, and
// is drawn before the windows.
TEST_F(GameUITest, OverlaysLetClicksThroughAndLieBehindTheWindows)
{
	// The window the overlays are placed in is the GUI's screen.
	const core::rect<s32> screen = env->getRootGUIElement()->getAbsolutePosition();
	window = v2u32(screen.getWidth(), screen.getHeight());
	ASSERT_GT(window.X, 620u);
	gui::IGUIElement *root = env->getRootGUIElement();
	gui::IGUIElement *windows = env->addStaticText(L"", core::rect<s32>(0, 0, 10000, 10000), false, true, nullptr);
	GameUI &g = make();
	gui::IGUIElement *form = env->addStaticText(L"form", core::rect<s32>(0, 0, 600, 400), true, true, windows);
	root->updateAbsolutePosition();
	const auto &children = root->getChildren();
	const auto windows_at = std::find(children.begin(), children.end(), windows);
	const auto check = [&](gui::IGUIElement *overlay) {
		ASSERT_TRUE(overlay->isVisible());
		const core::rect<s32> box = overlay->getAbsolutePosition();
		ASSERT_GT(box.getWidth(), 4);
		ASSERT_GT(box.getHeight(), 4);
		// A point near each corner of the overlay: on the form where the
		// form is, else on the window root.
		for (const v2s32 p : {box.UpperLeftCorner + v2s32(2, 2), box.LowerRightCorner - v2s32(2, 2)}) {
			const bool on_form = p.X < 600 && p.Y < 400;
			EXPECT_EQ(root->getElementFromPoint(p), on_form ? form : windows) << overlay->getText();
		}
		EXPECT_LT(std::distance(children.begin(), std::find(children.begin(), children.end(), overlay)),
				std::distance(children.begin(), windows_at))
				<< overlay->getText();
	};

	g.getFlags().frame_stats_visible = true;
	g.getFlags().position_visible = true;
	g.setChatText(EnrichedString(L"one\ntwo\nthree"), 3);
	g.update(frame());
	g.updateChatSize();
	root->updateAbsolutePosition();
	for (gui::IGUIElement *overlay : std::initializer_list<gui::IGUIElement *>{
			     g.frameStatsText(), g.positionText(), g.chatText()})
		check(overlay);

	// The profiler's page takes the chat's place.
	g.toggleProfiler();
	g.update(frame());
	root->updateAbsolutePosition();
	for (gui::IGUIElement *overlay :
			std::initializer_list<gui::IGUIElement *>{g.profilerText(), g.statusText()->getElement()})
		check(overlay);
}

} // namespace game_ui_test
