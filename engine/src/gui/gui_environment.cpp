#include "engine/gui/CGUIEnvironment.h"

#include "engine/gui/CGUISpriteBank.h"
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
	setTabGroup(true);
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

IGUIEnvironment *createGUIEnvironment(io::IFileSystem *fs, video::IVideoDriver *driver, IOSOperator *op)
{
	return new CGUIEnvironment(fs, driver, op);
}

} // namespace gui
} // namespace engine
