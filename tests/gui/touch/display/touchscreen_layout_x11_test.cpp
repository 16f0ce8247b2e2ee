// The touch layout editor in the program's real window under Xvfb: each of
// its modes drawn with the shipped button images and compared with
// committed references, then drags, taps and resizes sent by xdotool through
// the program's event receiver and menu stack, with the stored layout read
// back by jq.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/event.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIImage.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/touch/gui_touchscreen_layout.h"
#include "tests/client/render/x11_window_maker.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/support/x11_gui_test.h"
#include "tests/support/x11_window.h"

// Last: the X headers behind it define short names of their own.
#include <SDL_syswm.h>

using vxtest::xdotool;
#undef KeyPress

namespace
{
using namespace engine;

class EditorPackTextures : public ISimpleTextureSource
{
public:
	explicit EditorPackTextures(video::IVideoDriver *d) : driver(d) {}
	video::ITexture *getTexture(const std::string &name, u32 *id) override
	{
		if (id)
			*id = 0;
		const std::string path =
				name.find('/') != std::string::npos ? name : std::string(VX_SOURCE_DIR) + "/textures/base/pack/" + name;
		return driver->getTexture(path.c_str());
	}
	video::IVideoDriver *driver;
};

core::vector2d<s32> centre(const core::rect<s32> &r)
{
	return {(r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2, (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2};
}

class TouchLayoutEditorX11 : public vxtest::X11GuiTest
{
protected:
	void SetUp() override
	{
		g_settings->set("hud_scaling", "1");
		g_settings->set("touch_interaction_style", "tap");
		g_settings->remove("touch_layout");
		m_saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		clear_colour = sky;
		ASSERT_NO_FATAL_FAILURE(openWindow(&receiver, 640, 400, true));
		tsrc = new EditorPackTextures(device->getVideoDriver());
		// The pointer rests where nothing of the editor is.
		moveTo(320, 200);
		ASSERT_TRUE(focused());
	}
	void TearDown() override
	{
		closeWindow();
		delete tsrc;
		porting::path_share = m_saved_share;
	}

	GUITouchscreenLayout *open()
	{
		auto *editor = new GUITouchscreenLayout(env, env->getRootGUIElement(), -1, &g_menumgr, tsrc);
		editor->drop();
		frame();
		return editor;
	}
	void pointerTo(core::vector2d<s32> p) { moveTo(p.X, p.Y); }
	// A press, moves in steps and (unless asked not to) the release, each
	// step drawn before the next is sent.
	void drag(GUITouchscreenLayout *editor, core::vector2d<s32> from, core::vector2d<s32> to, bool finish = true)
	{
		pointerTo(from);
		pump([] { return true; });
		xdotool({"mousedown", "1"});
		ASSERT_TRUE(pump([&] { return editor->selected() != touch_gui_button_id_END; }));
		for (int i = 1; i <= 4; ++i) {
			pointerTo(from + (to - from) * i / 4);
			pump([] { return true; });
		}
		ASSERT_TRUE(pump([&] { return editor->mode() == GUITouchscreenLayout::Dragging; }));
		if (finish) {
			xdotool({"mouseup", "1"});
			ASSERT_TRUE(pump([&] { return editor->mode() == GUITouchscreenLayout::Default; }));
		}
	}
	void tap(core::vector2d<s32> p)
	{
		pointerTo(p);
		xdotool({"click", "1"});
		pump([] { return true; });
		pump([] { return true; });
	}
	core::vector2d<u32> screen() const
	{
		const core::dimension2d<u32> s = device->getVideoDriver()->getScreenSize();
		return {s.Width, s.Height};
	}
	core::rect<s32> rectOf(GUITouchscreenLayout *editor, touch_gui_button_id id) const
	{
		return editor->layout().getRect(id, screen(), ButtonLayout::getButtonSize(screen()), tsrc);
	}
	// The stored layout's field as jq reads it from the settings text.
	std::string storedField(const std::string &path)
	{
		const std::string file = dir.file("touch_layout.json");
		dir.write("touch_layout.json", g_settings->get("touch_layout"));
		const vxtest::ProcessResult r = vxtest::run_process("jq", {"-r", path, file});
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		return r.out.substr(0, r.out.find('\n'));
	}

	const video::SColor sky{255, 90, 140, 200};
	vxtest::GlobalSettings settings;
	vxtest::TempDir dir;
	MyEventReceiver receiver;
	EditorPackTextures *tsrc = nullptr;

private:
	std::string m_saved_share;
};

TEST_F(TouchLayoutEditorX11, EachModeAsDrawn)
{
	GUITouchscreenLayout *editor = open();
	vxtest::GlFrame gl(device);
	auto shot = [&] {
		gl.begin(sky);
		env->drawAll();
		gl.shoot();
	};
	const bool compare = vxtest::GlFrame::haveCompare();
	auto send = [&](EMOUSE_INPUT_EVENT kind, core::vector2d<s32> p) {
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.EventKind = kind;
		e.MouseInput.X = p.X;
		e.MouseInput.Y = p.Y;
		editor->OnEvent(e);
	};

	shot();
	// The screen is darkened behind the buttons.
	EXPECT_LT(gl.at(320, 200).getBlue(), 120u);
	if (compare)
		EXPECT_EQ(gl.compareWithReference("tests/gui/touch/display/references/layout_editor_idle.png", "0.8%"), "");

	// Selected: grey behind the jump button, "Remove" at the bottom.
	const core::rect<s32> jump = rectOf(editor, jump_id);
	send(EMIE_LMOUSE_PRESSED_DOWN, centre(jump));
	send(EMIE_LMOUSE_LEFT_UP, centre(jump));
	shot();
	EXPECT_EQ(gl.probe(u32(jump.UpperLeftCorner.X + 1), u32(jump.UpperLeftCorner.Y + 1),
					  video::SColor(255, 128, 128, 128), 40),
			"");
	if (compare)
		EXPECT_EQ(gl.compareWithReference("tests/gui/touch/display/references/layout_editor_selected.png", "0.8%"), "");

	// Dragged onto sneak: sneak's rectangle shows red where its image lets
	// the fill through.
	const core::rect<s32> sneak = rectOf(editor, sneak_id);
	send(EMIE_LMOUSE_PRESSED_DOWN, centre(jump));
	send(EMIE_MOUSE_MOVED, centre(sneak));
	ASSERT_EQ(editor->mode(), GUITouchscreenLayout::Dragging);
	shot();
	int red = 0;
	for (s32 y = sneak.UpperLeftCorner.Y; y < sneak.LowerRightCorner.Y; y += 2) {
		for (s32 x = sneak.UpperLeftCorner.X; x < sneak.LowerRightCorner.X; x += 2) {
			const video::SColor c = gl.at(u32(x), u32(y));
			red += c.getRed() > 200 && c.getGreen() < 80 && c.getBlue() < 80;
		}
	}
	EXPECT_GT(red, 10);
	if (compare)
		EXPECT_EQ(gl.compareWithReference("tests/gui/touch/display/references/layout_editor_dragging.png", "0.8%"), "");
	send(EMIE_LMOUSE_LEFT_UP, centre(sneak));

	// The grid of buttons to add, with their titles.
	send(EMIE_LMOUSE_PRESSED_DOWN, {320, 200});
	send(EMIE_LMOUSE_LEFT_UP, {320, 200});
	SEvent add{};
	add.EventType = EET_GUI_EVENT;
	add.GUIEvent.EventType = gui::EGET_BUTTON_CLICKED;
	add.GUIEvent.Caller = editor->addCommand();
	editor->OnEvent(add);
	ASSERT_EQ(editor->mode(), GUITouchscreenLayout::Add);
	shot();
	if (compare)
		EXPECT_EQ(gl.compareWithReference("tests/gui/touch/display/references/layout_editor_add.png", "0.8%"), "");
	editor->quitMenu();
}

TEST_F(TouchLayoutEditorX11, DragsWithThePointerThenDoneStoresTheLayout)
{
	GUITouchscreenLayout *editor = open();

	// Into the top left corner (its centre there): the button stays whole
	// on the screen.
	drag(editor, centre(rectOf(editor, jump_id)), {0, 0});
	const core::rect<s32> r = rectOf(editor, jump_id);
	EXPECT_EQ(r.UpperLeftCorner, core::vector2d<s32>(0, 0));

	// Onto sneak: refused on release, no overlap left.
	const ButtonLayout before = editor->layout();
	drag(editor, centre(rectOf(editor, aux1_id)), centre(rectOf(editor, sneak_id)), false);
	EXPECT_FALSE(editor->errorRects().empty());
	xdotool({"mouseup", "1"});
	ASSERT_TRUE(pump([&] { return editor->mode() == GUITouchscreenLayout::Default; }));
	for (touch_gui_button_id id : {sneak_id, jump_id, zoom_id, overflow_id})
		EXPECT_EQ(editor->layout().layout.at(id), before.layout.at(id)) << button_names[id];
	const core::rect<s32> aux1 = rectOf(editor, aux1_id);
	const core::rect<s32> sneak = rectOf(editor, sneak_id);
	EXPECT_FALSE(aux1.UpperLeftCorner.X < sneak.LowerRightCorner.X && sneak.UpperLeftCorner.X < aux1.LowerRightCorner.X &&
			aux1.UpperLeftCorner.Y < sneak.LowerRightCorner.Y && sneak.UpperLeftCorner.Y < aux1.LowerRightCorner.Y);

	// Into the left third: anchored to the left edge.
	drag(editor, centre(rectOf(editor, zoom_id)), {80, 200});
	EXPECT_EQ(editor->layout().layout.at(zoom_id).position.X, 0.0f);

	// A tap on nothing deselects; "Done" stores and closes.
	tap({320, 200});
	ASSERT_EQ(editor->selected(), touch_gui_button_id_END);
	ASSERT_TRUE(editor->doneCommand()->isVisible());
	const core::vector2d<s32> done = centre(editor->doneCommand()->getAbsolutePosition());
	tap(done);
	ASSERT_TRUE(pump([] { return g_menumgr.menuCount() == 0; }));
	EXPECT_EQ(storedField(".version"), "1");
	EXPECT_EQ(storedField(".layout.zoom.position_x"), "0");
	EXPECT_EQ(storedField(".layout.jump.position_x"), "0");
	EXPECT_EQ(storedField(".layout.jump.position_y"), "0");
	// Read back through the layout model, the record is the one edited.
	const ButtonLayout stored = ButtonLayout::loadFromSettings();
	EXPECT_EQ(stored.layout.size(), before.layout.size());
}

TEST_F(TouchLayoutEditorX11, EscapeClosesWithoutStoringAndResizeRebuildsAtOnce)
{
	GUITouchscreenLayout *editor = open();
	drag(editor, centre(rectOf(editor, jump_id)), {300, 100});

	// The window grows: the images stand at once where the layout puts
	// them on the new size.
	xdotool({"windowsize", "--sync", window_id, "800", "500"});
	ASSERT_TRUE(pump([&] { return screen().X == 800 && screen().Y == 500; }));
	for (touch_gui_button_id id : {jump_id, sneak_id, overflow_id})
		EXPECT_EQ(editor->imageOf(id)->getAbsolutePosition(), rectOf(editor, id)) << button_names[id];

	// The resize may have moved the keyboard focus away.
	xdotool({"windowfocus", "--sync", window_id});
	xdotool({"key", "Escape"});
	ASSERT_TRUE(pump([] { return g_menumgr.menuCount() == 0; }));
	EXPECT_EQ(g_settings->get("touch_layout"), "");
}

} // namespace
