#include "engine/gui/CGUIEnvironment.h"

#include "engine/gui/CGUIButton.h"
#include "engine/gui/CGUIComboBox.h"
#include "engine/gui/CGUIEditBox.h"
#include "engine/gui/CGUIListBox.h"
#include "engine/gui/CGUIFileOpenDialog.h"
#include "engine/gui/CGUIFont.h"
#include "engine/gui/CGUIImageAndCheckBox.h"
#include "engine/gui/CGUIScrollBar.h"
#include "engine/gui/CGUISkin.h"
#include "engine/gui/CGUISpriteBank.h"
#include "engine/gui/CGUIStaticText.h"
#include "engine/gui/CGUITabControl.h"
#include "engine/io/IReadFile.h"
#include "engine/io/read_files.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/SNamedPath.h"
#include "engine/os/logger.h"
#include "engine/os/IOSOperator.h"
#include "engine/os/timer.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace gui
{

namespace
{

core::rect<s32> screenRectOf(const video::IVideoDriver *driver)
{
	if (!driver)
		return {};
	const core::dimension2d<u32> &size = driver->getScreenSize();
	return core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height));
}

SEvent guiEventFor(IGUIElement *caller, IGUIElement *element, EGUI_EVENT_TYPE type)
{
	SEvent e(EET_GUI_EVENT);
	e.GUIEvent.Caller = caller;
	e.GUIEvent.Element = element;
	e.GUIEvent.EventType = type;
	return e;
}

} // namespace

CGUIEnvironment::CGUIEnvironment(io::IFileSystem *fs, video::IVideoDriver *driver, IOSOperator *op) :
	IGUIElement(EGUIET_ROOT, this, nullptr, 0, screenRectOf(driver)),
	Driver(driver),
	FileSystem(fs),
	Operator(op)
{
	if (Driver)
		Driver->grab();
	if (FileSystem)
		FileSystem->grab();
	if (Operator)
		Operator->grab();
	loadBuiltInFont();
	IGUISkin *skin = createSkin();
	setSkin(skin);
	skin->drop();
	setTabGroup(true);
}

const char *const CGUIEnvironment::DefaultFontName = "#DefaultFont";

void CGUIEnvironment::loadBuiltInFont()
{
	// Widgets need a font even in an environment without a file system.
	io::IReadFile *file = FileSystem ? FileSystem->createMemoryReadFile(BuiltInFontData,
											   static_cast<s32>(BuiltInFontDataSize), DefaultFontName, false)
									 : io::createMemoryReadFile(BuiltInFontData, BuiltInFontDataSize, DefaultFontName, false);
	if (!file) {
		os::Printer::log("Error: Could not load built-in Font.", ELL_ERROR);
		return;
	}
	CGUIFont *font = new CGUIFont(this, DefaultFontName);
	if (!font->load(file)) {
		os::Printer::log("Error: Could not load built-in Font.", ELL_ERROR);
		font->drop();
		file->drop();
		return;
	}
	Fonts.emplace(io::SNamedPath::PathToName(DefaultFontName), font);
	file->drop();
}

CGUIEnvironment::~CGUIEnvironment()
{
	processDeletionQueue();
	dropUnlessRoot(HoveredNoSubelement);
	dropUnlessRoot(Hovered);
	HoveredNoSubelement = Hovered = nullptr;
	if (Focus) {
		Focus->drop();
		Focus = nullptr;
	}
	if (ToolTip.Element) {
		ToolTip.Element->drop();
		ToolTip.Element = nullptr;
	}
	if (CurrentSkin) {
		CurrentSkin->drop();
		CurrentSkin = nullptr;
	}
	for (auto &[name, font] : Fonts)
		font->drop();
	Fonts.clear();
	for (auto &[name, bank] : Banks)
		bank->drop();
	Banks.clear();
	if (Operator)
		Operator->drop();
	if (FileSystem)
		FileSystem->drop();
	if (Driver)
		Driver->drop();
	// The children go with the element base, which still sees this
	// environment alive as their Environment.
}

