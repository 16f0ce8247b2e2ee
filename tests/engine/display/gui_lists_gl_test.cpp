// The list widgets and the edit box drawn by the OpenGL 3 driver, probed
// pixel by pixel in the screenshot, and the file open dialog driven by
// real X input with xdotool: a double click enters a folder, a click picks
// a file, OK reports it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/CGUIComboBox.h"
#include "engine/gui/CGUIEditBox.h"
#include "engine/gui/CGUIFileOpenDialog.h"
#include "engine/gui/CGUIListBox.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUITabControl.h"
#include "engine/io/IFileSystem.h"
#include "engine/key_codes.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

using vxtest::xdotool;

namespace engine
{
namespace
{

using video::SColor;

// Lets input through to the GUI; keeps the log quiet.
class ListsInputPass : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override { return event.EventType == EET_LOG_TEXT_EVENT; }
};

// Writes down the dialog's file choice.
class ListsDialogParent : public gui::IGUIElement
{
public:
	explicit ListsDialogParent(gui::IGUIEnvironment *env) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), 94,
				env->getRootGUIElement()->getAbsolutePosition())
	{
		drop();
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == gui::EGET_FILE_SELECTED) {
			Chosen = static_cast<gui::IGUIFileOpenDialog *>(event.GUIEvent.Caller)->getFileNameP().c_str();
			return true;
		}
		return gui::IGUIElement::OnEvent(event);
	}
	std::string Chosen;
};

bool listsColorsNear(SColor a, SColor b)
{
	constexpr int k_tolerance = 2;
	return std::abs(int(a.getRed()) - int(b.getRed())) <= k_tolerance &&
			std::abs(int(a.getGreen()) - int(b.getGreen())) <= k_tolerance &&
			std::abs(int(a.getBlue()) - int(b.getBlue())) <= k_tolerance;
}

std::string listsColorText(SColor c)
{
	return "(" + std::to_string(c.getRed()) + "," + std::to_string(c.getGreen()) + "," + std::to_string(c.getBlue()) +
			")";
}

class ListsOnSdlDevice : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		std::setlocale(LC_CTYPE, "C.UTF-8");
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL3;
		p.ShaderPath = engineShaderFolder();
		p.WindowSize.set(640, 480);
		p.EventReceiver = &Receiver;
		Device = new CEngineDeviceSDL(p);
		ASSERT_NE(Device->getWindow(), nullptr);
		Env = Device->getGUIEnvironment();
		ASSERT_NE(Env, nullptr);
		Start = Env->getFileSystem()->getWorkingDirectory();
	}
	void TearDown() override
	{
		if (Device) {
			Env->clear();
			Env->getFileSystem()->changeWorkingDirectoryTo(Start);
			Device->drop();
		}
	}
	// One frame, read back.
	video::IImage *frame()
	{
		video::IVideoDriver *driver = Device->getVideoDriver();
		driver->beginScene(video::ECBF_ALL, SColor(255, 0, 0, 0), 1.f, 0, video::SExposedVideoData());
		Env->drawAll();
		video::IImage *shot = driver->createScreenShot();
		driver->endScene();
		return shot;
	}

	ListsInputPass Receiver;
	CEngineDeviceSDL *Device = nullptr;
	gui::IGUIEnvironment *Env = nullptr;
	io::path Start;
};

