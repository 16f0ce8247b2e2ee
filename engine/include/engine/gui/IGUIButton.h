// A push button: plain (pressed while held, clicked on release) or a
// toggle, with a caption, images per visual state and sprites per state.
#pragma once

#include "engine/gui/IGUIElement.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace video
{
class ITexture;
}
namespace gui
{

class IGUIFont;
class IGUISpriteBank;

enum EGUI_BUTTON_STATE : s32
{
	EGBS_BUTTON_UP = 0,
	EGBS_BUTTON_DOWN,
	EGBS_BUTTON_MOUSE_OVER,
	EGBS_BUTTON_MOUSE_OFF,
	EGBS_BUTTON_FOCUSED,
	EGBS_BUTTON_NOT_FOCUSED,
	EGBS_BUTTON_DISABLED,
	EGBS_COUNT
};

enum EGUI_BUTTON_IMAGE_STATE : s32
{
	EGBIS_IMAGE_UP = 0,
	EGBIS_IMAGE_UP_MOUSEOVER,
	EGBIS_IMAGE_UP_FOCUSED,
	EGBIS_IMAGE_UP_FOCUSED_MOUSEOVER,
	EGBIS_IMAGE_DOWN,
	EGBIS_IMAGE_DOWN_MOUSEOVER,
	EGBIS_IMAGE_DOWN_FOCUSED,
	EGBIS_IMAGE_DOWN_FOCUSED_MOUSEOVER,
	EGBIS_IMAGE_DISABLED,
	EGBIS_COUNT
};

class IGUIButton : public IGUIElement
{
public:
	IGUIButton(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_BUTTON, environment, parent, id, rectangle)
	{}

	virtual void setOverrideFont(IGUIFont *font = nullptr) = 0;
	virtual IGUIFont *getOverrideFont() const = 0;
	// The override font, else the skin's button font.
	virtual IGUIFont *getActiveFont() const = 0;
	virtual void setOverrideColor(video::SColor color) = 0;
	virtual video::SColor getOverrideColor() const = 0;
	virtual video::SColor getActiveColor() const = 0;
	virtual void enableOverrideColor(bool enable) = 0;
	virtual bool isOverrideColorEnabled() const = 0;
	// An empty source rectangle means the whole texture. States past the
	// last are ignored.
	virtual void setImage(EGUI_BUTTON_IMAGE_STATE state, video::ITexture *image,
			const core::rect<s32> &sourceRect = core::rect<s32>(0, 0, 0, 0)) = 0;
	virtual void setImage(video::ITexture *image = nullptr) = 0;
	virtual void setImage(video::ITexture *image, const core::rect<s32> &pos) = 0;
	virtual void setPressedImage(video::ITexture *image = nullptr) = 0;
	virtual void setPressedImage(video::ITexture *image, const core::rect<s32> &pos) = 0;
	virtual void setSpriteBank(IGUISpriteBank *bank = nullptr) = 0;
	// index -1 draws nothing for the state.
	virtual void setSprite(EGUI_BUTTON_STATE state, s32 index, video::SColor color = video::SColor(255, 255, 255, 255),
			bool loop = false) = 0;
	virtual s32 getSpriteIndex(EGUI_BUTTON_STATE state) const = 0;
	virtual video::SColor getSpriteColor(EGUI_BUTTON_STATE state) const = 0;
	virtual bool getSpriteLoop(EGUI_BUTTON_STATE state) const = 0;
	virtual void setIsPushButton(bool isPushButton = true) = 0;
	virtual void setPressed(bool pressed = true) = 0;
	virtual bool isPressed() const = 0;
	virtual void setUseAlphaChannel(bool useAlphaChannel = true) = 0;
	virtual bool isAlphaChannelUsed() const = 0;
	virtual bool isPushButton() const = 0;
	virtual void setDrawBorder(bool border = true) = 0;
	virtual bool isDrawingBorder() const = 0;
	virtual void setScaleImage(bool scaleImage = true) = 0;
	virtual bool isScalingImage() const = 0;
	// Of the event that caused the last click.
	virtual bool getClickShiftState() const = 0;
	virtual bool getClickControlState() const = 0;
};

} // namespace gui
} // namespace engine
