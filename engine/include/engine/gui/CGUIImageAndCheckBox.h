// The toolkit's image and check box.
#pragma once

#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIImage.h"

namespace engine
{
namespace gui
{

class CGUIImage : public IGUIImage
{
public:
	CGUIImage(IGUIEnvironment *environment, IGUIElement *parent, s32 id, core::rect<s32> rectangle);
	~CGUIImage() override;

	void draw() override;

	void setImage(video::ITexture *image) override;
	video::ITexture *getImage() const override { return Texture; }
	void setColor(video::SColor color) override { Color = color; }
	void setScaleImage(bool scale) override { ScaleImage = scale; }
	void setUseAlphaChannel(bool use) override { UseAlphaChannel = use; }
	video::SColor getColor() const override { return Color; }
	bool isImageScaled() const override { return ScaleImage; }
	bool isAlphaChannelUsed() const override { return UseAlphaChannel; }
	void setSourceRect(const core::rect<s32> &sourceRect) override { SourceRect = sourceRect; }
	core::rect<s32> getSourceRect() const override { return SourceRect; }
	void setDrawBounds(const core::rect<f32> &drawBoundUVs) override;
	core::rect<f32> getDrawBounds() const override { return DrawBounds; }
	void setDrawBackground(bool draw) override { DrawBackground = draw; }
	bool isDrawBackgroundEnabled() const override { return DrawBackground; }

private:
	core::rect<s32> shrunkByDrawBounds(const core::rect<s32> &r) const;

	video::ITexture *Texture = nullptr;
	video::SColor Color{0xFFFFFFFF};
	bool UseAlphaChannel = false;
	bool ScaleImage = false;
	core::rect<s32> SourceRect;
	core::rect<f32> DrawBounds{0.f, 0.f, 1.f, 1.f};
	bool DrawBackground = true;
};

class CGUICheckBox : public IGUICheckBox
{
public:
	CGUICheckBox(bool checked, IGUIEnvironment *environment, IGUIElement *parent, s32 id,
			core::rect<s32> rectangle);

	bool OnEvent(const SEvent &event) override;
	void draw() override;

	void setChecked(bool checked) override { Checked = checked; }
	bool isChecked() const override { return Checked; }
	void setDrawBackground(bool draw) override { Background = draw; }
	bool isDrawBackgroundEnabled() const override { return Background; }
	void setDrawBorder(bool draw) override { Border = draw; }
	bool isDrawBorderEnabled() const override { return Border; }

private:
	void toggleAndSend();

	u32 CheckTime = 0;
	bool Pressed = false;
	bool Checked;
	bool Border = false;
	bool Background = false;
};

} // namespace gui
} // namespace engine