TEST_F(ListsOnSdlDevice, WidgetsDrawTheirHighlightsAndPanes)
{
	gui::IGUISkin *skin = Env->getSkin();
	// Opaque colours of our own, so that probes need no blending.
	const SColor highlight(255, 32, 96, 192), pane(255, 200, 180, 40), face(255, 70, 140, 70);
	skin->setColor(gui::EGDC_HIGH_LIGHT, highlight);
	skin->setColor(gui::EGDC_3D_HIGH_LIGHT, pane);
	skin->setColor(gui::EGDC_3D_FACE, face);
	const s32 row = static_cast<s32>(Env->getBuiltInFont()->getDimension(L"A").Height) + 4;

	gui::IGUIListBox *list = Env->addListBox(core::rect<s32>(10, 10, 150, 110), nullptr, -1, true);
	for (const wchar_t *item : {L"a", L"b", L"c"})
		list->addItem(item);
	list->setSelected(1);

	auto *combo = static_cast<gui::CGUIComboBox *>(Env->addComboBox(core::rect<s32>(170, 10, 300, 30)));
	for (const wchar_t *item : {L"x", L"y", L"z"})
		combo->addItem(item);
	combo->setSelected(2);

	gui::IGUITabControl *tabs = Env->addTabControl(core::rect<s32>(10, 200, 300, 400), nullptr, true, true);
	tabs->addTab(L"one");
	tabs->addTab(L"two");

	auto *edit = static_cast<gui::CGUIEditBox *>(Env->addEditBox(L"wwwwwwww", core::rect<s32>(320, 10, 600, 40)));
	Env->setFocus(edit);
	SEvent selectAll(EET_KEY_INPUT_EVENT);
	selectAll.KeyInput.Key = KEY_KEY_A;
	selectAll.KeyInput.Control = true;
	selectAll.KeyInput.PressedDown = true;
	Env->postEventFromUser(selectAll);

	// The combo box opens last: its list takes the focus.
	Env->setFocus(combo);
	SEvent enter(EET_KEY_INPUT_EVENT);
	enter.KeyInput.Key = KEY_RETURN;
	Env->postEventFromUser(enter);
	ASSERT_NE(combo->getDropDownList(), nullptr);

	video::IImage *shot = frame();
	ASSERT_NE(shot, nullptr);
	struct Probe
	{
		const char *what;
		s32 x, y;
		SColor expected;
	};
	const Probe probes[] = {
			{"selected list line", 140, 10 + row + row / 2, highlight},
			{"unselected list line", 140, 10 + row / 2, pane},
			{"selected line of the open combo list", 290, 30 + 2 * row + row / 2, highlight},
			{"unselected line of the open combo list", 290, 30 + row / 2, pane},
			{"tab page body", 150, 300, face},
	};
	for (const Probe &p : probes) {
		const SColor got = shot->getPixel(static_cast<u32>(p.x), static_cast<u32>(p.y));
		EXPECT_TRUE(listsColorsNear(got, p.expected)) << p.what << ": " << listsColorText(got);
	}
	// The edit box lost the focus to the combo list, and with it its
	// selection; focused again, its selection is drawn in the highlight.
	shot->drop();
	Env->setFocus(edit);
	Env->postEventFromUser(selectAll);
	shot = frame();
	const SColor inEdit = shot->getPixel(
			static_cast<u32>(edit->getFrameRect().UpperLeftCorner.X + 3),
			static_cast<u32>((edit->getFrameRect().UpperLeftCorner.Y + edit->getFrameRect().LowerRightCorner.Y) / 2));
	u32 highlighted = 0;
	// Along the top row of the line, above the glyphs.
	const u32 top = static_cast<u32>(edit->getFrameRect().UpperLeftCorner.Y + 1);
	for (s32 x = edit->getFrameRect().UpperLeftCorner.X; x < edit->getFrameRect().LowerRightCorner.X; ++x)
		highlighted += listsColorsNear(shot->getPixel(static_cast<u32>(x), top), highlight);
	EXPECT_GT(highlighted, static_cast<u32>(Env->getBuiltInFont()->getDimension(L"wwwwwwww").Width) / 2)
			<< listsColorText(inEdit);
	shot->drop();
}

TEST_F(ListsOnSdlDevice, FileDialogDrivenWithXdotool)
{
	vxtest::TempDir tree;
	ASSERT_EQ(mkdir(tree.file("inner_dir").c_str(), 0755), 0);
	std::ofstream(tree.file("inner_dir/target.txt")) << "x";
	char resolved[4096];
	ASSERT_NE(realpath(tree.path().c_str(), resolved), nullptr);

	ListsDialogParent *parent = new ListsDialogParent(Env);
	auto *dialog = static_cast<gui::CGUIFileOpenDialog *>(
			Env->addFileOpenDialog(L"Open", false, parent, 3, true, tree.path().c_str()));
	ASSERT_NE(dialog, nullptr);

	const std::string windowId = vxtest::x11WindowId(Device->getWindow());
	ASSERT_FALSE(windowId.empty());
	const auto pump = [&](auto &&holds) {
		return vxtest::wait_until([&] {
			Device->run();
			Env->drawAll();
			return holds();
		});
	};
	const auto listed = [&](u32 index) {
		gui::IGUIListBox *list = dialog->getEntryList();
		return index < list->getItemCount() ? std::wstring(list->getListItem(index)) : std::wstring();
	};
	auto *list = static_cast<gui::CGUIListBox *>(dialog->getEntryList());
	const auto rowCentre = [&](s32 index) {
		const core::rect<s32> &r = list->getAbsolutePosition();
		return std::vector<std::string>{"mousemove", "--window", windowId, "--sync",
				std::to_string(r.UpperLeftCorner.X + 30),
				std::to_string(r.UpperLeftCorner.Y + 1 + index * list->getItemHeight() + list->getItemHeight() / 2)};
	};
	ASSERT_TRUE(vxtest::focus_window(windowId, Device->getWindow(), pump));
	ASSERT_TRUE(pump([&] { return listed(2) == L"inner_dir"; }));

	xdotool(rowCentre(2));
	xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
	ASSERT_TRUE(pump([&] { return listed(2) == L"target.txt"; })) << std::string(resolved);

	// The file's line is where the folder's was: away and back, as a
	// synchronous move to where the pointer already is never ends.
	xdotool(rowCentre(0));
	xdotool(rowCentre(2));
	xdotool({"click", "1"});
	ASSERT_TRUE(pump([&] { return dialog->getFileNameP().size() > 0; }));

	const core::rect<s32> &ok = dialog->getAcceptButton()->getAbsolutePosition();
	xdotool({"mousemove", "--window", windowId, "--sync",
			std::to_string((ok.UpperLeftCorner.X + ok.LowerRightCorner.X) / 2),
			std::to_string((ok.UpperLeftCorner.Y + ok.LowerRightCorner.Y) / 2)});
	xdotool({"click", "1"});
	EXPECT_TRUE(pump([&] { return !parent->Chosen.empty(); }));
	EXPECT_EQ(parent->Chosen, std::string(resolved) + "/inner_dir/target.txt");
}

} // namespace
} // namespace engine
