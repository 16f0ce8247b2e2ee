#include "engine/gui/CGUITabControl.h"

#include <algorithm>

#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/gui_rect_helpers.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace gui
{

namespace
{

// Without a skin: the row's height and the arrow buttons' width.
constexpr s32 k_tab_default_height = 32;
constexpr s32 k_tab_default_button_width = 16;
// The row starts this far in from the control's left edge and from its top.
constexpr s32 k_tab_row_inset = 2;

} // namespace

CGUITab::CGUITab(IGUIEnvironment *environment, IGUIElement *parent, const core::rect<s32> &rectangle, s32 id) :
	IGUITab(environment, parent, id, rectangle)
{}

void CGUITab::setTextColor(video::SColor c)
{
	TextColorSet = true;
	TextColor = c;
}

video::SColor CGUITab::getTextColor() const
{
	if (TextColorSet)
		return TextColor;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	return skin ? skin->getColor(EGDC_BUTTON_TEXT) : video::SColor(0xFF000000);
}

void CGUITab::draw()
{
	if (!IsVisible)
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (skin && DrawBackground)
		skin->draw2DRectangle(this, BackgroundColor, AbsoluteRect, &AbsoluteClippingRect);
	IGUIElement::draw();
}

CGUITabControl::CGUITabControl(IGUIEnvironment *environment, IGUIElement *parent, const core::rect<s32> &rectangle,
		bool fillBackground, bool border, s32 id) :
	IGUITabControl(environment, parent, id, rectangle),
	HasBorder(border),
	FillBody(fillBackground)
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	TabHeight = skin ? skin->getSize(EGDS_BUTTON_HEIGHT) + 2 : k_tab_default_height;
	if (Environment) {
		for (IGUIButton **button : {&ScrollLeftButton, &ScrollRightButton}) {
			*button = Environment->addButton(core::rect<s32>(0, 0, 10, 10), this, -1, L"");
			(*button)->setSpriteBank(skin ? skin->getSpriteBank() : nullptr);
			(*button)->setVisible(false);
			(*button)->setSubElement(true);
			(*button)->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
			(*button)->setOverrideFont(Environment->getBuiltInFont());
			(*button)->grab();
		}
	}
	setTabVerticalAlignment(EGUIA_UPPERLEFT);
	refreshSprites();
}

CGUITabControl::~CGUITabControl()
{
	for (IGUITab *tab : Tabs)
		if (tab)
			tab->drop();
	if (ScrollLeftButton)
		ScrollLeftButton->drop();
	if (ScrollRightButton)
		ScrollRightButton->drop();
}

IGUIFont *CGUITabControl::rowFont() const
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	return skin ? skin->getFont() : nullptr;
}

void CGUITabControl::refreshSprites()
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin || !ScrollLeftButton || !ScrollRightButton)
		return;
	const video::SColor color = skin->getColor(isEnabled() ? EGDC_WINDOW_SYMBOL : EGDC_GRAY_WINDOW_SYMBOL);
	const s32 left = static_cast<s32>(skin->getIcon(EGDI_CURSOR_LEFT));
	const s32 right = static_cast<s32>(skin->getIcon(EGDI_CURSOR_RIGHT));
	for (EGUI_BUTTON_STATE state : {EGBS_BUTTON_UP, EGBS_BUTTON_DOWN}) {
		ScrollLeftButton->setSprite(state, left, color, false);
		ScrollRightButton->setSprite(state, right, color, false);
	}
}

core::rect<s32> CGUITabControl::calcTabPos() const
{
	const s32 w = AbsoluteRect.getWidth();
	const s32 h = AbsoluteRect.getHeight();
	const s32 b = HasBorder ? 1 : 0;
	if (TabVerticalAlignment == EGUIA_UPPERLEFT)
		return core::rect<s32>(b, TabHeight + 2, w - b, h - 1 - b);
	return core::rect<s32>(b, b, w - b, h - TabHeight - 2);
}

