// The GUI environment: the root of the element tree, which routes the
// device's input into the tree, tracks focus and hover, and removes queued
// elements after each draw. The device makes one and offers it every input
// event after the user's receiver.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/dimension2d.h"
#include "engine/core/rect.h"
#include "engine/core/vector2d.h"
#include "engine/event.h"
#include "engine/io/path.h"

namespace engine
{
class IOSOperator;
namespace io
{
class IFileSystem;
}
namespace video
{
class ITexture;
class IVideoDriver;
}

namespace gui
{

class IGUIButton;
class IGUICheckBox;
class IGUIComboBox;
class IGUIEditBox;
class IGUIFileOpenDialog;
class IGUIElement;
class IGUIFont;
class IGUIImage;
class IGUIImageList;
class IGUIListBox;
class IGUIScrollBar;
class IGUISkin;
class IGUISpriteBank;
class IGUIStaticText;
class IGUITab;
class IGUITabControl;

// Bits of the focus behaviour.
enum EFOCUS_FLAG : u32
{
	EFF_SET_ON_LMOUSE_DOWN = 0x1,
	EFF_SET_ON_RMOUSE_DOWN = 0x2,
	EFF_SET_ON_MOUSE_OVER = 0x4,
	EFF_SET_ON_TAB = 0x8,
	// Any of these bits lets disabled elements take the focus.
	EFF_CAN_FOCUS_DISABLED_MASK = 0x16,
};

class IGUIEnvironment : public virtual IReferenceCounted
{
public:
	// Draws the tree, runs the post-render step on the engine clock and then
	// removes the queued elements. With useScreenSize, the root first takes
	// the driver's screen size.
	virtual void drawAll(bool useScreenSize = true) = 0;
	// False when the element already has the focus, or the old or the new
	// focus absorbed the focus event and so refused the change. The root
	// stands for no focus.
	virtual bool setFocus(IGUIElement *element) = 0;
	// Borrowed; null when nothing has the focus.
	virtual IGUIElement *getFocus() const = 0;
	virtual IGUIElement *getHovered() const = 0;
	// False when the focused element absorbed the focus-lost event.
	virtual bool removeFocus(IGUIElement *element) = 0;
	// With checkSubElements, a focused part of the element counts too.
	virtual bool hasFocus(const IGUIElement *element, bool checkSubElements = false) const = 0;
	virtual video::IVideoDriver *getVideoDriver() const = 0;
	virtual io::IFileSystem *getFileSystem() const = 0;
	virtual IOSOperator *getOSOperator() const = 0;
	// Removes every element; fonts, banks and the skin stay.
	virtual void clear() = 0;
	// True when an element absorbed the event. Key, text and gamepad input
	// go to the focused element only.
	virtual bool postEventFromUser(const SEvent &event) = 0;
	// Not held.
	virtual void setUserEventReceiver(IEventReceiver *receiver) = 0;
	virtual IGUIElement *getRootGUIElement() = 0;
	// The element Tab (or Shift+Tab, reverse) or Ctrl+Tab (group) leads to.
	virtual IGUIElement *getNextElement(bool reverse = false, bool group = false) = 0;
	virtual void setFocusBehavior(u32 flags) = 0;
	virtual u32 getFocusBehavior() const = 0;
	// For elements that must go while events or drawing are under way: they
	// are removed at the end of the next drawAll.
	virtual void addToDeletionQueue(IGUIElement *element) = 0;
	// Banks are kept by the name form of their path: names that differ
	// only in letter case or in '\\' against '/' are one bank, although
	// file names on Linux are case-sensitive. Borrowed; null when no bank
	// was added under the name (banks are never read from files).
	virtual IGUISpriteBank *getSpriteBank(const io::path &filename) = 0;
	// Null when a bank of that name exists. Borrowed.
	virtual IGUISpriteBank *addEmptySpriteBank(const io::path &name) = 0;
	// The texture cut into cells of imageSize; null for a null texture or a
	// cell size that is not positive. The caller owns the result.
	virtual IGUIImageList *createImageList(video::ITexture *texture, core::dimension2d<s32> imageSize,
			bool useAlphaChannel) = 0;

