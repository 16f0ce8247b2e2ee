// The toolkit's button.
#pragma once

#include "engine/gui/IGUIButton.h"

namespace engine
{
namespace gui
{

class CGUIButton : public IGUIButton
{
public:
	CGUIButton(IGUIEnvironment *environment, IGUIElement *parent, s32 id, core::rect<s32> rectangle,
			bool noclip = false);
	~CGUIButton() override;

	bool OnEvent(const SEvent &event) override;
	void draw() override;

	void setOverrideFont(IGUIFont *font = nullptr) override;
	IGUIFont *getOverrideFont() const override { return OverrideFont; }
	IGUIFont *getActiveFont() const override;
	void setOverrideColor(video::SColor color) override;
	video::SColor getOverrideColor() const override { return OverrideColor; }
	video::SColor getActiveColor() const override;
	void enableOverrideColor(bool enable) override { OverrideColorEnabled = enable; }
	bool isOverrideColorEnabled() const override { return OverrideColorEnabled; }
	void setImage(EGUI_BUTTON_IMAGE_STATE state, video::ITexture *image,
			const core::rect<s32> &sourceRect = core::rect<s32>(0, 0, 0, 0)) override;
	void setImage(video::ITexture *image = nullptr) override;
	void setImage(video::ITexture *image, const core::rect<s32> &pos) override;
	void setPressedImage(video::ITexture *image = nullptr) override;
	void setPressedImage(video::ITexture *image, const core::rect<s32> &pos) override;
	void setSpriteBank(IGUISpriteBank *bank = nullptr) override;
	void setSprite(EGUI_BUTTON_STATE state, s32 index, video::SColor color = video::SColor(255, 255, 255, 255),
			bool loop = false) override;
	s32 getSpriteIndex(EGUI_BUTTON_STATE state) const override;
	video::SColor getSpriteColor(EGUI_BUTTON_STATE state) const override;
	bool getSpriteLoop(EGUI_BUTTON_STATE state) const override;
	void setIsPushButton(bool isPushButton = true) override { IsPushButton = isPushButton; }
	void setPressed(bool pressed = true) override;
	bool isPressed() const override { return Pressed; }
	void setUseAlphaChannel(bool useAlphaChannel = true) override { UseAlphaChannel = useAlphaChannel; }
	bool isAlphaChannelUsed() const override { return UseAlphaChannel; }
	bool isPushButton() const override { return IsPushButton; }
	void setDrawBorder(bool border = true) override { DrawBorder = border; }
	bool isDrawingBorder() const override { return DrawBorder; }
	void setScaleImage(bool scaleImage = true) override { ScaleImage = scaleImage; }
	bool isScalingImage() const override { return ScaleImage; }
	bool getClickShiftState() const override { return ClickShiftState; }
	bool getClickControlState() const override { return ClickControlState; }

	// The image state shown, after the fallbacks to states with a texture.
	EGUI_BUTTON_IMAGE_STATE getImageState(bool pressed) const;

private:
	struct ButtonSprite
	{
		s32 Index = -1;
		video::SColor Color{0};
		bool Loop = false;
	};
	struct ButtonImage
	{
		video::ITexture *Texture = nullptr;
		core::rect<s32> SourceRect;
	};

	void drawSprite(EGUI_BUTTON_STATE state, u32 startTime, const core::vector2d<s32> &center);
	void sendClick(bool shift, bool control);
	EGUI_BUTTON_IMAGE_STATE visualState(bool pressed) const;

	ButtonSprite ButtonSprites[EGBS_COUNT];
	IGUISpriteBank *SpriteBank = nullptr;
	ButtonImage ButtonImages[EGBIS_COUNT];
	IGUIFont *OverrideFont = nullptr;
	bool OverrideColorEnabled = false;
	video::SColor OverrideColor{0x65FFFFFF};
	u32 ClickTime = 0;
	u32 HoverTime = 0;
	u32 FocusTime = 0;
	bool ClickShiftState = false;
	bool ClickControlState = false;
	bool IsPushButton = false;
	bool Pressed = false;
	bool UseAlphaChannel = false;
	bool DrawBorder = true;
	bool ScaleImage = false;
	// A left press, or a Space or Enter press, began on this button. A
	// push button's Pressed is its toggle state, so only these tell that
	// a release ends a press of its own: a stray release clicks nothing.
	bool PressStarted = false;
	bool KeyPressStarted = false;
};

} // namespace gui
} // namespace engine
