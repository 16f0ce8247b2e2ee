// The file select menu hosting the engine's file open dialog over a real
// folder tree: the one field each outcome sends, nothing without a form
// name or destination, and the dialog finishing its own click after the
// menu it reported to has gone (run under AddressSanitizer).
#include "gui/menus/gui_file_select_menu.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/gui/CGUIFileOpenDialog.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIListBox.h"
#include "gui/menus/gui_engine.h"
#include "tests/gui/widgets/dialog_fixture.h"
#include "tests/support/temp_dir.h"

namespace
{
using namespace engine;
using Fields = std::unordered_map<std::string, std::string>;

class RecordingDest : public TextDest
{
public:
	void gotText(const Fields &fields) override { sent.push_back(fields); }
	std::vector<Fields> sent;
};

class FileSelectMenuTest : public dialogtest::DialogFixture
{
protected:
	void SetUp() override
	{
		DialogFixture::SetUp();
		char buf[PATH_MAX];
		ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
		saved_cwd = buf;
		ASSERT_NE(realpath(tree.path().c_str(), buf), nullptr);
		root = buf;
		mkdir((root + "/sub").c_str(), 0755);
		mkdir((root + "/line\nbreak").c_str(), 0755);
		tree.write("a.txt", "x");
		// The dialog lists the working directory it starts in.
		ASSERT_EQ(chdir(root.c_str()), 0);
		// Folder entries must be real to the file system the GUI uses.
		fs->changeWorkingDirectoryTo(root.c_str());
	}
	void TearDown() override
	{
		DialogFixture::TearDown();
		EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
	}
	gui::CGUIFileOpenDialog *open(const std::string &form, bool file_select, bool with_dest = true)
	{
		auto *menu = new GUIFileSelectMenu(env, env->getRootGUIElement(), -1, &mgr, "Pick", form, file_select);
		if (with_dest)
			menu->setTextDest(&dest);
		menu->drop();
		env->drawAll();
		return static_cast<gui::CGUIFileOpenDialog *>(menu->dialog());
	}
	// Selects the entry named name in the dialog's list, as a click would.
	static void choose(gui::CGUIFileOpenDialog *dialog, const std::wstring &name)
	{
		gui::IGUIListBox *list = dialog->getEntryList();
		for (u32 i = 0; i < list->getItemCount(); ++i) {
			if (name == list->getListItem(i)) {
				list->setSelected(static_cast<s32>(i));
				dialog->OnEvent(guiEvent(list, gui::EGET_LISTBOX_CHANGED));
				return;
			}
		}
		ADD_FAILURE() << "no entry for the name";
	}

