#include "engine/gui/CGUIListBox.h"

#include <algorithm>

#include "engine/gui/CGUIScrollBar.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/gui/gui_rect_helpers.h"
#include "engine/key_codes.h"
#include "engine/os/timer.h"

namespace engine
{
namespace gui
{

namespace
{

// A second release over the same item within this time selects it again;
// typed characters within it extend the type-ahead search.
constexpr u32 k_list_selected_again_ms = 500;
constexpr u32 k_list_type_ahead_ms = 500;
// Room above and below the text of a line.
constexpr s32 k_list_item_padding = 4;
// Text and icons start this far into their line.
constexpr s32 k_list_text_inset = 3;

// Whether text begins with prefix, the letters A to Z folded to lower case.
bool beginsWithFolded(const core::string<wchar_t> &text, const core::string<wchar_t> &prefix)
{
	if (text.size() < prefix.size())
		return false;
	for (u32 i = 0; i < prefix.size(); ++i)
		if (core::ascii_lower(text[i]) != core::ascii_lower(prefix[i]))
			return false;
	return true;
}

} // namespace

CGUIListBox::CGUIListBox(IGUIEnvironment *environment, IGUIElement *parent, s32 id, core::rect<s32> rectangle,
		bool clip, bool drawBack, bool moveOverSelect) :
	IGUIListBox(environment, parent, id, rectangle),
	DrawBackground(drawBack),
	SelectOnHover(moveOverSelect)
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	// Our reference is the creation one; the child list holds its own.
	VerticalScrollBar = new CGUIScrollBar(Environment, this, -1, core::rect<s32>(0, 0, 1, 1), false, !clip);
	VerticalScrollBar->setSubElement(true);
	VerticalScrollBar->setTabStop(false);
	VerticalScrollBar->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
	VerticalScrollBar->setVisible(false);
	VerticalScrollBar->setPos(0);
	updateScrollBarSize(skin ? skin->getSize(EGDS_SCROLLBAR_SIZE) : 0);

	setNotClipped(!clip);
	setTabStop(true);
	setTabOrder(-1);
	updateAbsolutePosition();
}

CGUIListBox::~CGUIListBox()
{
	if (VerticalScrollBar)
		VerticalScrollBar->drop();
	if (Font)
		Font->drop();
	if (SpriteBank)
		SpriteBank->drop();
}

const wchar_t *CGUIListBox::getListItem(u32 index) const
{
	return index < Items.size() ? Items[index].Text.c_str() : nullptr;
}

u32 CGUIListBox::addItem(const wchar_t *text, s32 icon)
{
	ListItem item;
	item.Text = text;
	item.Icon = icon;
	Items.push_back(std::move(item));
	recalculateItemHeight();
	recalculateItemWidth(icon);
	return static_cast<u32>(Items.size() - 1);
}

void CGUIListBox::removeItem(u32 index)
{
	if (index >= Items.size())
		return;
	const s32 removed = static_cast<s32>(index);
	if (removed == Selected) {
		Selected = -1;
	} else if (removed < Selected) {
		// The selection stays on the same item, one place up.
		--Selected;
		LastSelectTime = os::Timer::getTime();
	}
	Items.erase(Items.begin() + index);
	recalculateItemHeight();
}

s32 CGUIListBox::getItemAt(s32 xpos, s32 ypos) const
{
	if (xpos < AbsoluteRect.UpperLeftCorner.X || xpos >= AbsoluteRect.LowerRightCorner.X ||
			ypos < AbsoluteRect.UpperLeftCorner.Y || ypos >= AbsoluteRect.LowerRightCorner.Y || ItemHeight == 0)
		return -1;
	const s64 index =
			(static_cast<s64>(ypos) - AbsoluteRect.UpperLeftCorner.Y - 1 + VerticalScrollBar->getPos()) / ItemHeight;
	if (index < 0 || index >= static_cast<s64>(Items.size()))
		return -1;
	return static_cast<s32>(index);
}

s32 CGUIListBox::getIcon(u32 index) const
{
	return index < Items.size() ? Items[index].Icon : -1;
}

void CGUIListBox::setSpriteBank(IGUISpriteBank *bank)
{
	if (bank == SpriteBank)
		return;
	if (SpriteBank)
		SpriteBank->drop();
	SpriteBank = bank;
	if (SpriteBank)
		SpriteBank->grab();
}

void CGUIListBox::clear()
{
	Items.clear();
	IconColumnWidth = 0;
	Selected = -1;
	VerticalScrollBar->setPos(0);
	recalculateItemHeight();
}

void CGUIListBox::setSelected(s32 index)
{
	Selected = (index >= 0 && index < static_cast<s32>(Items.size())) ? index : -1;
	LastSelectTime = os::Timer::getTime();
	recalculateScrollPos();
}

void CGUIListBox::setSelected(const wchar_t *item)
{
	s32 index = -1;
	if (item) {
		for (size_t i = 0; i < Items.size(); ++i) {
			if (Items[i].Text == item) {
				index = static_cast<s32>(i);
				break;
			}
		}
	}
	setSelected(index);
}

void CGUIListBox::setItemOverrideColor(u32 index, video::SColor color)
{
	if (index >= Items.size())
		return;
	for (ListItem::ListItemOverrideColor &o : Items[index].OverrideColors) {
		o.Use = true;
		o.Color = color;
	}
}

void CGUIListBox::setItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType, video::SColor color)
{
	if (index >= Items.size() || colorType < 0 || colorType >= EGUI_LBC_COUNT)
		return;
	Items[index].OverrideColors[colorType].Use = true;
	Items[index].OverrideColors[colorType].Color = color;
}

