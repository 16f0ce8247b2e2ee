#include "engine/gui/CGUIButton.h"

#include <algorithm>

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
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

// The state an image state falls back to when it has no texture.
constexpr EGUI_BUTTON_IMAGE_STATE k_button_image_fallback[EGBIS_COUNT] = {EGBIS_IMAGE_UP, EGBIS_IMAGE_UP,
		EGBIS_IMAGE_UP_MOUSEOVER, EGBIS_IMAGE_UP_FOCUSED, EGBIS_IMAGE_UP, EGBIS_IMAGE_DOWN,
		EGBIS_IMAGE_DOWN_MOUSEOVER, EGBIS_IMAGE_DOWN_FOCUSED, EGBIS_IMAGE_UP};

bool isButtonStateValid(EGUI_BUTTON_STATE state)
{
	return state >= 0 && state < EGBS_COUNT;
}

} // namespace

CGUIButton::CGUIButton(IGUIEnvironment *environment, IGUIElement *parent, s32 id, core::rect<s32> rectangle,
		bool noclip) :
	IGUIButton(environment, parent, id, rectangle)
{
	setNotClipped(noclip);
	setTabStop(true);
	setTabOrder(-1);
}

CGUIButton::~CGUIButton()
{
	if (OverrideFont)
		OverrideFont->drop();
	if (SpriteBank)
		SpriteBank->drop();
	for (ButtonImage &image : ButtonImages)
		if (image.Texture)
			image.Texture->drop();
}

void CGUIButton::setOverrideFont(IGUIFont *font)
{
	if (OverrideFont == font)
		return;
	if (OverrideFont)
		OverrideFont->drop();
	OverrideFont = font;
	if (OverrideFont)
		OverrideFont->grab();
}

IGUIFont *CGUIButton::getActiveFont() const
{
	if (OverrideFont)
		return OverrideFont;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	return skin ? skin->getFont(EGDF_BUTTON) : nullptr;
}

void CGUIButton::setOverrideColor(video::SColor color)
{
	OverrideColor = color;
	OverrideColorEnabled = true;
}

video::SColor CGUIButton::getActiveColor() const
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (OverrideColorEnabled || !skin)
		return OverrideColor;
	return skin->getColor(isEnabled() ? EGDC_BUTTON_TEXT : EGDC_GRAY_TEXT);
}

void CGUIButton::setImage(EGUI_BUTTON_IMAGE_STATE state, video::ITexture *image, const core::rect<s32> &sourceRect)
{
	if (state < 0 || state >= EGBIS_COUNT)
		return;
	if (image)
		image->grab();
	if (ButtonImages[state].Texture)
		ButtonImages[state].Texture->drop();
	ButtonImages[state].Texture = image;
	ButtonImages[state].SourceRect = sourceRect;
}

void CGUIButton::setImage(video::ITexture *image)
{
	setImage(EGBIS_IMAGE_UP, image);
}

void CGUIButton::setImage(video::ITexture *image, const core::rect<s32> &pos)
{
	setImage(EGBIS_IMAGE_UP, image, pos);
}

void CGUIButton::setPressedImage(video::ITexture *image)
{
	setImage(EGBIS_IMAGE_DOWN, image);
}

void CGUIButton::setPressedImage(video::ITexture *image, const core::rect<s32> &pos)
{
	setImage(EGBIS_IMAGE_DOWN, image, pos);
}

void CGUIButton::setSpriteBank(IGUISpriteBank *bank)
{
	if (bank)
		bank->grab();
	if (SpriteBank)
		SpriteBank->drop();
	SpriteBank = bank;
}

void CGUIButton::setSprite(EGUI_BUTTON_STATE state, s32 index, video::SColor color, bool loop)
{
	if (!isButtonStateValid(state))
		return;
	ButtonSprites[state].Index = index;
	ButtonSprites[state].Color = color;
	ButtonSprites[state].Loop = loop;
}

s32 CGUIButton::getSpriteIndex(EGUI_BUTTON_STATE state) const
{
	return isButtonStateValid(state) ? ButtonSprites[state].Index : -1;
}

video::SColor CGUIButton::getSpriteColor(EGUI_BUTTON_STATE state) const
{
	return isButtonStateValid(state) ? ButtonSprites[state].Color : video::SColor(0);
}

bool CGUIButton::getSpriteLoop(EGUI_BUTTON_STATE state) const
{
	return isButtonStateValid(state) && ButtonSprites[state].Loop;
}

void CGUIButton::setPressed(bool pressed)
{
	if (Pressed == pressed)
		return;
	ClickTime = os::Timer::getTime();
	Pressed = pressed;
}

void CGUIButton::sendClick(bool shift, bool control)
{
	ClickShiftState = shift;
	ClickControlState = control;
	if (!Parent)
		return;
	SEvent e(EET_GUI_EVENT);
	e.GUIEvent.Caller = this;
	e.GUIEvent.Element = nullptr;
	e.GUIEvent.EventType = EGET_BUTTON_CLICKED;
	Parent->OnEvent(e);
}