IGUITab *CGUITabControl::makeTab(const wchar_t *caption, s32 id)
{
	CGUITab *tab = new CGUITab(Environment, this, calcTabPos(), id);
	tab->setText(caption);
	tab->setAlignment(EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
	tab->setVisible(false);
	// The creation reference becomes the list's; the child list has its own.
	return tab;
}

IGUITab *CGUITabControl::addTab(const wchar_t *caption, s32 id)
{
	IGUITab *tab = makeTab(caption, id);
	Tabs.push_back(tab);
	if (ActiveTab == -1) {
		ActiveTab = static_cast<s32>(Tabs.size()) - 1;
		tab->setVisible(true);
	}
	recalculateScrollBar();
	return tab;
}

s32 CGUITabControl::addTab(IGUITab *tab)
{
	return insertTab(static_cast<s32>(Tabs.size()), tab, false);
}

IGUITab *CGUITabControl::insertTab(s32 index, const wchar_t *caption, s32 id)
{
	if (index < 0 || index > static_cast<s32>(Tabs.size()))
		return nullptr;
	IGUITab *tab = makeTab(caption, id);
	Tabs.insert(Tabs.begin() + index, tab);
	if (ActiveTab == -1) {
		ActiveTab = index;
		setVisibleTab(ActiveTab);
	} else if (ActiveTab >= index) {
		++ActiveTab;
		setVisibleTab(ActiveTab);
	}
	recalculateScrollBar();
	return tab;
}

s32 CGUITabControl::insertTab(s32 index, IGUITab *tab, bool serializationMode)
{
	const s32 count = static_cast<s32>(Tabs.size());
	if (!tab || (index > count && !serializationMode) || getTabIndex(tab) >= 0)
		return -1;
	if (index < 0)
		index = count;
	if (tab->getParent() != this)
		addChild(tab);
	tab->setVisible(false);
	tab->grab();
	if (serializationMode) {
		if (index >= static_cast<s32>(Tabs.size()))
			Tabs.resize(static_cast<size_t>(index) + 1, nullptr);
		if (Tabs[static_cast<size_t>(index)])
			Tabs[static_cast<size_t>(index)]->drop();
		Tabs[static_cast<size_t>(index)] = tab;
		if (index == ActiveTab)
			setVisibleTab(ActiveTab);
	} else {
		Tabs.insert(Tabs.begin() + index, tab);
		if (ActiveTab == -1) {
			ActiveTab = index;
			setVisibleTab(ActiveTab);
		} else if (ActiveTab >= index) {
			++ActiveTab;
			setVisibleTab(ActiveTab);
		}
	}
	recalculateScrollBar();
	return index;
}

void CGUITabControl::removeTab(s32 index)
{
	if (index < 0 || index >= static_cast<s32>(Tabs.size()) || !Tabs[static_cast<size_t>(index)])
		return;
	removeChild(Tabs[static_cast<size_t>(index)]);
}

void CGUITabControl::removeTabButNotChild(s32 index)
{
	if (index < 0 || index >= static_cast<s32>(Tabs.size()))
		return;
	if (Tabs[static_cast<size_t>(index)])
		Tabs[static_cast<size_t>(index)]->drop();
	Tabs.erase(Tabs.begin() + index);
	const s32 count = static_cast<s32>(Tabs.size());
	if (index < ActiveTab) {
		--ActiveTab;
	} else if (index == ActiveTab) {
		if (ActiveTab == count)
			ActiveTab = count - 1;
		setVisibleTab(ActiveTab);
	}
}

void CGUITabControl::removeChild(IGUIElement *child)
{
	if (!child || child->getParent() != this)
		return;
	const s32 held = getTabIndex(child);
	if (held >= 0)
		removeTabButNotChild(held);
	IGUIElement::removeChild(child);
	recalculateScrollBar();
}

void CGUITabControl::clear()
{
	std::vector<IGUITab *> pages;
	pages.swap(Tabs);
	for (IGUITab *tab : pages) {
		if (!tab)
			continue;
		if (tab->getParent() == this)
			IGUIElement::removeChild(tab);
		tab->drop();
	}
	ActiveTab = -1;
	recalculateScrollBar();
}

IGUITab *CGUITabControl::getTab(s32 index) const
{
	if (index < 0 || index >= static_cast<s32>(Tabs.size()))
		return nullptr;
	return Tabs[static_cast<size_t>(index)];
}

s32 CGUITabControl::getTabIndex(const IGUIElement *tab) const
{
	if (!tab)
		return -1;
	for (size_t i = 0; i < Tabs.size(); ++i)
		if (Tabs[i] == tab)
			return static_cast<s32>(i);
	return -1;
}

void CGUITabControl::setVisibleTab(s32 index)
{
	for (size_t i = 0; i < Tabs.size(); ++i)
		if (Tabs[i])
			Tabs[i]->setVisible(static_cast<s32>(i) == index);
}

void CGUITabControl::sendTabChanged()
{
	if (!Parent)
		return;
	SEvent e(EET_GUI_EVENT);
	e.GUIEvent.Caller = this;
	e.GUIEvent.Element = nullptr;
	e.GUIEvent.EventType = EGET_TAB_CHANGED;
	Parent->OnEvent(e);
}

bool CGUITabControl::setActiveTab(s32 index)
{
	if (index < 0 || index >= static_cast<s32>(Tabs.size()))
		return false;
	const s32 old = ActiveTab;
	ActiveTab = index;
	setVisibleTab(index);
	if (index != old)
		sendTabChanged();
	if (ScrollButtonsShown) {
		FirstVisibleTab = calculateScrollIndexFromActive();
		recalculateScrollBar();
	}
	return true;
}

bool CGUITabControl::setActiveTab(IGUITab *tab)
{
	return setActiveTab(getTabIndex(tab));
}

s32 CGUITabControl::calcTabWidth(IGUIFont *font, const wchar_t *text) const
{
	if (!font)
		return 0;
	s32 width = static_cast<s32>(font->getDimension(text).Width) + TabExtraWidth;
	if (TabMaxWidth > 0 && width > TabMaxWidth)
		width = TabMaxWidth;
	return width;
}

bool CGUITabControl::needScrollControl(s32 startIndex, bool withScrollControl, s32 *pos_rightmost) const
{
	IGUIFont *font = rowFont();
	if (!font || Tabs.empty())
		return false;
	const s32 limit = (withScrollControl && ScrollLeftButton)
			? ScrollLeftButton->getAbsolutePosition().UpperLeftCorner.X - k_tab_row_inset
			: AbsoluteRect.LowerRightCorner.X;
	s64 pos = AbsoluteRect.UpperLeftCorner.X + k_tab_row_inset;
	for (size_t i = static_cast<size_t>(std::max(0, startIndex)); i < Tabs.size(); ++i) {
		if (!Tabs[i])
			continue;
		pos += calcTabWidth(font, Tabs[i]->getText());
		if (pos > limit)
			return true;
	}
	if (pos_rightmost)
		*pos_rightmost = static_cast<s32>(pos);
	return false;
}

s32 CGUITabControl::calculateScrollIndexFromActive()
{
	IGUIFont *font = rowFont();
	if (!ScrollButtonsShown || Tabs.empty() || !font || !ScrollLeftButton)
		return 0;
	if (ActiveTab < 0)
		return -1;
	const s32 left = AbsoluteRect.UpperLeftCorner.X + k_tab_row_inset;
	const s32 buttonLeft = ScrollLeftButton->getAbsolutePosition().UpperLeftCorner.X;
	const s32 right = buttonLeft - k_tab_row_inset;
	s32 centre = (AbsoluteRect.UpperLeftCorner.X + buttonLeft) / 2;

	s32 i = ActiveTab;
	bool stopped = false;
	for (; i > 0; --i) {
		IGUITab *tab = Tabs[static_cast<size_t>(i)];
		if (!tab)
			continue;
		s32 w = calcTabWidth(font, tab->getText());
		if (i == ActiveTab)
			w /= 2;
		if (centre - w < left) {
			stopped = true;
			break;
		}
		centre -= w;
	}
	if (!stopped)
		return 0;
	if (needScrollControl(i, true))
		return i;
	s32 p = 0;
	needScrollControl(i, true, &p);
	for (s32 j = i - 1; j >= 1; --j) {
		IGUITab *tab = Tabs[static_cast<size_t>(j)];
		if (!tab)
			continue;
		p += calcTabWidth(font, tab->getText());
		if (p > right)
			return j + 1;
	}
	return 1;
}

void CGUITabControl::recalculateScrollBar()
{
	if (!ScrollLeftButton || !ScrollRightButton)
		return;
	ScrollButtonsShown = needScrollControl(0, false) || FirstVisibleTab > 0;
	ScrollLeftButton->setVisible(ScrollButtonsShown);
	ScrollRightButton->setVisible(ScrollButtonsShown);
	bringToFront(ScrollLeftButton);
	bringToFront(ScrollRightButton);
}

void CGUITabControl::recalculateScrollButtonPlacement()
{
	if (!ScrollLeftButton || !ScrollRightButton)
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	const s32 height = TabHeight - 2 < 0 ? TabHeight : TabHeight - 2;
	const s32 width = skin ? std::min(skin->getSize(EGDS_WINDOW_BUTTON_WIDTH), TabHeight) : k_tab_default_button_width;
	const s32 x = RelativeRect.getWidth() - static_cast<s32>(2.5 * width) - 1;
	s32 y;
	if (TabVerticalAlignment == EGUIA_UPPERLEFT) {
		y = TabHeight / 2 - height / 2 + 2;
		for (IGUIButton *b : {ScrollLeftButton, ScrollRightButton})
			b->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
	} else {
		y = RelativeRect.getHeight() - TabHeight / 2 - height / 2 - 2;
		for (IGUIButton *b : {ScrollLeftButton, ScrollRightButton})
			b->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT);
	}
	ScrollLeftButton->setRelativePosition(core::rect<s32>(x, y, x + width, y + height));
	ScrollRightButton->setRelativePosition(core::rect<s32>(x + width + 1, y, x + 2 * width + 1, y + height));
}