void CGUIListBox::clearItemOverrideColor(u32 index)
{
	if (index >= Items.size())
		return;
	for (ListItem::ListItemOverrideColor &o : Items[index].OverrideColors)
		o.Use = false;
}

void CGUIListBox::clearItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType)
{
	if (index >= Items.size() || colorType < 0 || colorType >= EGUI_LBC_COUNT)
		return;
	Items[index].OverrideColors[colorType].Use = false;
}

bool CGUIListBox::hasItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType) const
{
	if (index >= Items.size() || colorType < 0 || colorType >= EGUI_LBC_COUNT)
		return false;
	return Items[index].OverrideColors[colorType].Use;
}

video::SColor CGUIListBox::getItemOverrideColor(u32 index, EGUI_LISTBOX_COLOR colorType) const
{
	if (index >= Items.size() || colorType < 0 || colorType >= EGUI_LBC_COUNT)
		return video::SColor(0);
	return Items[index].OverrideColors[colorType].Color;
}

video::SColor CGUIListBox::getItemDefaultColor(EGUI_LISTBOX_COLOR colorType) const
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin)
		return video::SColor(0);
	switch (colorType) {
	case EGUI_LBC_TEXT:
		return skin->getColor(EGDC_BUTTON_TEXT);
	case EGUI_LBC_TEXT_HIGHLIGHT:
		return skin->getColor(EGDC_HIGH_LIGHT_TEXT);
	case EGUI_LBC_ICON:
		return skin->getColor(EGDC_ICON);
	case EGUI_LBC_ICON_HIGHLIGHT:
		return skin->getColor(EGDC_ICON_HIGH_LIGHT);
	default:
		return video::SColor(0);
	}
}

video::SColor CGUIListBox::itemColor(const ListItem &item, EGUI_LISTBOX_COLOR kind) const
{
	return item.OverrideColors[kind].Use ? item.OverrideColors[kind].Color : getItemDefaultColor(kind);
}

void CGUIListBox::setItem(u32 index, const wchar_t *text, s32 icon)
{
	if (index >= Items.size())
		return;
	Items[index].Text = text;
	Items[index].Icon = icon;
	recalculateItemHeight();
	recalculateItemWidth(icon);
}

u32 CGUIListBox::insertItem(u32 index, const wchar_t *text, s32 icon)
{
	// Past the end appends.
	index = std::min(index, static_cast<u32>(Items.size()));
	ListItem item;
	item.Text = text;
	item.Icon = icon;
	Items.insert(Items.begin() + index, std::move(item));
	recalculateItemHeight();
	recalculateItemWidth(icon);
	return index;
}

void CGUIListBox::swapItems(u32 index1, u32 index2)
{
	if (index1 >= Items.size() || index2 >= Items.size())
		return;
	std::swap(Items[index1], Items[index2]);
}

