#include "engine/gui/CGUIImageAndCheckBox.h"

#include <algorithm>
#include <cmath>

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/os/timer.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "engine/gui/gui_rect_helpers.h"

namespace engine
{
namespace gui
{

namespace
{

s32 roundedShare(f32 fraction, s32 length)
{
	return static_cast<s32>(std::floor(fraction * static_cast<f32>(length) + 0.5f));
}

} // namespace

CGUIImage::CGUIImage(IGUIEnvironment *environment, IGUIElement *parent, s32 id, core::rect<s32> rectangle) :
	IGUIImage(environment, parent, id, rectangle)
{}

CGUIImage::~CGUIImage()
{
	if (Texture)
		Texture->drop();
}

void CGUIImage::setImage(video::ITexture *image)
{
	if (image == Texture)
		return;
	if (Texture)
		Texture->drop();
	Texture = image;
	if (Texture)
		Texture->grab();
}

void CGUIImage::setDrawBounds(const core::rect<f32> &bounds)
{
	auto unit = [](f32 v) { return std::clamp(v, 0.f, 1.f); };
	DrawBounds = core::rect<f32>(unit(bounds.UpperLeftCorner.X), unit(bounds.UpperLeftCorner.Y),
			unit(bounds.LowerRightCorner.X), unit(bounds.LowerRightCorner.Y));
	DrawBounds.UpperLeftCorner.X = std::min(DrawBounds.UpperLeftCorner.X, DrawBounds.LowerRightCorner.X);
	DrawBounds.UpperLeftCorner.Y = std::min(DrawBounds.UpperLeftCorner.Y, DrawBounds.LowerRightCorner.Y);
}

core::rect<s32> CGUIImage::shrunkByDrawBounds(const core::rect<s32> &r) const
{
	const s32 w = r.getWidth();
	const s32 h = r.getHeight();
	return core::rect<s32>(r.UpperLeftCorner.X + roundedShare(DrawBounds.UpperLeftCorner.X, w),
			r.UpperLeftCorner.Y + roundedShare(DrawBounds.UpperLeftCorner.Y, h),
			r.LowerRightCorner.X - roundedShare(1.f - DrawBounds.LowerRightCorner.X, w),
			r.LowerRightCorner.Y - roundedShare(1.f - DrawBounds.LowerRightCorner.Y, h));
}

void CGUIImage::draw()
{
	if (!IsVisible)
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	video::IVideoDriver *driver = Environment ? Environment->getVideoDriver() : nullptr;

	if (Texture && driver) {
		core::rect<s32> source = SourceRect;
		if (source.UpperLeftCorner.X == source.LowerRightCorner.X ||
				source.UpperLeftCorner.Y == source.LowerRightCorner.Y) {
			const core::dimension2d<u32> &size = Texture->getOriginalSize();
			source = core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height));
		}
		if (ScaleImage) {
			const core::rect<s32> clip = shrunkByDrawBounds(AbsoluteClippingRect);
			const video::SColor colors[4] = {Color, Color, Color, Color};
			driver->draw2DImage(Texture, AbsoluteRect, source, &clip, colors, UseAlphaChannel);
		} else {
			const core::rect<s32> shown(AbsoluteRect.UpperLeftCorner,
					core::dimension2d<s32>(source.getWidth(), source.getHeight()));
			const core::rect<s32> clip = clippedTo(shrunkByDrawBounds(shown), AbsoluteClippingRect);
			driver->draw2DImage(Texture, AbsoluteRect.UpperLeftCorner, source, &clip, Color, UseAlphaChannel);
		}
	} else if (DrawBackground && skin) {
		const core::rect<s32> clip = shrunkByDrawBounds(AbsoluteClippingRect);
		skin->draw2DRectangle(this, skin->getColor(EGDC_3D_DARK_SHADOW), AbsoluteRect, &clip);
	}
	IGUIElement::draw();
}

CGUICheckBox::CGUICheckBox(bool checked, IGUIEnvironment *environment, IGUIElement *parent, s32 id,
		core::rect<s32> rectangle) :
	IGUICheckBox(environment, parent, id, rectangle),
	Checked(checked)
{
	setTabStop(true);
	setTabOrder(-1);
}

