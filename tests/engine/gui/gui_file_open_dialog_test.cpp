// The file open dialog on real folder trees made in a temporary folder,
// driven through the environment's routing with clicks on its list and
// buttons: the listing's order, entering folders, the three choices and
// their events, typed paths, hostile names and folders, and the working
// directory put back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gui/CGUIFileOpenDialog.h"
#include "engine/gui/CGUIListBox.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIListBox.h"
#include "engine/io/IFileSystem.h"
#include "engine/key_codes.h"
#include "engine/os/timer.h"
#include "tests/engine/gui/recording_driver.h"
#include "tests/support/temp_dir.h"

using namespace engine;
using namespace engine::gui;

namespace
{

// Writes down the dialog's events with the choice it reports.
class DialogEventLog : public IGUIElement
{
public:
	explicit DialogEventLog(IGUIEnvironment *env) :
		IGUIElement(EGUIET_ELEMENT, env, env->getRootGUIElement(), 95, env->getRootGUIElement()->getAbsolutePosition())
	{
		drop();
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT) {
			auto *dialog = dynamic_cast<IGUIFileOpenDialog *>(event.GUIEvent.Caller);
			switch (event.GUIEvent.EventType) {
			case EGET_FILE_SELECTED:
				Events.push_back("file " + std::string(dialog->getFileNameP().c_str()));
				return true;
			case EGET_DIRECTORY_SELECTED:
				Events.push_back("folder " + std::string(dialog->getDirectoryName().c_str()));
				return true;
			case EGET_FILE_CHOOSE_DIALOG_CANCELLED:
				Events.push_back("cancelled");
				return true;
			default:
				break;
			}
		}
		return IGUIElement::OnEvent(event);
	}
	std::vector<std::string> Events;
};