	// Borrowed; what every widget draws with from the next frame on.
	virtual IGUISkin *getSkin() const = 0;
	// Held; null leaves the widgets without a skin.
	virtual void setSkin(IGUISkin *skin) = 0;
	// A default skin with the built-in font; the caller owns it.
	virtual IGUISkin *createSkin() = 0;
	// Fonts are kept by name form like banks and loaded once. Borrowed;
	// null, with a message, when the file is missing or no font.
	virtual IGUIFont *getFont(const io::path &filename) = 0;
	// The font already kept under that name form, else font itself (held).
	virtual IGUIFont *addFont(const io::path &name, IGUIFont *font) = 0;
	virtual void removeFont(IGUIFont *font) = 0;
	// "#DefaultFont", drawn from an image inside the program; null when
	// it failed to load.
	virtual IGUIFont *getBuiltInFont() const = 0;

	// The widget factories: a null parent means the root. The tree holds
	// the widget, which lives as long as it stays in it; the pointers
	// returned are borrowed.
	virtual IGUIButton *addButton(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr, s32 id = -1,
			const wchar_t *text = nullptr, const wchar_t *tooltiptext = nullptr) = 0;
	virtual IGUIScrollBar *addScrollBar(bool horizontal, const core::rect<s32> &rectangle,
			IGUIElement *parent = nullptr, s32 id = -1) = 0;
	// At pos, of the texture's own size.
	virtual IGUIImage *addImage(video::ITexture *image, core::vector2d<s32> pos, bool useAlphaChannel = true,
			IGUIElement *parent = nullptr, s32 id = -1, const wchar_t *text = nullptr) = 0;
	virtual IGUIImage *addImage(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr, s32 id = -1,
			const wchar_t *text = nullptr, bool useAlphaChannel = true) = 0;
	virtual IGUICheckBox *addCheckBox(bool checked, const core::rect<s32> &rectangle,
			IGUIElement *parent = nullptr, s32 id = -1, const wchar_t *text = nullptr) = 0;
	virtual IGUIStaticText *addStaticText(const wchar_t *text, const core::rect<s32> &rectangle,
			bool border = false, bool wordWrap = true, IGUIElement *parent = nullptr, s32 id = -1,
			bool fillBackground = false) = 0;
	virtual IGUIEditBox *addEditBox(const wchar_t *text, const core::rect<s32> &rectangle, bool border = true,
			IGUIElement *parent = nullptr, s32 id = -1) = 0;
	// Icons come from the skin's sprite bank, else the built-in font's.
	virtual IGUIListBox *addListBox(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr, s32 id = -1,
			bool drawBackground = false) = 0;
	virtual IGUIComboBox *addComboBox(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr,
			s32 id = -1) = 0;
	virtual IGUITabControl *addTabControl(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr,
			bool fillbackground = false, bool border = true, s32 id = -1) = 0;
	// A page that is not yet any control's: a control's addTab takes it.
	virtual IGUITab *addTab(const core::rect<s32> &rectangle, IGUIElement *parent = nullptr, s32 id = -1) = 0;
	// Centred in the parent (the root when null). A modal dialog is not
	// offered: asking for one gives null. With restoreCWD the working
	// directory goes back to today's when the dialog goes.
	virtual IGUIFileOpenDialog *addFileOpenDialog(const wchar_t *title = nullptr, bool modal = false,
			IGUIElement *parent = nullptr, s32 id = -1, bool restoreCWD = false,
			const io::path::char_type *startDir = nullptr) = 0;
};

// Any of the three may be null. The caller owns the result.
IGUIEnvironment *createGUIEnvironment(io::IFileSystem *fs, video::IVideoDriver *driver, IOSOperator *op);

} // namespace gui
} // namespace engine