	vxtest::TempDir tree;
	std::string root;
	std::string saved_cwd;
	RecordingDest dest;
};

TEST_F(FileSelectMenuTest, OutcomesSendOneField)
{
	struct Case
	{
		const char *name;
		bool file_select;
		const wchar_t *entry;
		Fields expected;
	};
	const Case cases[] = {
		{"folder in a folder chooser", false, L"sub", {{"dlg_accepted", root + "/sub/"}}},
		{"file in a file chooser", true, L"a.txt", {{"dlg_accepted", root + "/a.txt"}}},
		{"name with a newline", false, L"line\nbreak", {{"dlg_accepted", root + "/line\nbreak/"}}},
		{"file in a folder chooser", false, L"a.txt", {{"dlg_canceled", "dlg"}}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		dest.sent.clear();
		gui::CGUIFileOpenDialog *dialog = open("dlg", c.file_select);
		choose(dialog, c.entry);
		click(dialog->getAcceptButton());
		EXPECT_EQ(mgr.menuCount(), 0u);
		ASSERT_EQ(dest.sent.size(), 1u);
		EXPECT_EQ(dest.sent[0], c.expected);
		// The queued dialog goes at the end of the next frame.
		env->drawAll();
	}
}

TEST_F(FileSelectMenuTest, DialogOutlivesTheMenuWithinItsOwnClick)
{
	// OK pressed from the keyboard: nothing of the GUI's hover holds the
	// dialog, so only the menu's care keeps it alive while it finishes.
	for (bool file_select : {true, false}) {
		SCOPED_TRACE(file_select);
		dest.sent.clear();
		gui::CGUIFileOpenDialog *dialog = open("dlg", file_select);
		choose(dialog, file_select ? L"a.txt" : L"sub");
		EXPECT_TRUE(dialog->OnEvent(guiEvent(dialog->getAcceptButton(), gui::EGET_BUTTON_CLICKED)) || !file_select);
		EXPECT_EQ(mgr.menuCount(), 0u);
		ASSERT_EQ(dest.sent.size(), 1u);
		EXPECT_EQ(dest.sent[0].count("dlg_accepted"), 1u);
		env->drawAll();
	}
}

TEST_F(FileSelectMenuTest, CloseAndCancelSendTheFormName)
{
	for (bool use_title_button : {false, true}) {
		SCOPED_TRACE(use_title_button);
		dest.sent.clear();
		gui::CGUIFileOpenDialog *dialog = open("dlg", true);
		click(use_title_button ? dialog->getTitleCloseButton() : dialog->getDismissButton());
		EXPECT_EQ(mgr.menuCount(), 0u);
		EXPECT_EQ(dest.sent, (std::vector<Fields>{{{"dlg_canceled", "dlg"}}}));
		env->drawAll();
	}
}

TEST_F(FileSelectMenuTest, NoFormNameOrDestinationSendsNothingButCloses)
{
	for (bool with_dest : {true, false}) {
		SCOPED_TRACE(with_dest);
		gui::CGUIFileOpenDialog *dialog = open(with_dest ? "" : "dlg", false, with_dest);
		choose(dialog, L"sub");
		click(dialog->getAcceptButton());
		EXPECT_EQ(mgr.menuCount(), 0u);
		env->drawAll();
	}
	EXPECT_TRUE(dest.sent.empty());
}

TEST_F(FileSelectMenuTest, OneOutcomeEvenWhenTheMenuIsStillHeld)
{
	gui::CGUIFileOpenDialog *dialog = open("dlg", false);
	gui::IGUIElement *menu = dialog->getParent();
	menu->grab();
	EXPECT_TRUE(menu->OnEvent(guiEvent(dialog, gui::EGET_FILE_CHOOSE_DIALOG_CANCELLED)));
	EXPECT_TRUE(menu->OnEvent(guiEvent(dialog, gui::EGET_DIRECTORY_SELECTED)));
	menu->drop();
	EXPECT_EQ(dest.sent, (std::vector<Fields>{{{"dlg_canceled", "dlg"}}}));
	EXPECT_EQ(mgr.menuCount(), 0u);
}

TEST_F(FileSelectMenuTest, FullScreenMenuCentresTheDialog)
{
	gui::CGUIFileOpenDialog *dialog = open("dlg", true);
	gui::IGUIElement *menu = dialog->getParent();
	EXPECT_EQ(menu->getAbsolutePosition(), core::rect<s32>(0, 0, 800, 600));
	const core::rect<s32> r = dialog->getAbsolutePosition();
	EXPECT_EQ(r.UpperLeftCorner, core::vector2d<s32>(100, 100));
	EXPECT_GE(r.getWidth(), 600);
	EXPECT_GE(r.getHeight(), 400);
	// A quick click on the backdrop is inside the menu: no Escape.
	SEvent press{};
	press.EventType = EET_MOUSE_INPUT_EVENT;
	press.MouseInput.X = 5;
	press.MouseInput.Y = 5;
	press.MouseInput.EventKind = EMIE_LMOUSE_PRESSED_DOWN;
	SEvent release = press;
	release.MouseInput.EventKind = EMIE_LMOUSE_LEFT_UP;
	static_cast<GUIModalMenu *>(menu)->preprocessEvent(press);
	static_cast<GUIModalMenu *>(menu)->preprocessEvent(release);
	EXPECT_EQ(mgr.menuCount(), 1u);
	EXPECT_TRUE(dest.sent.empty());
	static_cast<GUIModalMenu *>(menu)->quitMenu();
}

TEST_F(FileSelectMenuTest, StartFolderThatIsGoneStillLists)
{
	// The working directory vanished under the program: an empty or
	// partial listing, then a cancel, and no crash.
	const std::string gone = root + "/sub";
	ASSERT_EQ(chdir(gone.c_str()), 0);
	ASSERT_EQ(rmdir(gone.c_str()), 0);
	gui::CGUIFileOpenDialog *dialog = open("dlg", false);
	click(dialog->getDismissButton());
	EXPECT_EQ(dest.sent, (std::vector<Fields>{{{"dlg_canceled", "dlg"}}}));
}

// Escape cancels by every way a key reaches the dialog: seen first by the
// top menu (the program's event receiver), or posted to the GUI with the
// menu, the path field or the list focused (a list takes a key's letter
// as a search unless its menu saw the key first). Once only: the release
// and a second press find the menu gone.
TEST_F(FileSelectMenuTest, EscapeCancelsWhereverTheKeyArrives)
{
	enum Route
	{
		ThroughTheReceiver,
		MenuFocused,
		FieldFocused,
	};
	const struct
	{
		const char *name;
		Route route;
	} cases[] = {
		{"the receiver's filter", ThroughTheReceiver},
		{"the menu focused", MenuFocused},
		{"the path field focused", FieldFocused},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		dest.sent.clear();
		gui::CGUIFileOpenDialog *dialog = open("dlg", true);
		auto *menu = static_cast<GUIModalMenu *>(dialog->getParent());
		for (bool down : {true, false, true}) {
			const SEvent escape = key(KEY_ESCAPE, down, 27);
			if (c.route == ThroughTheReceiver) {
				// Gone after the first press: a receiver asks the next top
				// menu, of which there is none.
				if (mgr.menuCount() > 0)
					EXPECT_TRUE(menu->preprocessEvent(escape));
				continue;
			}
			if (mgr.menuCount() > 0)
				env->setFocus(c.route == MenuFocused ? static_cast<gui::IGUIElement *>(menu)
													 : static_cast<gui::IGUIElement *>(dialog->getPathField()));
			env->postEventFromUser(escape);
		}
		EXPECT_EQ(mgr.menuCount(), 0u);
		EXPECT_EQ(dest.sent, (std::vector<Fields>{{{"dlg_canceled", "dlg"}}}));
		env->drawAll();
	}
}

} // namespace