std::string currentDirectory()
{
	char buffer[4096];
	return getcwd(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

struct DialogFixture
{
	DialogFixture()
	{
		std::setlocale(LC_CTYPE, "C.UTF-8");
		os::Timer::stopTimer();
		os::Timer::setTime(100000);
		Fs = io::createFileSystem();
		Start = Fs->getWorkingDirectory();
		Env = createGUIEnvironment(Fs, Driver, nullptr);
		Parent = new DialogEventLog(Env);
		Tree.write("zeta.txt", "z");
		Tree.write("Alpha.txt", "a");
		mkdir(Tree.file("sub_b").c_str(), 0755);
		mkdir(Tree.file("Sub_a").c_str(), 0755);
		std::ofstream(Tree.file("sub_b/inner.txt")) << "inner";
	}
	~DialogFixture()
	{
		Env->drop();
		Fs->changeWorkingDirectoryTo(Start);
		Fs->drop();
		Driver->drop();
		os::Timer::startTimer();
	}
	CGUIFileOpenDialog *open(bool restore = true)
	{
		auto *dialog = static_cast<CGUIFileOpenDialog *>(
				Env->addFileOpenDialog(L"Choose", false, Parent, 7, restore, Tree.path().c_str()));
		Env->drawAll();
		return dialog;
	}
	std::vector<std::wstring> listed(CGUIFileOpenDialog *dialog) const
	{
		std::vector<std::wstring> names;
		IGUIListBox *list = dialog->getEntryList();
		for (u32 i = 0; i < list->getItemCount(); ++i)
			names.push_back(list->getListItem(i));
		return names;
	}
	void mouse(EMOUSE_INPUT_EVENT kind, s32 x, s32 y)
	{
		SEvent e(EET_MOUSE_INPUT_EVENT);
		e.MouseInput.EventKind = kind;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		e.MouseInput.ButtonStates = kind == EMIE_LMOUSE_PRESSED_DOWN ? 1 : 0;
		Env->postEventFromUser(e);
	}
	void clickAt(s32 x, s32 y)
	{
		mouse(EMIE_LMOUSE_PRESSED_DOWN, x, y);
		mouse(EMIE_LMOUSE_LEFT_UP, x, y);
	}
	void clickOn(IGUIElement *element)
	{
		const core::rect<s32> &r = element->getAbsolutePosition();
		clickAt((r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2, (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2);
	}
	// A click on the list's line of that name, a second after the last
	// selection; twice within the double release time enters a folder.
	void clickEntry(CGUIFileOpenDialog *dialog, const std::wstring &name, bool twice = false)
	{
		const std::vector<std::wstring> names = listed(dialog);
		s32 index = -1;
		for (size_t i = 0; i < names.size() && index < 0; ++i)
			if (names[i] == name)
				index = static_cast<s32>(i);
		ASSERT_GE(index, 0) << "no entry " << std::string(name.begin(), name.end());
		auto *list = static_cast<CGUIListBox *>(dialog->getEntryList());
		list->setSelected(index);
		os::Timer::setTime(os::Timer::getTime() + 1000);
		const s32 height = list->getItemHeight();
		const core::rect<s32> &r = list->getAbsolutePosition();
		const s32 y = r.UpperLeftCorner.Y + 1 + index * height - list->getVerticalScrollBar()->getPos() + height / 2;
		clickAt(r.UpperLeftCorner.X + 20, y);
		if (twice) {
			os::Timer::setTime(os::Timer::getTime() + 100);
			clickAt(r.UpperLeftCorner.X + 20, y);
		}
	}
	// The real path of the tree, as the working directory reports it.
	std::string treePath() const
	{
		char resolved[4096];
		return realpath(Tree.path().c_str(), resolved) ? std::string(resolved) : Tree.path();
	}

	guitest::RecordingDriver *Driver = new guitest::RecordingDriver(core::dimension2d<u32>(640, 480));
	io::IFileSystem *Fs;
	io::path Start;
	IGUIEnvironment *Env;
	DialogEventLog *Parent;
	vxtest::TempDir Tree;
};

TEST(GUIFileOpenDialog, ListsFoldersFirstAndEntersThem)
{
	DialogFixture f;
	CGUIFileOpenDialog *dialog = f.open();
	EXPECT_EQ(currentDirectory(), f.treePath());
	const std::vector<std::wstring> top = {L".", L"..", L"Sub_a", L"sub_b", L"Alpha.txt", L"zeta.txt"};
	EXPECT_EQ(f.listed(dialog), top);
	// Centred in its parent.
	EXPECT_EQ(dialog->getAbsolutePosition(), core::rect<s32>(145, 115, 495, 365));

	f.clickEntry(dialog, L"sub_b", true);
	EXPECT_EQ(f.listed(dialog), (std::vector<std::wstring>{L".", L"..", L"inner.txt"}));
	EXPECT_EQ(currentDirectory(), f.treePath() + "/sub_b");
	const std::wstring shown = dialog->getPathField()->getText();
	EXPECT_EQ(std::string(shown.begin(), shown.end()), f.treePath() + "/sub_b");

	f.clickEntry(dialog, L"..", true);
	EXPECT_EQ(f.listed(dialog), top);
	EXPECT_EQ(currentDirectory(), f.treePath());
	EXPECT_TRUE(f.Parent->Events.empty());
}

TEST(GUIFileOpenDialog, FileChosenWithOkReportsItsPathAndCloses)
{
	DialogFixture f;
	CGUIFileOpenDialog *dialog = f.open();
	f.clickEntry(dialog, L"zeta.txt");
	const std::string expected = f.treePath() + "/zeta.txt";
	EXPECT_EQ(std::string(dialog->getFileNameP().c_str()), expected);
	const std::wstring wide = dialog->getFileName();
	EXPECT_EQ(std::string(wide.begin(), wide.end()), expected);
	f.clickOn(dialog->getAcceptButton());
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"file " + expected}));
	f.Env->drawAll();
	EXPECT_TRUE(f.Parent->getChildren().empty());
}

TEST(GUIFileOpenDialog, FolderChosenWithOkStaysOpen)
{
	DialogFixture f;
	CGUIFileOpenDialog *dialog = f.open();
	f.clickEntry(dialog, L"Sub_a");
	EXPECT_STREQ(dialog->getFileName(), L"");
	f.clickOn(dialog->getAcceptButton());
	ASSERT_EQ(f.Parent->Events.size(), 1u);
	EXPECT_EQ(f.Parent->Events[0].rfind("folder " + f.treePath() + "/Sub_a", 0), 0u) << f.Parent->Events[0];
	f.Env->drawAll();
	EXPECT_EQ(f.Parent->getChildren().size(), 1u);
	// Nothing chosen: OK says nothing.
	f.Parent->Events.clear();
	f.clickEntry(dialog, L"zeta.txt");
	f.clickEntry(dialog, L"Sub_a");
	f.clickOn(dialog->getAcceptButton());
	EXPECT_EQ(f.Parent->Events.size(), 1u);
}

TEST(GUIFileOpenDialog, CancelAndCloseReportAndClose)
{
	DialogFixture f;
	CGUIFileOpenDialog *first = f.open();
	f.clickOn(first->getDismissButton());
	f.Env->drawAll();
	CGUIFileOpenDialog *second = f.open();
	f.clickOn(second->getTitleCloseButton());
	f.Env->drawAll();
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"cancelled", "cancelled"}));
	EXPECT_TRUE(f.Parent->getChildren().empty());
	// Each gave back the working directory it was opened in.
	EXPECT_EQ(std::string(f.Fs->getWorkingDirectory().c_str()), std::string(f.Start.c_str()));
}

