// The toolkit's file open dialog: a list of the working directory's
// entries, the folder's path in an edit box, OK, Cancel and a close button.
#pragma once

#include "engine/core/vector2d.h"
#include "engine/gui/IGUIFileOpenDialog.h"

namespace engine
{
namespace io
{
class IFileList;
class IFileSystem;
}
namespace gui
{

class IGUIButton;
class IGUIEditBox;
class IGUIListBox;

class CGUIFileOpenDialog : public IGUIFileOpenDialog
{
public:
	// The parent is required: the dialog is centred in it and reports to
	// it. A start directory, when given, becomes the working directory.
	CGUIFileOpenDialog(const wchar_t *title, IGUIEnvironment *environment, IGUIElement *parent, s32 id,
			bool restoreCWD = false, const io::path::char_type *startDir = nullptr);
	~CGUIFileOpenDialog() override;

	bool OnEvent(const SEvent &event) override;
	void draw() override;

	const wchar_t *getFileName() const override { return SelectedFileW.c_str(); }
	const io::path &getFileNameP() const override { return SelectedFile; }
	const io::path &getDirectoryName() const override { return SelectedDirectoryFlat; }
	const wchar_t *getDirectoryNameW() const override { return SelectedDirectoryFlatW.c_str(); }

	// The children, for tests and callers that drive the dialog.
	IGUIListBox *getEntryList() const { return EntryList; }
	IGUIEditBox *getPathField() const { return PathField; }
	IGUIButton *getAcceptButton() const { return AcceptButton; }
	IGUIButton *getDismissButton() const { return DismissButton; }
	IGUIButton *getTitleCloseButton() const { return TitleCloseButton; }

	// Narrow path to wide text in the current locale; a path that does
	// not convert gives an empty text.
	static void pathToStringW(core::string<wchar_t> &result, const io::path &p);

protected:
	void setFileName(const io::path &name);
	void setDirectoryName(const io::path &name);
	void fillListBox();
	void sendSelectedEvent(EGUI_EVENT_TYPE type);
	void sendCancelEvent();
	bool passOn(const SEvent &event);
	// Enters the folder, lists it again and forgets the chosen file; false,
	// changing nothing, when the folder cannot be entered.
	bool enterDirectory(const io::path &directory);

	core::vector2d<s32> DragAnchor;
	io::path SelectedFile;
	core::string<wchar_t> SelectedFileW;
	io::path SelectedDirectory;
	io::path SelectedDirectoryFlat;
	core::string<wchar_t> SelectedDirectoryFlatW;
	io::path DirectoryToRestore;
	IGUIButton *TitleCloseButton = nullptr;
	IGUIButton *AcceptButton = nullptr;
	IGUIButton *DismissButton = nullptr;
	IGUIListBox *EntryList = nullptr;
	IGUIEditBox *PathField = nullptr;
	io::IFileSystem *FileSystem = nullptr;
	io::IFileList *Listing = nullptr;
	bool Moving = false;
};

} // namespace gui
} // namespace engine