void CGUIEnvironment::grabUnlessRoot(IGUIElement *element)
{
	if (element && element != this)
		element->grab();
}

void CGUIEnvironment::dropUnlessRoot(IGUIElement *element)
{
	if (element && element != this)
		element->drop();
}

void CGUIEnvironment::drawAll(bool useScreenSize)
{
	if (useScreenSize && Driver) {
		const core::rect<s32> screen = screenRectOf(Driver);
		if (AbsoluteRect != screen)
			setRelativePosition(screen);
	}
	if (ToolTip.Element)
		bringToFront(ToolTip.Element);
	draw();
	OnPostRender(os::Timer::getTime());
	processDeletionQueue();
}

void CGUIEnvironment::processDeletionQueue()
{
	// Indexed: removing an element may queue further ones.
	for (size_t i = 0; i < DeletionQueue.size(); ++i) {
		IGUIElement *element = DeletionQueue[i];
		element->remove();
		element->drop();
	}
	DeletionQueue.clear();
}

void CGUIEnvironment::addToDeletionQueue(IGUIElement *element)
{
	if (!element)
		return;
	element->grab();
	DeletionQueue.push_back(element);
}

bool CGUIEnvironment::setFocus(IGUIElement *element)
{
	if (Focus == element)
		return false;
	if (element == this)
		element = nullptr;
	if (element)
		element->grab();

	if (Focus) {
		IGUIElement *old = Focus;
		old->grab();
		const bool refused = old->OnEvent(guiEventFor(old, element, EGET_ELEMENT_FOCUS_LOST));
		old->drop();
		if (refused) {
			if (element)
				element->drop();
			return false;
		}
	}
	if (element) {
		if (element->OnEvent(guiEventFor(element, Focus, EGET_ELEMENT_FOCUSED))) {
			element->drop();
			return false;
		}
	}
	if (Focus)
		Focus->drop();
	Focus = element;
	return true;
}

bool CGUIEnvironment::removeFocus(IGUIElement *element)
{
	if (element && element == Focus) {
		if (Focus->OnEvent(guiEventFor(Focus, nullptr, EGET_ELEMENT_FOCUS_LOST)))
			return false;
	}
	if (Focus) {
		Focus->drop();
		Focus = nullptr;
	}
	return true;
}

bool CGUIEnvironment::hasFocus(const IGUIElement *element, bool checkSubElements) const
{
	if (element == Focus)
		return true;
	if (!element || !checkSubElements)
		return false;
	for (const IGUIElement *e = Focus; e && e->isSubElement(); e = e->getParent()) {
		if (e->getParent() == element)
			return true;
	}
	return false;
}

void CGUIEnvironment::clear()
{
	if (Focus) {
		Focus->drop();
		Focus = nullptr;
	}
	dropUnlessRoot(Hovered);
	dropUnlessRoot(HoveredNoSubelement);
	if (Hovered != this)
		Hovered = nullptr;
	if (HoveredNoSubelement != this)
		HoveredNoSubelement = nullptr;
	removeAllChildren();
}

void CGUIEnvironment::updateHoveredElement(core::vector2d<s32> mousePos)
{
	IGUIElement *lastHovered = Hovered;
	IGUIElement *lastHoveredNoSubelement = HoveredNoSubelement;
	LastHoveredMousePos = mousePos;

	Hovered = getElementFromPoint(mousePos);
	if (ToolTip.Element && Hovered == ToolTip.Element) {
		removeToolTip();
		Hovered = getElementFromPoint(mousePos);
	}
	HoveredNoSubelement = Hovered;
	while (HoveredNoSubelement && HoveredNoSubelement->isSubElement())
		HoveredNoSubelement = HoveredNoSubelement->getParent();
	grabUnlessRoot(Hovered);
	grabUnlessRoot(HoveredNoSubelement);

	if (Hovered != lastHovered) {
		if (lastHovered)
			lastHovered->OnEvent(guiEventFor(lastHovered, nullptr, EGET_ELEMENT_LEFT));
		if (Hovered)
			Hovered->OnEvent(guiEventFor(Hovered, Hovered, EGET_ELEMENT_HOVERED));
	}
	if (HoveredNoSubelement != lastHoveredNoSubelement) {
		removeToolTip();
		if (HoveredNoSubelement)
			ToolTip.EnterTime = os::Timer::getTime();
	}

	dropUnlessRoot(lastHovered);
	dropUnlessRoot(lastHoveredNoSubelement);
}