void CGUIListBox::setItemHeight(s32 height)
{
	ItemHeight = height;
	ItemHeightFixed = 1;
}

bool CGUIListBox::getSerializationLabels(EGUI_LISTBOX_COLOR colorType, const char *&useColorLabel,
		const char *&colorLabel)
{
	switch (colorType) {
	case EGUI_LBC_TEXT:
		useColorLabel = "UseColText";
		colorLabel = "ColText";
		return true;
	case EGUI_LBC_TEXT_HIGHLIGHT:
		useColorLabel = "UseColTextHl";
		colorLabel = "ColTextHl";
		return true;
	case EGUI_LBC_ICON:
		useColorLabel = "UseColIcon";
		colorLabel = "ColIcon";
		return true;
	case EGUI_LBC_ICON_HIGHLIGHT:
		useColorLabel = "UseColIconHl";
		colorLabel = "ColIconHl";
		return true;
	default:
		return false;
	}
}

void CGUIListBox::recalculateItemHeight()
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	IGUIFont *font = skin ? skin->getFont() : nullptr;
	if (font != Font) {
		if (Font)
			Font->drop();
		Font = font;
		if (Font)
			Font->grab();
		if (!ItemHeightFixed) {
			ItemHeight = 0;
			if (Font)
				ItemHeight = static_cast<s32>(Font->getDimension(L"A").Height) + k_list_item_padding;
		}
	}
	const s64 content = static_cast<s64>(Items.size()) * ItemHeight;
	ContentHeight = static_cast<s32>(std::min<s64>(content, 0x7FFFFFFF));
	const s32 height = AbsoluteRect.getHeight();
	VerticalScrollBar->setMax(std::max(0, ContentHeight - height));
	const s32 step = std::max(1, ItemHeight);
	VerticalScrollBar->setSmallStep(step);
	VerticalScrollBar->setLargeStep(2 * step);
	VerticalScrollBar->setVisible(ContentHeight > height);
}

void CGUIListBox::recalculateItemWidth(s32 icon)
{
	if (!SpriteBank || icon < 0)
		return;
	core::array<SGUISprite> &sprites = SpriteBank->getSprites();
	if (static_cast<u32>(icon) >= sprites.size() || sprites[static_cast<u32>(icon)].Frames.empty())
		return;
	const u32 rectNumber = sprites[static_cast<u32>(icon)].Frames[0].rectNumber;
	core::array<core::rect<s32>> &positions = SpriteBank->getPositions();
	if (rectNumber >= positions.size())
		return;
	IconColumnWidth = std::max(IconColumnWidth, positions[rectNumber].getWidth());
}

void CGUIListBox::recalculateScrollPos()
{
	if (!AutoScroll)
		return;
	const s32 target = Selected == -1 ? ContentHeight : Selected * ItemHeight;
	const s32 pos = VerticalScrollBar->getPos();
	const s32 offset = target - pos;
	const s32 room = AbsoluteRect.getHeight() - ItemHeight;
	if (offset < 0)
		VerticalScrollBar->setPos(target);
	else if (offset > room)
		VerticalScrollBar->setPos(pos + offset - room);
}

void CGUIListBox::updateScrollBarSize(s32 size)
{
	if (size == VerticalScrollBar->getRelativePosition().getWidth())
		return;
	const s32 w = RelativeRect.getWidth();
	const s32 h = RelativeRect.getHeight();
	VerticalScrollBar->setRelativePosition(core::rect<s32>(w - size, 0, w, h));
}

void CGUIListBox::updateAbsolutePosition()
{
	IGUIElement::updateAbsolutePosition();
	recalculateItemHeight();
}

void CGUIListBox::sendListEvent(EGUI_EVENT_TYPE type)
{
	if (!Parent)
		return;
	SEvent e(EET_GUI_EVENT);
	e.GUIEvent.Caller = this;
	e.GUIEvent.Element = nullptr;
	e.GUIEvent.EventType = type;
	Parent->OnEvent(e);
}

bool CGUIListBox::passOn(const SEvent &event)
{
	return Parent ? Parent->OnEvent(event) : false;
}

