#include "engine/gui/CGUIFileOpenDialog.h"

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIListBox.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IFileList.h"
#include "engine/io/IFileSystem.h"

namespace engine
{
namespace gui
{

namespace
{

constexpr s32 k_dialog_width = 350;
constexpr s32 k_dialog_height = 250;
// The close button's size without a skin.
constexpr s32 k_dialog_plain_button_size = 2;

core::rect<s32> dialogRectIn(const IGUIElement *parent)
{
	if (!parent)
		return core::rect<s32>(0, 0, k_dialog_width, k_dialog_height);
	const core::rect<s32> &p = parent->getAbsolutePosition();
	const s32 left = (p.getWidth() - k_dialog_width) / 2;
	const s32 top = (p.getHeight() - k_dialog_height) / 2;
	return core::rect<s32>(left, top, left + k_dialog_width, top + k_dialog_height);
}

bool strictlyInside(const core::rect<s32> &r, const core::vector2d<s32> &p)
{
	return p.X > r.UpperLeftCorner.X && p.X < r.LowerRightCorner.X && p.Y > r.UpperLeftCorner.Y &&
			p.Y < r.LowerRightCorner.Y;
}

template <typename Element>
Element *keptSubElement(Element *element, EGUI_ALIGNMENT left, EGUI_ALIGNMENT right, EGUI_ALIGNMENT top,
		EGUI_ALIGNMENT bottom)
{
	element->setSubElement(true);
	element->setAlignment(left, right, top, bottom);
	element->grab();
	return element;
}

} // namespace

void CGUIFileOpenDialog::pathToStringW(core::string<wchar_t> &result, const io::path &p)
{
	result.clear();
	if (p.empty())
		return;
	std::mbstate_t state{};
	const char *source = p.c_str();
	const size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
	if (length == static_cast<size_t>(-1))
		return;
	std::vector<wchar_t> wide(length + 1, 0);
	state = std::mbstate_t{};
	source = p.c_str();
	std::mbsrtowcs(wide.data(), &source, length + 1, &state);
	result = core::string<wchar_t>(wide.data(), static_cast<u32>(length));
}

CGUIFileOpenDialog::CGUIFileOpenDialog(const wchar_t *title, IGUIEnvironment *environment, IGUIElement *parent,
		s32 id, bool restoreCWD, const io::path::char_type *startDir) :
	IGUIFileOpenDialog(environment, parent, id, dialogRectIn(parent))
{
	Text = title;
	FileSystem = Environment ? Environment->getFileSystem() : nullptr;
	if (!FileSystem)
		return;
	FileSystem->grab();
	if (restoreCWD)
		DirectoryToRestore = FileSystem->getWorkingDirectory();
	if (startDir)
		FileSystem->changeWorkingDirectoryTo(startDir);

	IGUISkin *skin = Environment->getSkin();
	IGUISpriteBank *bank = skin ? skin->getSpriteBank() : nullptr;
	const video::SColor symbol = skin ? skin->getColor(EGDC_WINDOW_SYMBOL) : video::SColor(0xFFFFFFFF);
	const s32 size = skin ? skin->getSize(EGDS_WINDOW_BUTTON_WIDTH) : k_dialog_plain_button_size;
	const s32 w = RelativeRect.getWidth();

	TitleCloseButton = keptSubElement(Environment->addButton(core::rect<s32>(w - size - 4, 3, w - 4, size + 3), this,
											  -1, L"", skin ? skin->getDefaultText(EGDT_WINDOW_CLOSE) : L"Close"),
			EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
	TitleCloseButton->setTabStop(false);
	if (bank) {
		TitleCloseButton->setSpriteBank(bank);
		const s32 close = static_cast<s32>(skin->getIcon(EGDI_WINDOW_CLOSE));
		TitleCloseButton->setSprite(EGBS_BUTTON_UP, close, symbol, false);
		TitleCloseButton->setSprite(EGBS_BUTTON_DOWN, close, symbol, false);
	}
	AcceptButton = keptSubElement(Environment->addButton(core::rect<s32>(w - 80, 30, w - 10, 50), this, -1,
										  skin ? skin->getDefaultText(EGDT_MSG_BOX_OK) : L"OK"),
			EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
	DismissButton = keptSubElement(Environment->addButton(core::rect<s32>(w - 80, 55, w - 10, 75), this, -1,
										   skin ? skin->getDefaultText(EGDT_MSG_BOX_CANCEL) : L"Cancel"),
			EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
	EntryList = keptSubElement(Environment->addListBox(core::rect<s32>(10, 55, w - 90, 230), this, -1, true),
			EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
	PathField = keptSubElement(Environment->addEditBox(L"", core::rect<s32>(10, 30, w - 90, 50), true, this, -1),
			EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);

	setTabGroup(true);
	fillListBox();
}

CGUIFileOpenDialog::~CGUIFileOpenDialog()
{
	for (IGUIElement *child : {static_cast<IGUIElement *>(TitleCloseButton), static_cast<IGUIElement *>(AcceptButton),
				 static_cast<IGUIElement *>(DismissButton), static_cast<IGUIElement *>(EntryList),
				 static_cast<IGUIElement *>(PathField)})
		if (child)
			child->drop();
	if (FileSystem) {
		if (!DirectoryToRestore.empty())
			FileSystem->changeWorkingDirectoryTo(DirectoryToRestore);
		FileSystem->drop();
	}
	if (Listing)
		Listing->drop();
}

void CGUIFileOpenDialog::setFileName(const io::path &name)
{
	SelectedFile = name;
	pathToStringW(SelectedFileW, SelectedFile);
}

void CGUIFileOpenDialog::setDirectoryName(const io::path &name)
{
	SelectedDirectory = name;
	SelectedDirectoryFlat = name;
	if (FileSystem && !SelectedDirectoryFlat.empty())
		FileSystem->flattenFilename(SelectedDirectoryFlat, "/");
	pathToStringW(SelectedDirectoryFlatW, SelectedDirectoryFlat);
}

void CGUIFileOpenDialog::fillListBox()
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!FileSystem || !EntryList || !skin)
		return;
	if (Listing)
		Listing->drop();
	EntryList->clear();
	Listing = FileSystem->createFileList();
	if (Listing) {
		const s32 folderIcon = static_cast<s32>(skin->getIcon(EGDI_DIRECTORY));
		const s32 fileIcon = static_cast<s32>(skin->getIcon(EGDI_FILE));
		core::string<wchar_t> name;
		for (u32 i = 0; i < Listing->getFileCount(); ++i) {
			// A name that is no text in this locale stays in the list, as
			// an empty line, so that lines and entries keep their indices.
			pathToStringW(name, Listing->getFileName(i));
			EntryList->addItem(name.c_str(), Listing->isDirectory(i) ? folderIcon : fileIcon);
		}
	}
	if (PathField) {
		setDirectoryName(FileSystem->getWorkingDirectory());
		core::string<wchar_t> shown;
		pathToStringW(shown, SelectedDirectory);
		PathField->setText(shown.c_str());
	}
}

bool CGUIFileOpenDialog::enterDirectory(const io::path &directory)
{
	if (!FileSystem || directory.empty() || !FileSystem->changeWorkingDirectoryTo(directory))
		return false;
	fillListBox();
	setFileName("");
	return true;
}

void CGUIFileOpenDialog::sendSelectedEvent(EGUI_EVENT_TYPE type)
{
	if (!Parent)
		return;
	SEvent e(EET_GUI_EVENT);
	e.GUIEvent.Caller = this;
	e.GUIEvent.Element = nullptr;
	e.GUIEvent.EventType = type;
	Parent->OnEvent(e);
}

void CGUIFileOpenDialog::sendCancelEvent()
{
	sendSelectedEvent(EGET_FILE_CHOOSE_DIALOG_CANCELLED);
}

bool CGUIFileOpenDialog::passOn(const SEvent &event)
{
	return Parent ? Parent->OnEvent(event) : false;
}

bool CGUIFileOpenDialog::OnEvent(const SEvent &event)
{
	if (!isEnabled())
		return passOn(event);

	// Leaves the tree at once; the environment frees it after the next
	// draw, as this runs inside the dialog's own event.
	auto close = [this] {
		if (Environment)
			Environment->addToDeletionQueue(this);
		remove();
	};

	switch (event.EventType) {
	case EET_GUI_EVENT: {
		const IGUIElement *caller = event.GUIEvent.Caller;
		switch (event.GUIEvent.EventType) {
		case EGET_ELEMENT_FOCUS_LOST:
			Moving = false;
			break;
		case EGET_BUTTON_CLICKED:
			if (caller && (caller == TitleCloseButton || caller == DismissButton)) {
				sendCancelEvent();
				close();
				return true;
			}
			if (caller && caller == AcceptButton) {
				if (!SelectedDirectory.empty())
					sendSelectedEvent(EGET_DIRECTORY_SELECTED);
				if (!SelectedFile.empty()) {
					sendSelectedEvent(EGET_FILE_SELECTED);
					close();
					return true;
				}
			}
			break;
		case EGET_LISTBOX_CHANGED:
			if (Listing && FileSystem && caller == EntryList) {
				const s32 selected = EntryList->getSelected();
				const bool valid = selected >= 0 && static_cast<u32>(selected) < Listing->getFileCount();
				if (valid && Listing->isDirectory(static_cast<u32>(selected))) {
					setFileName("");
					setDirectoryName(Listing->getFullFileName(static_cast<u32>(selected)));
				} else {
					setDirectoryName("");
					setFileName(valid ? Listing->getFullFileName(static_cast<u32>(selected)) : io::path());
				}
				return true;
			}
			break;
		case EGET_LISTBOX_SELECTED_AGAIN:
			if (Listing && FileSystem && caller == EntryList) {
				const s32 selected = EntryList->getSelected();
				const bool valid = selected >= 0 && static_cast<u32>(selected) < Listing->getFileCount();
				if (valid && Listing->isDirectory(static_cast<u32>(selected))) {
					setDirectoryName(Listing->getFullFileName(static_cast<u32>(selected)));
					// A folder that cannot be entered (gone, or not ours to
					// read) leaves the listing as it is.
					enterDirectory(SelectedDirectory);
				} else {
					setFileName(valid ? Listing->getFullFileName(static_cast<u32>(selected)) : io::path());
				}
				return true;
			}
			break;
		case EGET_EDITBOX_ENTER:
			if (PathField && caller == PathField) {
				// Typed paths are UTF-8 on disk, as everywhere in the program.
				enterDirectory(io::path(core::wide_to_utf8(PathField->getText())));
				return true;
			}
			break;
		default:
			break;
		}
		break;
	}
	case EET_MOUSE_INPUT_EVENT: {
		const core::vector2d<s32> p(event.MouseInput.X, event.MouseInput.Y);
		switch (event.MouseInput.EventKind) {
		case EMIE_LMOUSE_PRESSED_DOWN:
			DragAnchor = p;
			Moving = true;
			return true;
		case EMIE_LMOUSE_LEFT_UP:
			Moving = false;
			return true;
		case EMIE_MOUSE_MOVED:
			if (!event.MouseInput.isLeftPressed()) {
				Moving = false;
				break;
			}
			if (Moving) {
				if (Parent && !strictlyInside(Parent->getAbsolutePosition(), p))
					return true;
				move(core::vector2d<s32>(p.X - DragAnchor.X, p.Y - DragAnchor.Y));
				DragAnchor = p;
				return true;
			}
			break;
		case EMIE_MOUSE_WHEEL:
			return EntryList ? EntryList->OnEvent(event) : false;
		default:
			break;
		}
		break;
	}
	default:
		break;
	}
	return passOn(event);
}

void CGUIFileOpenDialog::draw()
{
	if (!IsVisible)
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin) {
		IGUIElement::draw();
		return;
	}
	core::rect<s32> title = skin->draw3DWindowBackground(this, true, skin->getColor(EGDC_ACTIVE_BORDER),
			AbsoluteRect, &AbsoluteClippingRect);
	if (!Text.empty()) {
		title.UpperLeftCorner.X += 2;
		title.LowerRightCorner.X -= skin->getSize(EGDS_WINDOW_BUTTON_WIDTH) + 5;
		if (IGUIFont *font = skin->getFont(EGDF_WINDOW))
			font->draw(Text, title, skin->getColor(EGDC_ACTIVE_CAPTION), false, true, &AbsoluteClippingRect);
	}
	IGUIElement::draw();
}

} // namespace gui
} // namespace engine