bool CGUIEnvironment::postEventFromUser(const SEvent &event)
{
	switch (event.EventType) {
	case EET_MOUSE_INPUT_EVENT: {
		updateHoveredElement(core::vector2d<s32>(event.MouseInput.X, event.MouseInput.Y));
		if (Hovered != Focus) {
			IGUIElement *candidate = Hovered;
			if (candidate && !candidate->isEnabled() && !canFocusDisabled())
				candidate = nullptr;
			const EMOUSE_INPUT_EVENT kind = event.MouseInput.EventKind;
			if (((FocusFlags & EFF_SET_ON_LMOUSE_DOWN) && kind == EMIE_LMOUSE_PRESSED_DOWN) ||
					((FocusFlags & EFF_SET_ON_RMOUSE_DOWN) && kind == EMIE_RMOUSE_PRESSED_DOWN) ||
					((FocusFlags & EFF_SET_ON_MOUSE_OVER) && kind == EMIE_MOUSE_MOVED))
				setFocus(candidate);
		}
		if (Focus) {
			// Held while it handles the event: it may drop out of the tree.
			IGUIElement *focus = Focus;
			focus->grab();
			const bool absorbed = focus->OnEvent(event);
			focus->drop();
			if (absorbed)
				return true;
			if (Focus)
				return false;
		}
		if (!Hovered)
			return false;
		IGUIElement *hovered = Hovered;
		hovered->grab();
		const bool absorbed = hovered->OnEvent(event);
		hovered->drop();
		return absorbed;
	}
	case EET_KEY_INPUT_EVENT: {
		if (Focus) {
			IGUIElement *focus = Focus;
			focus->grab();
			const bool absorbed = focus->OnEvent(event);
			focus->drop();
			if (absorbed)
				return true;
		}
		if ((FocusFlags & EFF_SET_ON_TAB) && event.KeyInput.PressedDown && event.KeyInput.Key == KEY_TAB) {
			IGUIElement *next = getNextElement(event.KeyInput.Shift, event.KeyInput.Control);
			if (next && next != Focus)
				return setFocus(next);
		}
		return false;
	}
	case EET_STRING_INPUT_EVENT:
	case EET_GAMEPAD_BUTTON_EVENT:
	case EET_GAMEPAD_AXIS_EVENT: {
		if (!Focus)
			return false;
		IGUIElement *focus = Focus;
		focus->grab();
		const bool absorbed = focus->OnEvent(event);
		focus->drop();
		return absorbed;
	}
	default:
		return false;
	}
}

IGUIElement *CGUIEnvironment::getNextElement(bool reverse, bool group)
{
	IGUIElement *startPos = Focus ? Focus->getTabGroup() : nullptr;
	s32 startOrder = -1;
	if (group && startPos) {
		startOrder = startPos->getTabOrder();
	} else if (!group && Focus && !Focus->isTabGroup()) {
		startOrder = Focus->getTabOrder();
		for (IGUIElement *e = Focus->getParent(); startOrder == -1 && e; e = e->getParent())
			startOrder = e->getTabOrder();
	}
	if (group || !startPos)
		startPos = this;

	IGUIElement *first = nullptr;
	IGUIElement *closest = nullptr;
	startPos->IGUIElement::getNextElement(startOrder, reverse, group, first, closest, false, canFocusDisabled());
	if (closest)
		return closest;
	if (first)
		return first;
	return group ? this : nullptr;
}

bool CGUIEnvironment::OnEvent(const SEvent &event)
{
	if (!UserReceiver)
		return false;
	if (event.EventType == EET_MOUSE_INPUT_EVENT || event.EventType == EET_KEY_INPUT_EVENT)
		return false;
	if (event.EventType == EET_GUI_EVENT && event.GUIEvent.Caller == this)
		return false;
	return UserReceiver->OnEvent(event);
}

