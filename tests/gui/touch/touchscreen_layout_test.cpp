// The touch layout editor over the recording driver and the real menu
// stack: which commands show where, drags (clamped, refused on another
// button, anchored), add mode, remove, reset, what "Done" and Escape leave
// in "touch_layout", images rebuilt or gliding, and event orders no player
// should be able to break the layout with.
#include "gui/touch/gui_touchscreen_layout.h"

#include <sstream>

#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUIStaticText.h"
#include "gui/touch/touch_controls.h"
#include "tests/gui/widgets/dialog_fixture.h"

namespace
{
using namespace engine;

std::string serialized(const ButtonLayout &layout)
{
	std::ostringstream os;
	layout.serializeJson(os);
	return os.str();
}

core::vector2d<s32> centre(const core::rect<s32> &r)
{
	return {(r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2, (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2};
}

// No two buttons of the layout share any area.
::testing::AssertionResult freeOfOverlaps(const ButtonLayout &layout, core::vector2d<u32> screen,
		ISimpleTextureSource *tsrc)
{
	const s32 b = ButtonLayout::getButtonSize(screen);
	for (const auto &[a, ma] : layout.layout) {
		for (const auto &[c, mc] : layout.layout) {
			if (a >= c)
				continue;
			const core::rect<s32> ra = layout.getRect(a, screen, b, tsrc);
			const core::rect<s32> rc = layout.getRect(c, screen, b, tsrc);
			if (ra.UpperLeftCorner.X < rc.LowerRightCorner.X && rc.UpperLeftCorner.X < ra.LowerRightCorner.X &&
					ra.UpperLeftCorner.Y < rc.LowerRightCorner.Y && rc.UpperLeftCorner.Y < ra.LowerRightCorner.Y)
				return ::testing::AssertionFailure() << button_names[a] << " overlaps " << button_names[c];
		}
	}
	return ::testing::AssertionSuccess();
}

enum class Input
{
	Mouse,
	Touch,
};

class TouchLayoutEditorTest : public dialogtest::DialogFixture
{
protected:
	void SetUp() override
	{
		DialogFixture::SetUp();
		g_settings->set("display_density_factor", "1");
		g_settings->set("hud_scaling", "1");
		g_settings->set("touch_interaction_style", "tap");
		g_settings->remove("touch_layout");
		driver->setScreenSize(800, 600);
	}

	GUITouchscreenLayout *open()
	{
		auto *editor = new GUITouchscreenLayout(env, env->getRootGUIElement(), -1, &mgr, tsrc);
		editor->drop();
		env->setFocus(editor);
		env->drawAll();
		return editor;
	}
	bool isOpen() const { return mgr.menuCount() > 0; }
	core::vector2d<u32> screen() const
	{
		const core::dimension2d<u32> s = driver->getScreenSize();
		return {s.Width, s.Height};
	}
	core::vector2d<s32> centreOf(GUITouchscreenLayout *editor, touch_gui_button_id id)
	{
		return centre(editor->layout().getRect(id, screen(), ButtonLayout::getButtonSize(screen()), tsrc));
	}

	// One pointer step as the device reports it: a mouse event, or a
	// one-finger touch that the menu base turns into one.
	void pointer(GUITouchscreenLayout *editor, EMOUSE_INPUT_EVENT kind, core::vector2d<s32> p)
	{
		SEvent e{};
		if (input == Input::Mouse) {
			e.EventType = EET_MOUSE_INPUT_EVENT;
			e.MouseInput.X = p.X;
			e.MouseInput.Y = p.Y;
			e.MouseInput.EventKind = kind;
			e.MouseInput.ButtonStates = kind == EMIE_LMOUSE_LEFT_UP ? 0u : (mouse_down ? 1u : 0u);
			if (kind == EMIE_LMOUSE_PRESSED_DOWN)
				e.MouseInput.ButtonStates = 1u;
		} else {
			e.EventType = EET_TOUCH_INPUT_EVENT;
			e.TouchInput.X = p.X;
			e.TouchInput.Y = p.Y;
			e.TouchInput.ID = 0;
			e.TouchInput.touchedCount = 1;
			e.TouchInput.EventKind = kind == EMIE_LMOUSE_PRESSED_DOWN ? ETIE_PRESSED_DOWN
					: kind == EMIE_LMOUSE_LEFT_UP                    ? ETIE_LEFT_UP
																	 : ETIE_MOVED;
		}
		mouse_down = kind == EMIE_LMOUSE_PRESSED_DOWN || (mouse_down && kind != EMIE_LMOUSE_LEFT_UP);
		if (!editor->preprocessEvent(e))
			env->postEventFromUser(e);
		env->drawAll();
	}
	void press(GUITouchscreenLayout *editor, core::vector2d<s32> p) { pointer(editor, EMIE_LMOUSE_PRESSED_DOWN, p); }
	void release(GUITouchscreenLayout *editor, core::vector2d<s32> p) { pointer(editor, EMIE_LMOUSE_LEFT_UP, p); }
	void move(GUITouchscreenLayout *editor, core::vector2d<s32> p) { pointer(editor, EMIE_MOUSE_MOVED, p); }
	// A drag in a few steps, ending with the release unless asked not to.
	void drag(GUITouchscreenLayout *editor, core::vector2d<s32> from, core::vector2d<s32> to, bool finish = true)
	{
		press(editor, from);
		for (int i = 1; i <= 4; ++i)
			move(editor, from + (to - from) * i / 4);
		if (finish)
			release(editor, to);
	}
	// A tap on empty screen: the selection that a drag leaves is dropped,
	// and with it the commands come back.
	void deselect(GUITouchscreenLayout *editor)
	{
		press(editor, {400, 300});
		release(editor, {400, 300});
		ASSERT_EQ(editor->selected(), touch_gui_button_id_END);
	}
	void command(gui::IGUIButton *button)
	{
		ASSERT_TRUE(button->isVisible());
		click(button);
		env->drawAll();
	}

	Input input = Input::Mouse;
	bool mouse_down = false;
};

TEST_F(TouchLayoutEditorTest, CommandsAndHelpFollowTheSelection)
{
	// Every allowed button stored: nothing is left to add.
	ButtonLayout full = ButtonLayout::loadDefault();
	for (touch_gui_button_id id : full.getMissingButtons()) {
		full.layout[id] = ButtonMeta{};
	}
	const struct
	{
		const char *name;
		bool full_layout;
		touch_gui_button_id select;
		bool add, reset_done, remove, help_at_top;
		const wchar_t *help;
	} cases[] = {
		{"nothing selected", false, touch_gui_button_id_END, true, true, false, false,
				L"Tap a button to select it. Drag a button to move it."},
		{"nothing missing", true, touch_gui_button_id_END, false, true, false, false,
				L"Tap a button to select it. Drag a button to move it."},
		{"overflow selected", false, overflow_id, false, false, false, true, L"Tap outside to deselect."},
		{"jump selected", false, jump_id, false, false, true, true, L"Tap outside to deselect."},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		if (c.full_layout)
			g_settings->set("touch_layout", serialized(full));
		else
			g_settings->remove("touch_layout");
		GUITouchscreenLayout *editor = open();
		if (c.select != touch_gui_button_id_END) {
			const core::vector2d<s32> p = centreOf(editor, c.select);
			press(editor, p);
			release(editor, p);
			ASSERT_EQ(editor->selected(), c.select);
		}
		EXPECT_EQ(editor->addCommand()->isVisible(), c.add);
		EXPECT_EQ(editor->resetCommand()->isVisible(), c.reset_done);
		EXPECT_EQ(editor->doneCommand()->isVisible(), c.reset_done);
		EXPECT_EQ(editor->removeCommand()->isVisible(), c.remove);
		EXPECT_EQ(std::wstring(editor->helpText()->getText()), c.help);

		const core::rect<s32> help = editor->helpText()->getAbsolutePosition();
		if (c.help_at_top)
			EXPECT_EQ(help.UpperLeftCorner.Y, 0);
		else
			EXPECT_EQ(help.LowerRightCorner.Y, 600);
		// The top row sits 4 pixels (density 1) below the edge, centred,
		// its buttons equally wide.
		if (c.reset_done) {
			const core::rect<s32> first = (c.add ? editor->addCommand() : editor->resetCommand())->getAbsolutePosition();
			const core::rect<s32> last = editor->doneCommand()->getAbsolutePosition();
			EXPECT_EQ(first.UpperLeftCorner.Y, 4);
			EXPECT_LE(std::abs((first.UpperLeftCorner.X + last.LowerRightCorner.X) - 800), 1);
			EXPECT_EQ(first.getWidth(), last.getWidth());
		}
		if (c.remove) {
			const core::rect<s32> r = editor->removeCommand()->getAbsolutePosition();
			EXPECT_EQ(r.LowerRightCorner.Y, 600 - 4);
			EXPECT_LE(std::abs((r.UpperLeftCorner.X + r.LowerRightCorner.X) - 800), 1);
		}
		editor->quitMenu();
	}
}

TEST_F(TouchLayoutEditorTest, DraggedButtonStaysOnScreenPastEveryEdge)
{
	const struct
	{
		const char *edge;
		core::vector2d<s32> to;
	} cases[] = {
		{"left", {-5000, 300}},
		{"right", {9000, 300}},
		{"top", {400, -5000}},
		{"bottom", {400, 9000}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.edge);
		g_settings->remove("touch_layout");
		GUITouchscreenLayout *editor = open();
		// Jump alone stays in the layout so nothing is in the way.
		for (touch_gui_button_id id : {dig_id, place_id, sneak_id, zoom_id, aux1_id})
			ASSERT_EQ(editor->layout().layout.count(id), id == dig_id || id == place_id ? 0u : 1u);
		drag(editor, centreOf(editor, jump_id), c.to);
		const s32 b = ButtonLayout::getButtonSize(screen());
		const core::rect<s32> r = editor->layout().getRect(jump_id, screen(), b, tsrc);
		EXPECT_GE(r.UpperLeftCorner.X, 0);
		EXPECT_GE(r.UpperLeftCorner.Y, 0);
		EXPECT_LE(r.LowerRightCorner.X, 800);
		EXPECT_LE(r.LowerRightCorner.Y, 600);
		EXPECT_TRUE(freeOfOverlaps(editor->layout(), screen(), tsrc));
		editor->quitMenu();
	}
}

TEST_F(TouchLayoutEditorTest, DropOntoAnotherButtonIsShownRedAndUndone)
{
	GUITouchscreenLayout *editor = open();
	const ButtonLayout before = editor->layout();
	const s32 b = ButtonLayout::getButtonSize(screen());
	const core::rect<s32> sneak = before.getRect(sneak_id, screen(), b, tsrc);
	drag(editor, centreOf(editor, jump_id), centre(sneak), false);
	ASSERT_EQ(editor->mode(), GUITouchscreenLayout::Dragging);
	ASSERT_EQ(editor->errorRects().size(), 1u);
	EXPECT_EQ(editor->errorRects()[0], sneak);
	// The frame fills sneak's rectangle in red.
	driver->clearRecords();
	env->drawAll();
	bool red = false;
	for (const auto &[rect, colour] : driver->rects)
		red = red || (rect == sneak && colour == video::SColor(0xFFFF0000));
	EXPECT_TRUE(red);

	release(editor, centre(sneak));
	EXPECT_EQ(editor->mode(), GUITouchscreenLayout::Default);
	// Back at the drag's last place without an overlap: a quarter of the
	// way (the second step already touched sneak), nothing else moved.
	EXPECT_TRUE(freeOfOverlaps(editor->layout(), screen(), tsrc));
	const core::rect<s32> jump = editor->layout().getRect(jump_id, screen(), b, tsrc);
	const core::rect<s32> jump_before = before.getRect(jump_id, screen(), b, tsrc);
	EXPECT_EQ(jump.UpperLeftCorner.Y, jump_before.UpperLeftCorner.Y);
	EXPECT_NEAR(jump.UpperLeftCorner.X, jump_before.UpperLeftCorner.X + (centre(sneak).X - centre(jump_before).X) / 4, 1);
	for (touch_gui_button_id id : {sneak_id, aux1_id, zoom_id, overflow_id})
		EXPECT_EQ(editor->layout().layout.at(id), before.layout.at(id)) << button_names[id];
	// The image glides to where the button is now.
	for (int frame = 0; frame < 30; ++frame)
		env->drawAll();
	EXPECT_EQ(editor->imageOf(jump_id)->getAbsolutePosition(), jump);
	editor->quitMenu();
}

TEST_F(TouchLayoutEditorTest, LeftThirdAnchorsToTheLeftEdgeAcrossSizes)
{
	GUITouchscreenLayout *editor = open();
	drag(editor, centreOf(editor, jump_id), {100, 300});
	const ButtonMeta meta = editor->layout().layout.at(jump_id);
	EXPECT_EQ(meta.position.X, 0.0f);
	const s32 b = ButtonLayout::getButtonSize(screen());
	const s32 left_800 = editor->layout().getRect(jump_id, screen(), b, tsrc).UpperLeftCorner.X;

	resize(1600, 600); // same height: the same button size
	ASSERT_EQ(ButtonLayout::getButtonSize(screen()), b);
	EXPECT_EQ(editor->layout().getRect(jump_id, screen(), b, tsrc).UpperLeftCorner.X, left_800);
	// Images are rebuilt for the new size at once, not gliding.
	EXPECT_EQ(editor->imageOf(jump_id)->getAbsolutePosition().UpperLeftCorner.X, left_800);
	const s32 aux1 = editor->layout().getRect(aux1_id, screen(), b, tsrc).UpperLeftCorner.X;
	EXPECT_EQ(editor->imageOf(aux1_id)->getAbsolutePosition().UpperLeftCorner.X, aux1);
	EXPECT_GT(aux1, 1400);
	editor->quitMenu();
}

TEST_F(TouchLayoutEditorTest, AddModeOffersMissingButtonsAndAddsByDragging)
{
	// A stored layout that lost the overflow button gets it back at its
	// default place (the controls cannot open their menu without it), so
	// the grid never needs to offer it.
	ButtonLayout stored = ButtonLayout::loadDefault();
	stored.layout.erase(overflow_id);
	g_settings->set("touch_layout", serialized(stored));
	GUITouchscreenLayout *editor = open();
	EXPECT_EQ(editor->layout().layout.at(overflow_id), ButtonLayout::loadDefault().layout.at(overflow_id));

	command(editor->addCommand());
	ASSERT_EQ(editor->mode(), GUITouchscreenLayout::Add);
	EXPECT_EQ(std::wstring(editor->helpText()->getText()), L"Start dragging a button to add. Tap outside to cancel.");
	for (touch_gui_button_id id : editor->layout().getMissingButtons())
		EXPECT_NE(editor->imageOf(id), nullptr) << button_names[id];
	EXPECT_NE(editor->imageOf(chat_id), nullptr);
	EXPECT_EQ(editor->imageOf(overflow_id), nullptr);

	// A press on nothing leaves add mode.
	press(editor, {2, 598});
	release(editor, {2, 598});
	EXPECT_EQ(editor->mode(), GUITouchscreenLayout::Default);
	EXPECT_EQ(editor->imageOf(chat_id), nullptr);

	// A press on a grid button adds it where it stands and drags it.
	command(editor->addCommand());
	ASSERT_NE(editor->imageOf(chat_id), nullptr);
	const core::vector2d<s32> grid = centre(editor->imageOf(chat_id)->getAbsolutePosition());
	press(editor, grid);
	EXPECT_EQ(editor->mode(), GUITouchscreenLayout::Dragging);
	ASSERT_EQ(editor->layout().layout.count(chat_id), 1u);
	EXPECT_EQ(editor->selected(), chat_id);
	move(editor, {200, 500});
	release(editor, {200, 500});
	EXPECT_EQ(editor->mode(), GUITouchscreenLayout::Default);
	EXPECT_EQ(editor->layout().layout.count(chat_id), 1u);
	EXPECT_TRUE(freeOfOverlaps(editor->layout(), screen(), tsrc));
	// Added buttons leave the grid.
	deselect(editor);
	command(editor->addCommand());
	EXPECT_EQ(editor->imageOf(chat_id), nullptr);
	editor->quitMenu();
}

TEST_F(TouchLayoutEditorTest, RemovedButtonReturnsToTheGridWithItsLook)
{
	GUITouchscreenLayout *editor = open();
	video::ITexture *look = editor->imageOf(zoom_id)->getImage();
	press(editor, centreOf(editor, zoom_id));
	release(editor, centreOf(editor, zoom_id));
	command(editor->removeCommand());
	EXPECT_EQ(editor->layout().layout.count(zoom_id), 0u);
	EXPECT_EQ(editor->selected(), touch_gui_button_id_END);

	command(editor->addCommand());
	gui::IGUIImage *in_grid = editor->imageOf(zoom_id);
	ASSERT_NE(in_grid, nullptr);
	EXPECT_EQ(in_grid->getImage(), look);
	drag(editor, centre(in_grid->getAbsolutePosition()), {400, 300});
	ASSERT_EQ(editor->layout().layout.count(zoom_id), 1u);
	EXPECT_EQ(editor->imageOf(zoom_id)->getImage(), look);

	// The overflow button can never be removed.
	press(editor, centreOf(editor, overflow_id));
	release(editor, centreOf(editor, overflow_id));
	EXPECT_FALSE(editor->removeCommand()->isVisible());
	editor->quitMenu();
}

TEST_F(TouchLayoutEditorTest, ResetAndDoneStoreTheDefaultByteForByte)
{
	GUITouchscreenLayout *editor = open();
	drag(editor, centreOf(editor, jump_id), {100, 100});
	deselect(editor);
	command(editor->resetCommand());
	command(editor->doneCommand());
	EXPECT_FALSE(isOpen());
	// Dig and place are stored although the tap style hides them.
	const std::string expected = serialized(ButtonLayout::loadDefault());
	EXPECT_EQ(g_settings->get("touch_layout"), expected);
	EXPECT_NE(expected.find("\"dig\""), std::string::npos);
	EXPECT_NE(expected.find("\"place\""), std::string::npos);
}

TEST_F(TouchLayoutEditorTest, EscapeLeavesTheStoredLayoutAlone)
{
	ButtonLayout stored = ButtonLayout::loadDefault();
	stored.layout.erase(zoom_id);
	const std::string text = serialized(stored);
	g_settings->set("touch_layout", text);
	GUITouchscreenLayout *editor = open();
	drag(editor, centreOf(editor, jump_id), {100, 100});
	deselect(editor);
	command(editor->resetCommand());
	// Mid-drag too: the drag is dropped with the editor.
	drag(editor, centreOf(editor, jump_id), {300, 300}, false);
	env->postEventFromUser(key(KEY_ESCAPE, true));
	EXPECT_FALSE(isOpen());
	EXPECT_EQ(g_settings->get("touch_layout"), text);
}

TEST_F(TouchLayoutEditorTest, ChangedLayoutGlidesHalfTheWayEachFrame)
{
	GUITouchscreenLayout *editor = open();
	drag(editor, centreOf(editor, jump_id), {100, 100});
	const s32 b = ButtonLayout::getButtonSize(screen());
	const core::rect<s32> moved_to = editor->layout().getRect(jump_id, screen(), b, tsrc);
	ASSERT_EQ(editor->imageOf(jump_id)->getAbsolutePosition(), moved_to);

	deselect(editor);
	command(editor->resetCommand());
	const core::vector2d<s32> target =
			ButtonLayout::loadDefault().getRect(jump_id, screen(), b, tsrc).UpperLeftCorner;
	std::vector<core::vector2d<s32>> path{editor->imageOf(jump_id)->getAbsolutePosition().UpperLeftCorner};
	for (int frame = 0; frame < 20; ++frame) {
		env->drawAll();
		path.push_back(editor->imageOf(jump_id)->getAbsolutePosition().UpperLeftCorner);
	}
	EXPECT_EQ(path.back(), target);
	EXPECT_GT(path.size(), 3u);
	EXPECT_NE(path[1], target); // not a jump
	for (size_t i = 1; i < path.size(); ++i) {
		// Never further from the target than the frame before.
		EXPECT_LE(std::abs(path[i].X - target.X), std::abs(path[i - 1].X - target.X));
		EXPECT_LE(std::abs(path[i].Y - target.Y), std::abs(path[i - 1].Y - target.Y));
	}
	editor->quitMenu();
}

TEST_F(TouchLayoutEditorTest, EventOrdersNeverLeaveAnOverlapOrAHalfWrite)
{
	GUITouchscreenLayout *editor = open();
	const std::string untouched = serialized(editor->layout());
	const s32 b = ButtonLayout::getButtonSize(screen());

	// A release without a press, and a drag that starts on nothing.
	release(editor, {400, 300});
	drag(editor, {400, 300}, {10, 10});
	EXPECT_EQ(serialized(editor->layout()), untouched);
	EXPECT_EQ(editor->selected(), touch_gui_button_id_END);

	// A drag onto another button whose release never comes; the next press
	// ends it as a release would: the commands it shows again must not
	// store the overlap (the press's own release may be lost as well).
	const core::rect<s32> sneak = editor->layout().getRect(sneak_id, screen(), b, tsrc);
	drag(editor, centreOf(editor, jump_id), centre(sneak), false);
	ASSERT_FALSE(editor->errorRects().empty());
	press(editor, {400, 300});
	EXPECT_TRUE(editor->doneCommand()->isVisible());
	EXPECT_TRUE(freeOfOverlaps(editor->layout(), screen(), tsrc));
	release(editor, {400, 300});

	// A resize in the middle of a drag.
	drag(editor, centreOf(editor, jump_id), {300, 300}, false);
	resize(640, 480);
	move(editor, {200, 200});
	release(editor, {200, 200});
	EXPECT_TRUE(freeOfOverlaps(editor->layout(), screen(), tsrc));

	// A second finger's release goes to the focused element only.
	SEvent two{};
	two.EventType = EET_TOUCH_INPUT_EVENT;
	two.TouchInput.EventKind = ETIE_LEFT_UP;
	two.TouchInput.touchedCount = 2;
	editor->preprocessEvent(two);

	deselect(editor);
	command(editor->doneCommand());
	ASSERT_FALSE(isOpen());
	const ButtonLayout saved = ButtonLayout::loadFromJson(g_settings->get("touch_layout"));
	EXPECT_TRUE(freeOfOverlaps(saved, {640, 480}, tsrc));
}

// What the touch controls send to the game: key and amount.
class GameKeyRecorder : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &e) override
	{
		if (e.EventType != EET_USER_EVENT || e.UserEvent.Code != k_game_key_user_event)
			return false; // the GUI's own events go on to the GUI
		keys.emplace_back(u32(e.UserEvent.UserData1), s16(e.UserEvent.UserData2));
		return true;
	}
	std::vector<std::pair<u32, s16>> keys;
};

TEST_F(TouchLayoutEditorTest, DoneReleasesHeldKeysAndTheControlsTakeTheNewLayout)
{
	GameKeyRecorder game;
	device->shareGuiEnvironment(env);
	IEventReceiver *before = device->getEventReceiver();
	device->setEventReceiver(&game);
	env->drawAll(); // the root takes the screen's size
	{
		TouchControls controls(device, tsrc, [] { return u64(0); });
		const core::vector2d<s32> jump = controls.layout().layout.at(jump_id).getPos(screen(), controls.buttonSize());
		SEvent finger(EET_TOUCH_INPUT_EVENT);
		finger.TouchInput.EventKind = ETIE_PRESSED_DOWN;
		finger.TouchInput.ID = 7;
		finger.TouchInput.X = jump.X;
		finger.TouchInput.Y = jump.Y;
		controls.translateEvent(finger);
		ASSERT_EQ(game.keys, (std::vector<std::pair<u32, s16>>{{u32(KeyType::JUMP), s16(32767)}}));
		game.keys.clear();

		GUITouchscreenLayout *editor = open();
		drag(editor, centreOf(editor, jump_id), {100, 100});
		deselect(editor);
		command(editor->doneCommand());
		ASSERT_FALSE(isOpen());
		// The held jump goes up before its button moves away, and the
		// controls stand on the stored layout at once.
		EXPECT_EQ(game.keys, (std::vector<std::pair<u32, s16>>{{u32(KeyType::JUMP), s16(0)}}));
		EXPECT_EQ(controls.layout().layout.at(jump_id), ButtonLayout::loadFromSettings().layout.at(jump_id));
		EXPECT_EQ(controls.layout().layout.at(jump_id).position.X, 0.0f);
	}
	device->setEventReceiver(before);
}

TEST_F(TouchLayoutEditorTest, InvalidStoredLayoutStartsFromTheDefault)
{
	for (const char *text : {"{", "[]", "{\"version\":1,\"layout\":{\"jump\":{\"position_x\":\"a\"}}}", ""}) {
		SCOPED_TRACE(text);
		g_settings->set("touch_layout", text);
		GUITouchscreenLayout *editor = open();
		EXPECT_EQ(serialized(editor->layout()), serialized(ButtonLayout::loadDefault()));
		editor->quitMenu();
	}
}

TEST_F(TouchLayoutEditorTest, TinyAndHugeScreens)
{
	for (const core::vector2d<u32> size : {core::vector2d<u32>{1, 1}, core::vector2d<u32>{16384, 16384}}) {
		SCOPED_TRACE(size.X);
		driver->setScreenSize(size.X, size.Y);
		GUITouchscreenLayout *editor = open();
		const core::vector2d<s32> from = centreOf(editor, jump_id);
		drag(editor, from, {s32(size.X) + 100, s32(size.Y) + 100});
		const s32 b = ButtonLayout::getButtonSize(size);
		ASSERT_GE(b, 1);
		const core::rect<s32> r = editor->layout().getRect(jump_id, size, b, tsrc);
		if (u32(r.getWidth()) <= size.X) {
			EXPECT_LE(r.LowerRightCorner.X, s32(size.X));
			EXPECT_LE(r.LowerRightCorner.Y, s32(size.Y));
		}
		// The selection a drag leaves hides the commands; add mode is
		// reached after a tap elsewhere.
		press(editor, {0, 0});
		release(editor, {0, 0});
		if (editor->addCommand()->isVisible()) {
			command(editor->addCommand());
			press(editor, {0, 0});
			release(editor, {0, 0});
		}
		// One pixel holds no layout without overlaps; a huge screen does.
		if (size.X > 1)
			EXPECT_TRUE(freeOfOverlaps(editor->layout(), size, tsrc));
		editor->quitMenu();
	}
}

// The same drags as mouse events and as touches through the menu base
// store the very same layout text.
TEST_F(TouchLayoutEditorTest, MouseAndTouchScriptsStoreTheSameLayout)
{
	std::string stored[2];
	for (Input kind : {Input::Mouse, Input::Touch}) {
		SCOPED_TRACE(kind == Input::Mouse ? "mouse" : "touch");
		input = kind;
		g_settings->remove("touch_layout");
		GUITouchscreenLayout *editor = open();
		drag(editor, centreOf(editor, jump_id), {120, 200});
		drag(editor, centreOf(editor, aux1_id), {400, 150});
		press(editor, centreOf(editor, sneak_id));
		release(editor, centreOf(editor, sneak_id));
		command(editor->removeCommand());
		deselect(editor);
		command(editor->doneCommand());
		ASSERT_FALSE(isOpen());
		stored[int(kind)] = g_settings->get("touch_layout");
		const ButtonLayout saved = ButtonLayout::loadFromJson(stored[int(kind)]);
		EXPECT_EQ(saved.layout.count(sneak_id), 0u);
		EXPECT_EQ(saved.layout.at(jump_id).position.X, 0.0f);
		EXPECT_EQ(saved.layout.at(aux1_id).position.X, 0.5f);
	}
	EXPECT_EQ(stored[0], stored[1]);
}

} // namespace