bool CGUIButton::OnEvent(const SEvent &event)
{
	if (!isEnabled())
		return IGUIElement::OnEvent(event);

	switch (event.EventType) {
	case EET_GUI_EVENT:
		if (event.GUIEvent.Caller == this) {
			switch (event.GUIEvent.EventType) {
			case EGET_ELEMENT_HOVERED:
			case EGET_ELEMENT_LEFT:
				HoverTime = os::Timer::getTime();
				break;
			case EGET_ELEMENT_FOCUSED:
				FocusTime = os::Timer::getTime();
				break;
			case EGET_ELEMENT_FOCUS_LOST:
				if (!IsPushButton)
					setPressed(false);
				PressStarted = false;
				KeyPressStarted = false;
				FocusTime = os::Timer::getTime();
				break;
			default:
				break;
			}
		}
		return IGUIElement::OnEvent(event);

	case EET_MOUSE_INPUT_EVENT: {
		const SEvent::SMouseInput &m = event.MouseInput;
		if (m.EventKind == EMIE_LMOUSE_PRESSED_DOWN) {
			if (!IsPushButton)
				setPressed(true);
			PressStarted = true;
			return true;
		}
		if (m.EventKind == EMIE_LMOUSE_LEFT_UP) {
			const bool started = PressStarted;
			PressStarted = false;
			if (!containsPoint(AbsoluteClippingRect, core::vector2d<s32>(m.X, m.Y))) {
				if (!IsPushButton)
					setPressed(false);
				return true;
			}
			const bool wasPressed = Pressed;
			if (IsPushButton) {
				// A release whose press began elsewhere toggles nothing.
				if (!started)
					return true;
				setPressed(!wasPressed);
			} else {
				setPressed(false);
			}
			if (IsPushButton || wasPressed)
				sendClick(m.Shift, m.Control);
			return true;
		}
		return IGUIElement::OnEvent(event);
	}

	case EET_KEY_INPUT_EVENT: {
		const SEvent::SKeyInput &k = event.KeyInput;
		const bool activates = k.Key == KEY_SPACE || k.Key == KEY_RETURN;
		if (k.PressedDown) {
			if (activates) {
				// Held keys repeat their press: a push button toggles once.
				if (!(IsPushButton && KeyPressStarted))
					setPressed(IsPushButton ? !Pressed : true);
				KeyPressStarted = true;
				return true;
			}
			if (k.Key == KEY_ESCAPE && Pressed && !IsPushButton) {
				setPressed(false);
				KeyPressStarted = false;
				return true;
			}
		} else if (activates && Pressed && (KeyPressStarted || !IsPushButton)) {
			KeyPressStarted = false;
			if (!IsPushButton)
				setPressed(false);
			sendClick(k.Shift, k.Control);
			return true;
		} else if (activates) {
			KeyPressStarted = false;
		}
		return IGUIElement::OnEvent(event);
	}

	default:
		return IGUIElement::OnEvent(event);
	}
}

EGUI_BUTTON_IMAGE_STATE CGUIButton::visualState(bool pressed) const
{
	const bool focused = Environment && Environment->hasFocus(this, false);
	const bool hovered = Environment && Environment->getHovered() == this;
	if (!isEnabled())
		return EGBIS_IMAGE_DISABLED;
	if (pressed) {
		if (hovered && focused)
			return EGBIS_IMAGE_DOWN_FOCUSED_MOUSEOVER;
		if (focused)
			return EGBIS_IMAGE_DOWN_FOCUSED;
		return hovered ? EGBIS_IMAGE_DOWN_MOUSEOVER : EGBIS_IMAGE_DOWN;
	}
	if (focused && hovered)
		return EGBIS_IMAGE_UP_FOCUSED_MOUSEOVER;
	if (focused)
		return EGBIS_IMAGE_UP_FOCUSED;
	return hovered ? EGBIS_IMAGE_UP_MOUSEOVER : EGBIS_IMAGE_UP;
}

EGUI_BUTTON_IMAGE_STATE CGUIButton::getImageState(bool pressed) const
{
	EGUI_BUTTON_IMAGE_STATE state = visualState(pressed);
	while (state != EGBIS_IMAGE_UP && !ButtonImages[state].Texture) {
		if (state == EGBIS_IMAGE_DISABLED)
			state = pressed ? EGBIS_IMAGE_DOWN : EGBIS_IMAGE_UP;
		else
			state = k_button_image_fallback[state];
	}
	return state;
}