IGUISpriteBank *CGUIEnvironment::getSpriteBank(const io::path &filename)
{
	const auto found = Banks.find(io::SNamedPath::PathToName(filename));
	if (found != Banks.end())
		return found->second;
	if (filename != "#DefaultFont" && (!FileSystem || !FileSystem->existFile(filename)))
		os::Printer::log("Could not load sprite bank because the file does not exist", filename, ELL_DEBUG);
	return nullptr;
}

IGUISpriteBank *CGUIEnvironment::addEmptySpriteBank(const io::path &name)
{
	const io::path key = io::SNamedPath::PathToName(name);
	if (Banks.count(key))
		return nullptr;
	IGUISpriteBank *bank = new CGUISpriteBank(this);
	Banks.emplace(key, bank);
	return bank;
}

IGUIImageList *CGUIEnvironment::createImageList(video::ITexture *texture, core::dimension2d<s32> imageSize,
		bool useAlphaChannel)
{
	CGUIImageList *list = new CGUIImageList(Driver);
	if (!list->createImageList(texture, imageSize, useAlphaChannel)) {
		list->drop();
		return nullptr;
	}
	return list;
}

void CGUIEnvironment::removeToolTip()
{
	if (!ToolTip.Element)
		return;
	ToolTip.Element->remove();
	ToolTip.Element->drop();
	ToolTip.Element = nullptr;
}

void CGUIEnvironment::OnPostRender(u32 time)
{
	IGUIElement *target = HoveredNoSubelement;
	if (!ToolTip.Element && target && target != this && CurrentSkin &&
			(time - ToolTip.EnterTime >= ToolTip.LaunchTime ||
					(time - ToolTip.LastTime >= ToolTip.RelaunchTime && time - ToolTip.LastTime < ToolTip.LaunchTime)) &&
			!target->getToolTipText().empty()) {
		IGUIFont *font = CurrentSkin->getFont(EGDF_TOOLTIP);
		if (font) {
			const core::string<wchar_t> &text = target->getToolTipText();
			core::dimension2d<s32> size(font->getDimension(text.c_str()));
			size.Width += 2 * CurrentSkin->getSize(EGDS_TEXT_DISTANCE_X);
			size.Height += 2 * CurrentSkin->getSize(EGDS_TEXT_DISTANCE_Y);
			const core::vector2d<s32> &mouse = LastHoveredMousePos;
			core::rect<s32> r(mouse.X, mouse.Y - size.Height - 1, mouse.X + size.Width, mouse.Y - 2);
			const core::rect<s32> &screen = AbsoluteRect;
			if (screen.getWidth() >= r.getWidth() && screen.getHeight() >= r.getHeight()) {
				auto shift = [&r](s32 dx, s32 dy) {
					r.UpperLeftCorner.X += dx;
					r.LowerRightCorner.X += dx;
					r.UpperLeftCorner.Y += dy;
					r.LowerRightCorner.Y += dy;
				};
				if (r.LowerRightCorner.X > screen.LowerRightCorner.X)
					shift(screen.LowerRightCorner.X - r.LowerRightCorner.X, 0);
				if (r.LowerRightCorner.Y > screen.LowerRightCorner.Y)
					shift(0, screen.LowerRightCorner.Y - r.LowerRightCorner.Y);
				if (r.UpperLeftCorner.X < screen.UpperLeftCorner.X)
					shift(screen.UpperLeftCorner.X - r.UpperLeftCorner.X, 0);
				if (r.UpperLeftCorner.Y < screen.UpperLeftCorner.Y)
					shift(0, screen.UpperLeftCorner.Y - r.UpperLeftCorner.Y);
			}
			IGUIStaticText *tip = addStaticText(text.c_str(), r, true, true, this, -1, true);
			tip->setOverrideColor(CurrentSkin->getColor(EGDC_TOOLTIP));
			tip->setBackgroundColor(CurrentSkin->getColor(EGDC_TOOLTIP_BACKGROUND));
			tip->setOverrideFont(font);
			tip->setSubElement(true);
			tip->grab();
			ToolTip.Element = tip;
			core::rect<s32> fitted = tip->getRelativePosition();
			fitted.LowerRightCorner.Y = fitted.UpperLeftCorner.Y + tip->getTextHeight();
			tip->setRelativePosition(fitted);
		}
	}
	if (ToolTip.Element && ToolTip.Element->isVisible()) {
		ToolTip.LastTime = time;
		if (!HoveredNoSubelement || !HoveredNoSubelement->isVisible() || !HoveredNoSubelement->getParent())
			removeToolTip();
	}
	IGUIElement::OnPostRender(time);
}