void CGUITabControl::setTabHeight(s32 height)
{
	TabHeight = std::max(0, height);
	recalculateScrollButtonPlacement();
	recalculateScrollBar();
}

void CGUITabControl::setTabVerticalAlignment(EGUI_ALIGNMENT alignment)
{
	TabVerticalAlignment = alignment;
	recalculateScrollButtonPlacement();
	recalculateScrollBar();
	const core::rect<s32> page = calcTabPos();
	for (IGUITab *tab : Tabs)
		if (tab)
			tab->setRelativePosition(page);
}

void CGUITabControl::setTabExtraWidth(s32 extraWidth)
{
	TabExtraWidth = std::max(0, extraWidth);
	recalculateScrollBar();
}

void CGUITabControl::scrollLeft()
{
	if (FirstVisibleTab > 0)
		--FirstVisibleTab;
	recalculateScrollBar();
}

void CGUITabControl::scrollRight()
{
	if (FirstVisibleTab < static_cast<s32>(Tabs.size()) - 1 && needScrollControl(FirstVisibleTab, true))
		++FirstVisibleTab;
	recalculateScrollBar();
}

void CGUITabControl::updateAbsolutePosition()
{
	IGUIElement::updateAbsolutePosition();
	recalculateScrollBar();
}

s32 CGUITabControl::getTabAt(s32 xpos, s32 ypos) const
{
	IGUIFont *font = rowFont();
	if (!font)
		return -1;
	core::rect<s32> row = AbsoluteRect;
	if (TabVerticalAlignment == EGUIA_UPPERLEFT) {
		row.UpperLeftCorner.Y = AbsoluteRect.UpperLeftCorner.Y + k_tab_row_inset;
		row.LowerRightCorner.Y = row.UpperLeftCorner.Y + TabHeight;
	} else {
		row.UpperLeftCorner.Y = AbsoluteRect.LowerRightCorner.Y - TabHeight;
		row.LowerRightCorner.Y = AbsoluteRect.LowerRightCorner.Y;
	}
	if (!containsPoint(row, core::vector2d<s32>(xpos, ypos)))
		return -1;
	const s32 scrollLimit =
			ScrollLeftButton ? ScrollLeftButton->getAbsolutePosition().UpperLeftCorner.X - k_tab_row_inset : 0;
	s32 pos = AbsoluteRect.UpperLeftCorner.X + k_tab_row_inset;
	for (size_t i = static_cast<size_t>(std::max(0, FirstVisibleTab)); i < Tabs.size(); ++i) {
		if (!Tabs[i])
			continue;
		s32 width = calcTabWidth(font, Tabs[i]->getText());
		bool last = false;
		if (ScrollButtonsShown && pos + width > scrollLimit) {
			width = scrollLimit - pos;
			last = true;
		}
		if (xpos >= pos && xpos <= pos + width)
			return static_cast<s32>(i);
		pos += width;
		if (last)
			break;
	}
	return -1;
}