void CGUIListBox::selectNew(s32 ypos, bool onlyHover)
{
	const u32 now = os::Timer::getTime();
	const s32 previous = Selected;
	Selected = getItemAt(AbsoluteRect.UpperLeftCorner.X, ypos);
	if (Selected < 0 && !Items.empty())
		Selected = 0;
	recalculateScrollPos();
	const EGUI_EVENT_TYPE type = (Selected == previous && now < LastSelectTime + k_list_selected_again_ms)
			? EGET_LISTBOX_SELECTED_AGAIN
			: EGET_LISTBOX_CHANGED;
	LastSelectTime = now;
	if (!onlyHover)
		sendListEvent(type);
}

bool CGUIListBox::typeAhead(wchar_t c)
{
	const u32 now = os::Timer::getTime();
	if (now - TypeAheadTime > k_list_type_ahead_ms - 1)
		TypeAheadBuffer = core::string<wchar_t>(&c, 1);
	else if (!(TypeAheadBuffer.size() == 1 && TypeAheadBuffer[0] == c))
		TypeAheadBuffer += c;
	TypeAheadTime = now;

	if (Selected >= 0 && TypeAheadBuffer.size() > 1 &&
			beginsWithFolded(Items[static_cast<size_t>(Selected)].Text, TypeAheadBuffer))
		return true;

	const s32 count = static_cast<s32>(Items.size());
	s32 match = -1;
	for (s32 i = Selected + 1; i < count && match < 0; ++i)
		if (beginsWithFolded(Items[static_cast<size_t>(i)].Text, TypeAheadBuffer))
			match = i;
	if (Selected >= 0)
		for (s32 i = 0; i <= Selected && match < 0; ++i)
			if (beginsWithFolded(Items[static_cast<size_t>(i)].Text, TypeAheadBuffer))
				match = i;
	if (match < 0)
		return true;
	if (match != Selected && Parent && !MouseSelecting && !SelectOnHover) {
		Selected = match;
		sendListEvent(EGET_LISTBOX_CHANGED);
	}
	setSelected(match);
	return true;
}