void CGUIEnvironment::setSkin(IGUISkin *skin)
{
	if (skin == CurrentSkin)
		return;
	if (skin)
		skin->grab();
	if (CurrentSkin)
		CurrentSkin->drop();
	CurrentSkin = skin;
}

IGUISkin *CGUIEnvironment::createSkin()
{
	CGUISkin *skin = new CGUISkin(Driver);
	IGUIFont *font = getBuiltInFont();
	if (font) {
		skin->setFont(font);
		if (font->getType() == EGFT_BITMAP)
			skin->setSpriteBank(static_cast<IGUIFontBitmap *>(font)->getSpriteBank());
	}
	return skin;
}

IGUIFont *CGUIEnvironment::getFont(const io::path &filename)
{
	const io::path key = io::SNamedPath::PathToName(filename);
	const auto found = Fonts.find(key);
	if (found != Fonts.end())
		return found->second;
	if (!FileSystem || !FileSystem->existFile(filename)) {
		os::Printer::log("Could not load font because the file does not exist", filename, ELL_ERROR);
		return nullptr;
	}
	CGUIFont *font = new CGUIFont(this, filename);
	if (!font->load(filename)) {
		font->drop();
		return nullptr;
	}
	Fonts.emplace(key, font);
	return font;
}

IGUIFont *CGUIEnvironment::addFont(const io::path &name, IGUIFont *font)
{
	if (!font)
		return nullptr;
	const io::path key = io::SNamedPath::PathToName(name);
	const auto found = Fonts.find(key);
	if (found != Fonts.end())
		return found->second;
	font->grab();
	Fonts.emplace(key, font);
	return font;
}

void CGUIEnvironment::removeFont(IGUIFont *font)
{
	if (!font)
		return;
	for (auto it = Fonts.begin(); it != Fonts.end(); ++it) {
		if (it->second == font) {
			it->second->drop();
			Fonts.erase(it);
			return;
		}
	}
}

IGUIFont *CGUIEnvironment::getBuiltInFont() const
{
	return Fonts.empty() ? nullptr : Fonts.begin()->second;
}

// The factories hand the widget to the tree and give up their own reference.
IGUIButton *CGUIEnvironment::addButton(const core::rect<s32> &rectangle, IGUIElement *parent, s32 id,
		const wchar_t *text, const wchar_t *tooltiptext)
{
	IGUIButton *button = new CGUIButton(this, parentOrRoot(parent), id, rectangle, false);
	if (text)
		button->setText(text);
	if (tooltiptext)
		button->setToolTipText(tooltiptext);
	button->drop();
	return button;
}

IGUIScrollBar *CGUIEnvironment::addScrollBar(bool horizontal, const core::rect<s32> &rectangle,
		IGUIElement *parent, s32 id)
{
	IGUIScrollBar *bar = new CGUIScrollBar(this, parentOrRoot(parent), id, rectangle, horizontal, false);
	bar->drop();
	return bar;
}

IGUIImage *CGUIEnvironment::addImage(video::ITexture *image, core::vector2d<s32> pos, bool useAlphaChannel,
		IGUIElement *parent, s32 id, const wchar_t *text)
{
	core::dimension2d<s32> size(0, 0);
	if (image)
		size = core::dimension2d<s32>(image->getOriginalSize());
	IGUIImage *element = new CGUIImage(this, parentOrRoot(parent), id, core::rect<s32>(pos, size));
	if (text)
		element->setText(text);
	if (useAlphaChannel)
		element->setUseAlphaChannel(true);
	if (image)
		element->setImage(image);
	element->drop();
	return element;
}