TEST(GUIFileOpenDialog, TypedPathsEnterOnlyFoldersThatExist)
{
	DialogFixture f;
	CGUIFileOpenDialog *dialog = f.open();
	const std::vector<std::wstring> before = f.listed(dialog);
	IGUIEditBox *field = dialog->getPathField();
	const auto typePath = [&](const std::string &path) {
		field->setText(std::wstring(path.begin(), path.end()).c_str());
		f.Env->setFocus(field);
		SEvent e(EET_KEY_INPUT_EVENT);
		e.KeyInput.Key = KEY_RETURN;
		e.KeyInput.PressedDown = true;
		f.Env->postEventFromUser(e);
	};
	typePath(f.treePath() + "/no such folder");
	EXPECT_EQ(f.listed(dialog), before);
	EXPECT_EQ(currentDirectory(), f.treePath());
	typePath(f.treePath() + "/zeta.txt");
	EXPECT_EQ(f.listed(dialog), before);
	typePath(f.treePath() + "/sub_b");
	EXPECT_EQ(f.listed(dialog), (std::vector<std::wstring>{L".", L"..", L"inner.txt"}));
	EXPECT_EQ(currentDirectory(), f.treePath() + "/sub_b");
}

TEST(GUIFileOpenDialog, DestructionRestoresTheWorkingDirectoryWhenAsked)
{
	for (bool restore : {true, false}) {
		SCOPED_TRACE(restore);
		DialogFixture f;
		const std::string before = currentDirectory();
		f.open(restore);
		EXPECT_EQ(currentDirectory(), f.treePath());
		f.Env->clear();
		EXPECT_EQ(currentDirectory(), restore ? before : f.treePath());
	}
}

TEST(GUIFileOpenDialog, HostileNamesAndFoldersKeepTheDialogGoing)
{
	DialogFixture f;
	f.Tree.write("\xFF\xFE.bin", "x");
	f.Tree.write(std::string(255, 'n'), "x");
	mkdir(f.Tree.file("closed").c_str(), 0);
	ASSERT_EQ(symlink("loop", f.Tree.file("loop").c_str()), 0);
	CGUIFileOpenDialog *dialog = f.open();
	const std::vector<std::wstring> names = f.listed(dialog);
	// The name that is no UTF-8 shows as empty text; the long one whole.
	EXPECT_NE(std::find(names.begin(), names.end(), L""), names.end());
	EXPECT_NE(std::find(names.begin(), names.end(), std::wstring(255, L'n')), names.end());
	f.clickEntry(dialog, L"");
	f.clickEntry(dialog, L"closed", true);
	f.clickEntry(dialog, L"..", true);
	f.clickEntry(dialog, L"sub_b", true);
	// The folder listed goes away under the dialog.
	unlink(f.Tree.file("sub_b/inner.txt").c_str());
	rmdir(f.Tree.file("sub_b").c_str());
	f.clickEntry(dialog, L".", true);
	f.clickEntry(dialog, L"..", true);
	f.Env->drawAll();
	EXPECT_FALSE(f.listed(dialog).empty());
	chmod(f.Tree.file("closed").c_str(), 0755);
}

TEST(GUIFileOpenDialog, ModalDialogsAreNotOffered)
{
	DialogFixture f;
	EXPECT_EQ(f.Env->addFileOpenDialog(L"modal", true), nullptr);
	EXPECT_TRUE(f.Env->getRootGUIElement()->getChildren().size() == 1u);
}

} // namespace