bool CGUITabControl::OnEvent(const SEvent &event)
{
	if (isEnabled()) {
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == EGET_BUTTON_CLICKED) {
			if (event.GUIEvent.Caller == ScrollLeftButton) {
				scrollLeft();
				return true;
			}
			if (event.GUIEvent.Caller == ScrollRightButton) {
				scrollRight();
				return true;
			}
		}
		if (event.EventType == EET_MOUSE_INPUT_EVENT && event.MouseInput.EventKind == EMIE_LMOUSE_LEFT_UP) {
			const s32 tab = getTabAt(event.MouseInput.X, event.MouseInput.Y);
			if (tab >= 0) {
				setActiveTab(tab);
				return true;
			}
		}
	}
	return Parent ? Parent->OnEvent(event) : false;
}

void CGUITabControl::draw()
{
	if (!IsVisible)
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin)
		return;
	IGUIFont *font = skin->getFont();
	video::IVideoDriver *driver = Environment->getVideoDriver();
	if (Tabs.empty() && driver)
		driver->draw2DRectangle(skin->getColor(EGDC_3D_HIGH_LIGHT), AbsoluteRect, &AbsoluteClippingRect);
	if (!font)
		return;

	core::rect<s32> frame = AbsoluteRect;
	if (TabVerticalAlignment == EGUIA_UPPERLEFT) {
		frame.UpperLeftCorner.Y = AbsoluteRect.UpperLeftCorner.Y + k_tab_row_inset;
		frame.LowerRightCorner.Y = frame.UpperLeftCorner.Y + TabHeight;
	} else {
		frame.UpperLeftCorner.Y = AbsoluteRect.LowerRightCorner.Y - TabHeight - 1;
		frame.LowerRightCorner.Y = AbsoluteRect.LowerRightCorner.Y - 2;
	}

	const s32 scrollLimit =
			ScrollLeftButton ? ScrollLeftButton->getAbsolutePosition().UpperLeftCorner.X - k_tab_row_inset : 0;
	s32 pos = AbsoluteRect.UpperLeftCorner.X + k_tab_row_inset;
	bool lastCut = false;
	s32 activeLeft = 0, activeRight = 0;
	IGUITab *activeTab = nullptr;
	for (size_t i = static_cast<size_t>(std::max(0, FirstVisibleTab)); i < Tabs.size(); ++i) {
		IGUITab *tab = Tabs[i];
		if (!tab)
			continue;
		s32 width = calcTabWidth(font, tab->getText());
		if (ScrollButtonsShown && scrollLimit - pos < width) {
			width = scrollLimit - pos;
			lastCut = true;
		}
		frame.UpperLeftCorner.X = pos;
		frame.LowerRightCorner.X = pos + width;
		pos += width;
		if (static_cast<s32>(i) == ActiveTab) {
			activeLeft = frame.UpperLeftCorner.X;
			activeRight = frame.LowerRightCorner.X;
			activeTab = tab;
		} else {
			skin->draw3DTabButton(this, false, frame, &AbsoluteClippingRect, TabVerticalAlignment);
			const core::rect<s32> textClip = clippedTo(frame, AbsoluteClippingRect);
			font->draw(tab->getText(), frame, tab->getTextColor(), true, true, &textClip);
		}
		if (lastCut)
			break;
	}

	// The separator between the row and the body, open under the active tab.
	core::rect<s32> line = frame;
	line.UpperLeftCorner.X = AbsoluteRect.UpperLeftCorner.X;
	line.LowerRightCorner.X = AbsoluteRect.LowerRightCorner.X;
	video::SColor lineColor;
	if (TabVerticalAlignment == EGUIA_UPPERLEFT) {
		line.UpperLeftCorner.Y = frame.LowerRightCorner.Y - 1;
		line.LowerRightCorner.Y = frame.LowerRightCorner.Y;
		lineColor = skin->getColor(EGDC_3D_HIGH_LIGHT);
	} else {
		line.UpperLeftCorner.Y = frame.UpperLeftCorner.Y - 1;
		line.LowerRightCorner.Y = frame.UpperLeftCorner.Y;
		lineColor = skin->getColor(EGDC_3D_DARK_SHADOW);
	}
	if (activeTab && activeLeft != 0 && activeRight != 0) {
		core::rect<s32> active = frame;
		active.UpperLeftCorner.X = activeLeft - 2;
		active.LowerRightCorner.X = activeRight + 2;
		if (TabVerticalAlignment == EGUIA_UPPERLEFT)
			active.UpperLeftCorner.Y -= 2;
		else
			active.LowerRightCorner.Y += 2;
		skin->draw3DTabButton(this, true, active, &AbsoluteClippingRect, TabVerticalAlignment);
		const core::rect<s32> textClip = clippedTo(active, AbsoluteClippingRect);
		font->draw(activeTab->getText(), active, activeTab->getTextColor(), true, true, &textClip);
		if (driver) {
			core::rect<s32> before = line;
			before.LowerRightCorner.X = activeLeft - 1;
			core::rect<s32> after = line;
			after.UpperLeftCorner.X = activeRight;
			driver->draw2DRectangle(lineColor, before, &AbsoluteClippingRect);
			driver->draw2DRectangle(lineColor, after, &AbsoluteClippingRect);
		}
	} else if (driver) {
		driver->draw2DRectangle(lineColor, line, &AbsoluteClippingRect);
	}

	skin->draw3DTabBody(this, HasBorder, FillBody, AbsoluteRect, &AbsoluteClippingRect, TabHeight,
			TabVerticalAlignment);

	if (ScrollLeftButton)
		ScrollLeftButton->setEnabled(FirstVisibleTab > 0);
	if (ScrollRightButton)
		ScrollRightButton->setEnabled(lastCut);
	refreshSprites();
	IGUIElement::draw();
}

} // namespace gui
} // namespace engine