IGUIImage *CGUIEnvironment::addImage(const core::rect<s32> &rectangle, IGUIElement *parent, s32 id,
		const wchar_t *text, bool useAlphaChannel)
{
	IGUIImage *element = new CGUIImage(this, parentOrRoot(parent), id, rectangle);
	if (text)
		element->setText(text);
	if (useAlphaChannel)
		element->setUseAlphaChannel(true);
	element->drop();
	return element;
}

IGUICheckBox *CGUIEnvironment::addCheckBox(bool checked, const core::rect<s32> &rectangle, IGUIElement *parent,
		s32 id, const wchar_t *text)
{
	IGUICheckBox *box = new CGUICheckBox(checked, this, parentOrRoot(parent), id, rectangle);
	if (text)
		box->setText(text);
	box->drop();
	return box;
}

IGUIStaticText *CGUIEnvironment::addStaticText(const wchar_t *text, const core::rect<s32> &rectangle, bool border,
		bool wordWrap, IGUIElement *parent, s32 id, bool fillBackground)
{
	IGUIStaticText *element =
			new CGUIStaticText(text, border, this, parentOrRoot(parent), id, rectangle, fillBackground);
	element->setWordWrap(wordWrap);
	element->drop();
	return element;
}

IGUIEditBox *CGUIEnvironment::addEditBox(const wchar_t *text, const core::rect<s32> &rectangle, bool border,
		IGUIElement *parent, s32 id)
{
	IGUIEditBox *box = new CGUIEditBox(text, border, this, parentOrRoot(parent), id, rectangle);
	box->drop();
	return box;
}

IGUIListBox *CGUIEnvironment::addListBox(const core::rect<s32> &rectangle, IGUIElement *parent, s32 id,
		bool drawBackground)
{
	CGUIListBox *box = new CGUIListBox(this, parentOrRoot(parent), id, rectangle, true, drawBackground, false);
	IGUISpriteBank *bank = CurrentSkin ? CurrentSkin->getSpriteBank() : nullptr;
	if (!bank) {
		IGUIFont *font = getBuiltInFont();
		if (font && font->getType() == EGFT_BITMAP)
			bank = static_cast<IGUIFontBitmap *>(font)->getSpriteBank();
	}
	box->setSpriteBank(bank);
	box->drop();
	return box;
}

IGUIComboBox *CGUIEnvironment::addComboBox(const core::rect<s32> &rectangle, IGUIElement *parent, s32 id)
{
	IGUIComboBox *box = new CGUIComboBox(this, parentOrRoot(parent), id, rectangle);
	box->drop();
	return box;
}

IGUITabControl *CGUIEnvironment::addTabControl(const core::rect<s32> &rectangle, IGUIElement *parent,
		bool fillbackground, bool border, s32 id)
{
	IGUITabControl *control =
			new CGUITabControl(this, parentOrRoot(parent), rectangle, fillbackground, border, id);
	control->drop();
	return control;
}

IGUITab *CGUIEnvironment::addTab(const core::rect<s32> &rectangle, IGUIElement *parent, s32 id)
{
	IGUITab *tab = new CGUITab(this, parentOrRoot(parent), rectangle, id);
	tab->drop();
	return tab;
}

IGUIFileOpenDialog *CGUIEnvironment::addFileOpenDialog(const wchar_t *title, bool modal, IGUIElement *parent,
		s32 id, bool restoreCWD, const io::path::char_type *startDir)
{
	if (modal)
		return nullptr;
	IGUIFileOpenDialog *dialog =
			new CGUIFileOpenDialog(title, this, parentOrRoot(parent), id, restoreCWD, startDir);
	dialog->drop();
	return dialog;
}

IGUIEnvironment *createGUIEnvironment(io::IFileSystem *fs, video::IVideoDriver *driver, IOSOperator *op)
{
	return new CGUIEnvironment(fs, driver, op);
}

} // namespace gui
} // namespace engine
