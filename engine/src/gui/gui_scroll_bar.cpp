#include "engine/gui/CGUIScrollBar.h"

#include <algorithm>
#include <cmath>

#include "engine/gui/CGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/os/timer.h"
#include "engine/gui/gui_rect_helpers.h"

namespace engine
{
namespace gui
{

namespace
{

// Held arrows: the first repeat after this long, then at half of it.
constexpr u32 k_scroll_arrow_repeat_delay_ms = 300;
constexpr u32 k_scroll_arrow_repeat_step_ms = 150;
// A press on the tray moves a large step this often.
constexpr u32 k_scroll_tray_repeat_ms = 200;

// Positions anywhere in the s32 range: differences are taken in 64 bits.
s32 clampPosition(s64 v, s32 lo, s32 hi)
{
	return static_cast<s32>(std::clamp<s64>(v, lo, hi));
}

} // namespace

CGUIScrollBar::CGUIScrollBar(IGUIEnvironment *environment, IGUIElement *parent, s32 id, core::rect<s32> rectangle,
		bool horizontal, bool noclip) :
	IGUIScrollBar(environment, parent, id, rectangle),
	Horizontal(horizontal)
{
	refreshControls();
	setNotClipped(noclip);
	updateAbsolutePosition();
	setTabStop(true);
	setTabOrder(-1);
	setPos(0);
}

CGUIScrollBar::~CGUIScrollBar()
{
	if (UpButton)
		UpButton->drop();
	if (DownButton)
		DownButton->drop();
}

s32 CGUIScrollBar::barLength() const
{
	return Horizontal ? RelativeRect.getWidth() : RelativeRect.getHeight();
}

s32 CGUIScrollBar::barThickness() const
{
	return Horizontal ? RelativeRect.getHeight() : RelativeRect.getWidth();
}

void CGUIScrollBar::setMax(s32 max)
{
	Max = max;
	if (Max < Min)
		Min = Max;
	const bool enable = Max != Min;
	if (UpButton)
		UpButton->setEnabled(enable);
	if (DownButton)
		DownButton->setEnabled(enable);
	updatePos();
}

void CGUIScrollBar::setMin(s32 min)
{
	Min = min;
	if (Max < Min)
		Max = Min;
	const bool enable = Max != Min;
	if (UpButton)
		UpButton->setEnabled(enable);
	if (DownButton)
		DownButton->setEnabled(enable);
	updatePos();
}

void CGUIScrollBar::setSmallStep(s32 step)
{
	SmallStep = step > 0 ? step : 10;
}

void CGUIScrollBar::setLargeStep(s32 step)
{
	LargeStep = step > 0 ? step : 50;
}

void CGUIScrollBar::setPos(s32 pos)
{
	setPosRaw(pos);
	Interpolating = false;
}

s32 CGUIScrollBar::getTargetPos() const
{
	if (Interpolating)
		return std::clamp(TargetPos, Min, Max);
	return Pos;
}

void CGUIScrollBar::setPosInterpolated(s32 pos)
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (skin && skin->getBehavior(EGDB_SCROLL_BAR_SMOOTH)) {
		const s32 target = std::clamp(pos, Min, Max);
		if (target != Pos) {
			TargetPos = target;
			Interpolating = true;
		} else {
			Interpolating = false;
		}
		return;
	}
	setPosAndSend(pos);
}

void CGUIScrollBar::setPageSize(s32 size)
{
	PageSize = size;
	updatePos();
}

void CGUIScrollBar::setArrowsVisible(ArrowVisibility visible)
{
	ArrowsVisible = visible;
	refreshControls();
}

void CGUIScrollBar::updateAbsolutePosition()
{
	IGUIElement::updateAbsolutePosition();
	refreshControls();
	updatePos();
}

void CGUIScrollBar::sendChanged()
{
	if (!Parent)
		return;
	SEvent e(EET_GUI_EVENT);
	e.GUIEvent.Caller = this;
	e.GUIEvent.Element = nullptr;
	e.GUIEvent.EventType = EGET_SCROLL_BAR_CHANGED;
	Parent->OnEvent(e);
}

void CGUIScrollBar::setPosAndSend(s32 pos)
{
	const s32 old = Pos;
	setPos(pos);
	if (Pos != old)
		sendChanged();
}

void CGUIScrollBar::updatePos()
{
	setPosRaw(Pos);
}

void CGUIScrollBar::setPosRaw(s32 pos)
{
	const s32 length = barLength();
	const s32 usable = length - 2 * ButtonSize;
	s32 pageLength = DrawHeight;
	if (PageSize > 0) {
		// A bar millions of pixels long (a form's huge table) over a small
		// page gives a share past what an s32 holds: the thumb is then the
		// whole bar, never a wrapped number.
		constexpr f32 s32_span = 2147483520.0f; // the largest f32 below 2^31
		const f32 share = static_cast<f32>(length) * static_cast<f32>(usable) / static_cast<f32>(PageSize);
		pageLength = static_cast<s32>(std::clamp(share, -s32_span, s32_span));
	}
	else if (PageSize == 0)
		pageLength = 0;
	DrawHeight = std::min(std::max(std::min(length / 2, barThickness()), pageLength), usable);
	Pos = std::clamp(pos, Min, Max);
	const f64 range = static_cast<f64>(Max) - static_cast<f64>(Min);
	const f64 f = std::fabs(range) > 1e-6 ? (static_cast<f64>(usable) - DrawHeight) / range : 1.0;
	DrawPos = ButtonSize +
			static_cast<s32>(DrawHeight * 0.5 + (static_cast<f64>(Pos) - static_cast<f64>(Min)) * f);
}

void CGUIScrollBar::refreshControls()
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	IGUISpriteBank *sprites = nullptr;
	if (skin) {
		CurrentIconColor = skin->getColor(isEnabled() ? EGDC_WINDOW_SYMBOL : EGDC_GRAY_WINDOW_SYMBOL);
		sprites = skin->getSpriteBank();
	}
	const s32 length = barLength();
	const s32 thickness = barThickness();
	ButtonSize = length >= 4 * thickness ? thickness : 0;