void CGUICheckBox::toggleAndSend()
{
	// Without a parent nobody would hear of the change: the box stays.
	if (!Parent)
		return;
	Checked = !Checked;
	SEvent e(EET_GUI_EVENT);
	e.GUIEvent.Caller = this;
	e.GUIEvent.Element = nullptr;
	e.GUIEvent.EventType = EGET_CHECKBOX_CHANGED;
	Parent->OnEvent(e);
}

bool CGUICheckBox::OnEvent(const SEvent &event)
{
	if (!isEnabled())
		return IGUIElement::OnEvent(event);
	switch (event.EventType) {
	case EET_GUI_EVENT:
		if (event.GUIEvent.EventType == EGET_ELEMENT_FOCUS_LOST && event.GUIEvent.Caller == this)
			Pressed = false;
		return IGUIElement::OnEvent(event);
	case EET_MOUSE_INPUT_EVENT: {
		const SEvent::SMouseInput &m = event.MouseInput;
		if (m.EventKind == EMIE_LMOUSE_PRESSED_DOWN) {
			Pressed = true;
			CheckTime = os::Timer::getTime();
			return true;
		}
		if (m.EventKind == EMIE_LMOUSE_LEFT_UP) {
			const bool wasPressed = Pressed;
			Pressed = false;
			if (wasPressed && containsPoint(AbsoluteClippingRect, core::vector2d<s32>(m.X, m.Y)))
				toggleAndSend();
			return true;
		}
		return IGUIElement::OnEvent(event);
	}
	case EET_KEY_INPUT_EVENT: {
		const SEvent::SKeyInput &k = event.KeyInput;
		const bool activates = k.Key == KEY_SPACE || k.Key == KEY_RETURN;
		if (k.PressedDown) {
			if (activates) {
				Pressed = true;
				return true;
			}
			if (k.Key == KEY_ESCAPE && Pressed) {
				Pressed = false;
				return true;
			}
		} else if (activates && Pressed) {
			Pressed = false;
			toggleAndSend();
			return true;
		}
		return IGUIElement::OnEvent(event);
	}
	default:
		return IGUIElement::OnEvent(event);
	}
}

void CGUICheckBox::draw()
{
	if (!IsVisible)
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin)
		return;
	video::IVideoDriver *driver = Environment->getVideoDriver();
	core::rect<s32> r = AbsoluteRect;
	if (Background && driver)
		driver->draw2DRectangle(skin->getColor(EGDC_3D_FACE), r, &AbsoluteClippingRect);
	if (Border) {
		skin->draw3DSunkenPane(this, video::SColor(0), true, false, r, &AbsoluteClippingRect);
		r.UpperLeftCorner.X += skin->getSize(EGDS_TEXT_DISTANCE_X);
		r.LowerRightCorner.X -= skin->getSize(EGDS_TEXT_DISTANCE_X);
	}

	const s32 s = skin->getSize(EGDS_CHECK_BOX_WIDTH);
	const s32 top = r.UpperLeftCorner.Y + ((r.LowerRightCorner.Y - s) - r.UpperLeftCorner.Y) / 2;
	const core::rect<s32> square(r.UpperLeftCorner.X, top, r.UpperLeftCorner.X + s, top + s);
	EGUI_DEFAULT_COLOR fill = Pressed ? EGDC_FOCUSED_EDITABLE : EGDC_EDITABLE;
	if (!isEnabled())
		fill = EGDC_GRAY_EDITABLE;
	skin->draw3DSunkenPane(this, skin->getColor(fill), false, true, square, &AbsoluteClippingRect);
	if (Checked)
		skin->drawIcon(this, EGDI_CHECK_BOX_CHECKED, centreOf(square), CheckTime, os::Timer::getTime(), false,
				&AbsoluteClippingRect);
	if (!Text.empty()) {
		IGUIFont *font = skin->getFont();
		if (font) {
			const core::rect<s32> textRect(r.UpperLeftCorner.X + s + 5, r.UpperLeftCorner.Y, r.LowerRightCorner.X,
					r.LowerRightCorner.Y);
			font->draw(Text, textRect, skin->getColor(isEnabled() ? EGDC_BUTTON_TEXT : EGDC_GRAY_TEXT), false,
					true, &AbsoluteClippingRect);
		}
	}
	IGUIElement::draw();
}

} // namespace gui
} // namespace engine
