// The sprite bank and the image list of the GUI toolkit.
#pragma once

#include "engine/core/dimension2d.h"
#include "engine/gui/IGUISpriteBank.h"

namespace engine
{
namespace video
{
class IVideoDriver;
}
namespace gui
{

class IGUIEnvironment;

class CGUISpriteBank : public IGUISpriteBank
{
public:
	// Draws with the environment's driver; a bank without one draws
	// nothing.
	explicit CGUISpriteBank(IGUIEnvironment *env);
	~CGUISpriteBank() override;

	core::array<core::rect<s32>> &getPositions() override { return Rectangles; }
	core::array<SGUISprite> &getSprites() override { return Sprites; }
	u32 getTextureCount() const override { return Textures.size(); }
	video::ITexture *getTexture(u32 index) const override;
	void addTexture(video::ITexture *texture) override;
	void setTexture(u32 index, video::ITexture *texture) override;
	s32 addTextureAsSprite(video::ITexture *texture) override;
	void clear() override;
	void draw2DSprite(u32 index, const core::vector2d<s32> &pos, const core::rect<s32> *clip,
			const video::SColor &color = video::SColor(255, 255, 255, 255), u32 starttime = 0,
			u32 currenttime = 0, bool loop = true, bool center = false) override;
	void draw2DSprite(u32 index, const core::rect<s32> &destRect, const core::rect<s32> *clip = nullptr,
			const video::SColor *const colors = nullptr, u32 timeTicks = 0, bool loop = true) override;
	void draw2DSpriteBatch(const core::array<u32> &indices, const core::array<core::vector2d<s32>> &pos,
			const core::rect<s32> *clip, const video::SColor &color = video::SColor(255, 255, 255, 255),
			u32 starttime = 0, u32 currenttime = 0, bool loop = true, bool center = false) override;

private:
	// The frame shown after elapsed milliseconds; null for a sprite that
	// does not exist or has no frames.
	const SGUISpriteFrame *frameOf(u32 index, u32 elapsed, bool loop) const;

	core::array<SGUISprite> Sprites;
	core::array<core::rect<s32>> Rectangles;
	core::array<video::ITexture *> Textures;
	IGUIEnvironment *Environment;
	video::IVideoDriver *Driver = nullptr;
};

class CGUIImageList : public IGUIImageList
{
public:
	explicit CGUIImageList(video::IVideoDriver *driver);
	~CGUIImageList() override;

	// False for a null texture or a cell size that is not positive.
	bool createImageList(video::ITexture *texture, core::dimension2d<s32> imageSize, bool useAlphaChannel);
	void draw(s32 index, const core::vector2d<s32> &destPos, const core::rect<s32> *clip = nullptr) override;
	s32 getImageCount() const override { return ImageCount; }
	core::dimension2d<s32> getImageSize() const override { return ImageSize; }

private:
	video::IVideoDriver *Driver;
	video::ITexture *Texture = nullptr;
	s32 ImageCount = 0;
	core::dimension2d<s32> ImageSize;
	s32 ImagesPerRow = 0;
	bool UseAlphaChannel = false;
};

} // namespace gui
} // namespace engine