bool CGUIListBox::OnEvent(const SEvent &event)
{
	if (!isEnabled())
		return passOn(event);

	switch (event.EventType) {
	case EET_KEY_INPUT_EVENT: {
		const EKEY_CODE key = event.KeyInput.Key;
		const bool down = event.KeyInput.PressedDown;
		if (key == KEY_TAB)
			return false;
		if (down && (key == KEY_PRIOR || key == KEY_NEXT || key == KEY_END || key == KEY_HOME || key == KEY_UP ||
							key == KEY_DOWN)) {
			const s32 old = Selected;
			const s32 count = static_cast<s32>(Items.size());
			const s32 page = AbsoluteRect.getHeight() / dividingItemHeight();
			s64 next = Selected;
			switch (key) {
			case KEY_PRIOR:
				next -= page;
				break;
			case KEY_NEXT:
				next += page;
				break;
			case KEY_END:
				next = count - 1;
				break;
			case KEY_HOME:
				next = 0;
				break;
			case KEY_UP:
				next -= 1;
				break;
			default:
				next += 1;
				break;
			}
			if (next < 0)
				next = 0;
			if (next >= count)
				next = count - 1;
			Selected = static_cast<s32>(next);
			recalculateScrollPos();
			if (Selected != old && !MouseSelecting && !SelectOnHover)
				sendListEvent(EGET_LISTBOX_CHANGED);
			return true;
		}
		if (!down && (key == KEY_RETURN || key == KEY_SPACE)) {
			sendListEvent(EGET_LISTBOX_SELECTED_AGAIN);
			return true;
		}
		if (down && event.KeyInput.Char)
			return typeAhead(event.KeyInput.Char);
		break;
	}
	case EET_GUI_EVENT:
		if (event.GUIEvent.EventType == EGET_SCROLL_BAR_CHANGED && event.GUIEvent.Caller == VerticalScrollBar)
			return true;
		if (event.GUIEvent.EventType == EGET_ELEMENT_FOCUS_LOST && event.GUIEvent.Caller == this)
			MouseSelecting = false;
		break;
	case EET_MOUSE_INPUT_EVENT: {
		const core::vector2d<s32> p(event.MouseInput.X, event.MouseInput.Y);
		switch (event.MouseInput.EventKind) {
		case EMIE_MOUSE_WHEEL:
			VerticalScrollBar->setPos(VerticalScrollBar->getPos() +
					(event.MouseInput.Wheel < 0 ? ItemHeight : -ItemHeight) / 2);
			return true;
		case EMIE_LMOUSE_PRESSED_DOWN:
			MouseSelecting = true;
			return true;
		case EMIE_LMOUSE_LEFT_UP:
			MouseSelecting = false;
			if (isPointInside(p))
				selectNew(event.MouseInput.Y);
			return true;
		case EMIE_MOUSE_MOVED:
			if ((MouseSelecting || SelectOnHover) && isPointInside(p)) {
				selectNew(event.MouseInput.Y, true);
				return true;
			}
			break;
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

void CGUIListBox::draw()
{
	if (!IsVisible)
		return;
	recalculateItemHeight();
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin) {
		IGUIElement::draw();
		return;
	}
	updateScrollBarSize(skin->getSize(EGDS_SCROLLBAR_SIZE));

	const s32 barWidth = VerticalScrollBar->isVisible() ? VerticalScrollBar->getRelativePosition().getWidth() : 0;
	core::rect<s32> clientClip = AbsoluteRect;
	clientClip.UpperLeftCorner.X += 1;
	clientClip.UpperLeftCorner.Y += 1;
	clientClip.LowerRightCorner.Y -= 1;
	clientClip.LowerRightCorner.X -= barWidth;
	clientClip = clippedTo(clientClip, AbsoluteClippingRect);

	skin->draw3DSunkenPane(this, skin->getColor(EGDC_3D_HIGH_LIGHT), true, DrawBackground, AbsoluteRect,
			&AbsoluteClippingRect);

	const s32 scroll = VerticalScrollBar->getPos();
	const s32 top = AbsoluteRect.UpperLeftCorner.Y;
	const s32 bottom = AbsoluteRect.LowerRightCorner.Y;
	// Lines above the view are skipped without a look, so that long lists
	// cost only their visible lines.
	size_t first = 0;
	if (ItemHeight > 0 && scroll > 0)
		first = static_cast<size_t>(std::max(0, scroll / ItemHeight - 1));
	core::rect<s32> line(AbsoluteRect.UpperLeftCorner.X + 1, top - scroll + static_cast<s32>(first) * ItemHeight,
			AbsoluteRect.LowerRightCorner.X - barWidth,
			top - scroll + static_cast<s32>(first) * ItemHeight + ItemHeight);
	const u32 now = os::Timer::getTime();

	for (size_t i = first; i < Items.size(); ++i) {
		if (line.UpperLeftCorner.Y > bottom)
			break;
		if (line.LowerRightCorner.Y >= top) {
			const ListItem &item = Items[i];
			const bool selected = static_cast<s32>(i) == Selected;
			if (selected)
				skin->draw2DRectangle(this, skin->getColor(EGDC_HIGH_LIGHT), line, &clientClip);
			core::rect<s32> textRect = line;
			textRect.UpperLeftCorner.X += k_list_text_inset;
			if (Font) {
				if (SpriteBank && item.Icon >= 0) {
					const core::vector2d<s32> iconPos(textRect.UpperLeftCorner.X + IconColumnWidth / 2,
							textRect.UpperLeftCorner.Y + textRect.getHeight() / 2);
					SpriteBank->draw2DSprite(static_cast<u32>(item.Icon), iconPos, &clientClip,
							itemColor(item, selected ? EGUI_LBC_ICON_HIGHLIGHT : EGUI_LBC_ICON),
							selected ? LastSelectTime : 0, selected ? now : 0, false, true);
				}
				textRect.UpperLeftCorner.X += IconColumnWidth + k_list_text_inset;
				Font->draw(item.Text, textRect, itemColor(item, selected ? EGUI_LBC_TEXT_HIGHLIGHT : EGUI_LBC_TEXT),
						false, true, &clientClip);
			}
		}
		line.UpperLeftCorner.Y += ItemHeight;
		line.LowerRightCorner.Y += ItemHeight;
		// Without a height every line stands in the same place.
		if (ItemHeight <= 0)
			break;
	}

	IGUIElement::draw();
}

} // namespace gui
} // namespace engine