void CGUIButton::draw()
{
	if (!IsVisible)
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	video::IVideoDriver *driver = Environment ? Environment->getVideoDriver() : nullptr;

	if (DrawBorder && skin) {
		if (Pressed)
			skin->draw3DButtonPanePressed(this, AbsoluteRect, &AbsoluteClippingRect);
		else
			skin->draw3DButtonPaneStandard(this, AbsoluteRect, &AbsoluteClippingRect);
	}

	const core::vector2d<s32> centre = centreOf(AbsoluteRect);
	const EGUI_BUTTON_IMAGE_STATE imageState = getImageState(Pressed);
	const ButtonImage &image = ButtonImages[imageState];
	if (image.Texture && driver) {
		core::rect<s32> source = image.SourceRect;
		if (source.UpperLeftCorner == source.LowerRightCorner) {
			const core::dimension2d<u32> &size = image.Texture->getOriginalSize();
			source = core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height));
		}
		core::vector2d<s32> pos(centre.X - source.getWidth() / 2, centre.Y - source.getHeight() / 2);
		if (Pressed && skin) {
			const EGUI_BUTTON_IMAGE_STATE upState = getImageState(false);
			const ButtonImage &up = ButtonImages[upState];
			if (upState == imageState || (up.Texture == image.Texture && up.SourceRect == image.SourceRect)) {
				pos.X += skin->getSize(EGDS_BUTTON_PRESSED_IMAGE_OFFSET_X);
				pos.Y += skin->getSize(EGDS_BUTTON_PRESSED_IMAGE_OFFSET_Y);
			}
		}
		const core::rect<s32> dest = ScaleImage ? AbsoluteRect
												 : core::rect<s32>(pos.X, pos.Y, pos.X + source.getWidth(),
														   pos.Y + source.getHeight());
		driver->draw2DImage(image.Texture, dest, source, &AbsoluteClippingRect, nullptr, UseAlphaChannel);
	}

	if (SpriteBank) {
		core::vector2d<s32> spriteCentre = centre;
		if (Pressed && skin) {
			spriteCentre.X += skin->getSize(EGDS_BUTTON_PRESSED_SPRITE_OFFSET_X);
			spriteCentre.Y += skin->getSize(EGDS_BUTTON_PRESSED_SPRITE_OFFSET_Y);
		}
		if (isEnabled()) {
			drawSprite(Pressed ? EGBS_BUTTON_DOWN : EGBS_BUTTON_UP, ClickTime, spriteCentre);
			const bool focused = Environment->hasFocus(this, false);
			drawSprite(focused ? EGBS_BUTTON_FOCUSED : EGBS_BUTTON_NOT_FOCUSED, FocusTime, spriteCentre);
			const bool hovered = Environment->getHovered() == this;
			drawSprite(hovered ? EGBS_BUTTON_MOUSE_OVER : EGBS_BUTTON_MOUSE_OFF, HoverTime, spriteCentre);
		} else {
			drawSprite(EGBS_BUTTON_DISABLED, 0, spriteCentre);
		}
	}

	IGUIFont *font = getActiveFont();
	if (!Text.empty() && font) {
		core::rect<s32> textRect = AbsoluteRect;
		if (Pressed && skin) {
			textRect.UpperLeftCorner.X += skin->getSize(EGDS_BUTTON_PRESSED_TEXT_OFFSET_X);
			textRect.UpperLeftCorner.Y += skin->getSize(EGDS_BUTTON_PRESSED_TEXT_OFFSET_Y);
		}
		font->draw(Text, textRect, getActiveColor(), true, true, &AbsoluteClippingRect);
	}

	IGUIElement::draw();
}

void CGUIButton::drawSprite(EGUI_BUTTON_STATE state, u32 startTime, const core::vector2d<s32> &center)
{
	const ButtonSprite &sprite = ButtonSprites[state];
	if (sprite.Index < 0)
		return;
	// Missing sprites, frames or rectangles draw nothing.
	const core::array<SGUISprite> &sprites = SpriteBank->getSprites();
	const u32 index = static_cast<u32>(sprite.Index);
	if (index >= sprites.size() || sprites[index].Frames.empty())
		return;
	const core::array<core::rect<s32>> &rects = SpriteBank->getPositions();
	const u32 rectNumber = sprites[index].Frames[0].rectNumber;
	if (rectNumber >= rects.size())
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	const s32 scale = std::max(1, skin ? static_cast<s32>(skin->getScale()) : 1);
	const s32 w = rects[rectNumber].getWidth() * scale;
	const s32 h = rects[rectNumber].getHeight() * scale;
	const core::vector2d<s32> upperLeft(center.X - w / 2, center.Y - h / 2);
	const core::rect<s32> dest(upperLeft.X, upperLeft.Y, upperLeft.X + w, upperLeft.Y + h);
	const video::SColor colors[4] = {sprite.Color, sprite.Color, sprite.Color, sprite.Color};
	SpriteBank->draw2DSprite(index, dest, &AbsoluteClippingRect, colors, os::Timer::getTime() - startTime,
			sprite.Loop);
}

} // namespace gui
} // namespace engine