	const s32 w = RelativeRect.getWidth();
	const s32 h = RelativeRect.getHeight();
	auto prepare = [&](IGUIButton *&button, EGUI_DEFAULT_ICON icon) {
		if (!button) {
			button = new CGUIButton(Environment, this, -1, core::rect<s32>(0, 0, 0, 0), NoClip);
			button->setSubElement(true);
			button->setTabStop(false);
		}
		if (sprites && skin) {
			button->setSpriteBank(sprites);
			button->setSprite(EGBS_BUTTON_UP, static_cast<s32>(skin->getIcon(icon)), CurrentIconColor, false);
			button->setSprite(EGBS_BUTTON_DOWN, static_cast<s32>(skin->getIcon(icon)), CurrentIconColor, false);
		}
	};
	prepare(UpButton, Horizontal ? EGDI_CURSOR_LEFT : EGDI_CURSOR_UP);
	prepare(DownButton, Horizontal ? EGDI_CURSOR_RIGHT : EGDI_CURSOR_DOWN);
	if (Horizontal) {
		UpButton->setRelativePosition(core::rect<s32>(0, 0, h, h));
		UpButton->setAlignment(EGUIA_UPPERLEFT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
		DownButton->setRelativePosition(core::rect<s32>(w - h, 0, w, h));
		DownButton->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
	} else {
		UpButton->setRelativePosition(core::rect<s32>(0, 0, w, w));
		UpButton->setAlignment(EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
		DownButton->setRelativePosition(core::rect<s32>(0, h - w, w, h));
		DownButton->setAlignment(EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT);
	}

	switch (ArrowsVisible) {
	case HIDE:
		ButtonSize = 0;
		UpButton->setVisible(false);
		DownButton->setVisible(false);
		break;
	case SHOW:
		ButtonSize = thickness;
		UpButton->setVisible(true);
		DownButton->setVisible(true);
		break;
	default:
		UpButton->setVisible(ButtonSize != 0);
		DownButton->setVisible(ButtonSize != 0);
		break;
	}
}

s32 CGUIScrollBar::getPosFromMousePos(const core::vector2d<s32> &p) const
{
	const s32 length = barLength();
	const s32 thumbAndArrows = DrawHeight + 2 * ButtonSize;
	// A bar with no room for the thumb to travel has no position to map to.
	if (length - thumbAndArrows <= 0)
		return Pos;
	const s32 grab = DraggedBySlider ? DrawHeight / 2 - DragOffset : 0;
	const s32 along = Horizontal ? p.X - AbsoluteRect.UpperLeftCorner.X : p.Y - AbsoluteRect.UpperLeftCorner.Y;
	const f64 range = static_cast<f64>(Max) - static_cast<f64>(Min);
	const f64 v = static_cast<f64>(Min) +
			std::trunc(range * static_cast<f64>(grab + along - thumbAndArrows / 2) /
					static_cast<f64>(length - thumbAndArrows));
	return clampPosition(static_cast<s64>(std::clamp(v, -2147483648.0, 2147483647.0)), INT32_MIN, INT32_MAX);
}

bool CGUIScrollBar::OnEvent(const SEvent &event)
{
	if (!isEnabled())
		return IGUIElement::OnEvent(event);

	switch (event.EventType) {
	case EET_GUI_EVENT:
		if (event.GUIEvent.EventType == EGET_BUTTON_CLICKED)
			return true;
		if (event.GUIEvent.EventType == EGET_ELEMENT_FOCUS_LOST && event.GUIEvent.Caller == this)
			Dragging = false;
		return IGUIElement::OnEvent(event);

	case EET_MOUSE_INPUT_EVENT: {
		const SEvent::SMouseInput &m = event.MouseInput;
		const core::vector2d<s32> p(m.X, m.Y);
		const bool inside = isPointInside(p);
		switch (m.EventKind) {
		case EMIE_LMOUSE_PRESSED_DOWN: {
			if (!inside)
				return IGUIElement::OnEvent(event);
			Dragging = true;
			if (containsPoint(SliderRect, p)) {
				DraggedBySlider = true;
				DragOffset = Horizontal ? p.X - SliderRect.UpperLeftCorner.X : p.Y - SliderRect.UpperLeftCorner.Y;
				DesiredPos = getPosFromMousePos(p);
			} else {
				DraggedBySlider = false;
				const s32 v = getPosFromMousePos(p);
				IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
				if (skin && skin->getBehavior(EGDB_SCROLL_BAR_JUMP_TO_CLICK)) {
					setPosAndSend(v);
					DragOffset = DrawHeight / 2;
					DraggedBySlider = true;
				}
				DesiredPos = v;
			}
			if (Environment)
				Environment->setFocus(this);
			return true;
		}
		case EMIE_LMOUSE_LEFT_UP:
		case EMIE_MOUSE_MOVED: {
			const bool release = m.EventKind == EMIE_LMOUSE_LEFT_UP;
			if (!release && !m.isLeftPressed())
				Dragging = false;
			if (Dragging) {
				const s32 v = getPosFromMousePos(p);
				if (DraggedBySlider)
					setPosAndSend(v);
				else
					DesiredPos = v;
				if (release)
					Dragging = false;
				return inside;
			}
			if (release)
				return inside;
			return IGUIElement::OnEvent(event);
		}
		case EMIE_MOUSE_WHEEL: {
			if (!Environment || !Environment->hasFocus(this, false))
				return IGUIElement::OnEvent(event);
			const s32 step = m.Wheel >= 0.f ? SmallStep : -SmallStep;
			const s64 target = static_cast<s64>(getTargetPos()) + (Horizontal ? step : -step);
			setPosInterpolated(clampPosition(target, INT32_MIN, INT32_MAX));
			return true;
		}
		default:
			return IGUIElement::OnEvent(event);
		}
	}

	case EET_KEY_INPUT_EVENT: {
		const SEvent::SKeyInput &k = event.KeyInput;
		if (!k.PressedDown)
			return IGUIElement::OnEvent(event);
		const s64 from = getTargetPos();
		s64 to;
		switch (k.Key) {
		case KEY_PRIOR:
			to = from - LargeStep;
			break;
		case KEY_NEXT:
			to = from + LargeStep;
			break;
		case KEY_END:
			to = Max;
			break;
		case KEY_HOME:
			to = Min;
			break;
		case KEY_LEFT:
		case KEY_UP:
			to = from - SmallStep;
			break;
		case KEY_RIGHT:
		case KEY_DOWN:
			to = from + SmallStep;
			break;
		default:
			return IGUIElement::OnEvent(event);
		}
		setPosInterpolated(clampPosition(to, INT32_MIN, INT32_MAX));
		return true;
	}

	default:
		return IGUIElement::OnEvent(event);
	}
}

void CGUIScrollBar::OnPostRender(u32 timeMs)
{
	const u32 elapsed = timeMs - LastTime;
	LastTime = timeMs;
	interpolatePos(elapsed);
	handleAutoScroll(elapsed);
	if (Dragging && !DraggedBySlider && timeMs > LastChange + k_scroll_tray_repeat_ms) {
		LastChange = timeMs;
		const s32 old = Pos;
		const s64 lo = static_cast<s64>(Pos) - LargeStep;
		const s64 hi = static_cast<s64>(Pos) + LargeStep;
		setPos(static_cast<s32>(std::clamp<s64>(DesiredPos, lo, hi)));
		if (Pos != old)
			sendChanged();
	}
	IGUIElement::OnPostRender(timeMs);
}

void CGUIScrollBar::handleAutoScroll(u32 elapsed)
{
	const bool up = UpButton && UpButton->isPressed();
	const bool down = DownButton && DownButton->isPressed();
	if (!up && !down) {
		AutoScrollTime = 0;
		return;
	}
	const u32 old = AutoScrollTime;
	AutoScrollTime = old + elapsed;
	if (old == 0 || old + elapsed >= k_scroll_arrow_repeat_delay_ms) {
		const s64 target = static_cast<s64>(getTargetPos()) + (up ? -SmallStep : SmallStep);
		setPosInterpolated(clampPosition(target, INT32_MIN, INT32_MAX));
		if (old != 0)
			AutoScrollTime -= k_scroll_arrow_repeat_step_ms;
	}
}

void CGUIScrollBar::interpolatePos(u32 elapsed)
{
	if (!Interpolating)
		return;
	const s32 old = Pos;
	s32 next = Pos;
	if (Pos != TargetPos) {
		const f64 factor = std::min(1.0, static_cast<f64>(elapsed) / 16.667 * 0.5);
		s64 step = static_cast<s64>(std::floor((static_cast<f64>(TargetPos) - Pos) * factor + 0.5));
		if (step == 0)
			step = TargetPos > Pos ? 1 : -1;
		next = clampPosition(static_cast<s64>(Pos) + step, INT32_MIN, INT32_MAX);
	}
	setPosRaw(next);
	if (Pos == TargetPos)
		Interpolating = false;
	if (Pos != old)
		sendChanged();
}

void CGUIScrollBar::draw()
{
	if (!IsVisible)
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin)
		return;
	if (skin->getColor(isEnabled() ? EGDC_WINDOW_SYMBOL : EGDC_GRAY_WINDOW_SYMBOL) != CurrentIconColor)
		refreshControls();

	SliderRect = AbsoluteRect;
	skin->draw2DRectangle(this, skin->getColor(EGDC_SCROLLBAR), SliderRect, &AbsoluteClippingRect);
	if (std::fabs(static_cast<f64>(Max) - static_cast<f64>(Min)) > 1e-6) {
		if (Horizontal) {
			SliderRect.UpperLeftCorner.X = AbsoluteRect.UpperLeftCorner.X + DrawPos - DrawHeight / 2;
			SliderRect.LowerRightCorner.X = SliderRect.UpperLeftCorner.X + DrawHeight;
		} else {
			SliderRect.UpperLeftCorner.Y = AbsoluteRect.UpperLeftCorner.Y + DrawPos - DrawHeight / 2;
			SliderRect.LowerRightCorner.Y = SliderRect.UpperLeftCorner.Y + DrawHeight;
		}
		skin->draw3DButtonPaneStandard(this, SliderRect, &AbsoluteClippingRect);
	}
	IGUIElement::draw();
}

} // namespace gui
} // namespace engine
