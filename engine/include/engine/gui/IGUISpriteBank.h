// Sprites: sequences of frames, each one rectangle of one texture, drawn by
// number and animated by time, singly or in batches. Fonts keep their
// glyphs in a bank, the skin its icons.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/array.h"
#include "engine/core/rect.h"
#include "engine/core/vector2d.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace video
{
class ITexture;
}
namespace gui
{

struct SGUISpriteFrame
{
	u32 textureNumber = 0;
	u32 rectNumber = 0;
};

struct SGUISprite
{
	core::array<SGUISpriteFrame> Frames;
	// Milliseconds per frame; 0 shows the first frame only.
	u32 frameTime = 0;
};

class IGUISpriteBank : public virtual IReferenceCounted
{
public:
	// Source rectangles in texture pixels, lower-right exclusive.
	virtual core::array<core::rect<s32>> &getPositions() = 0;
	virtual core::array<SGUISprite> &getSprites() = 0;
	virtual u32 getTextureCount() const = 0;
	// Null for a number past the end or a slot left empty.
	virtual video::ITexture *getTexture(u32 index) const = 0;
	// Null is kept as an empty slot.
	virtual void addTexture(video::ITexture *texture) = 0;
	// Empty slots fill the gap up to index.
	virtual void setTexture(u32 index, video::ITexture *texture) = 0;
	// The whole texture as a one-frame sprite; its number, or -1 for null.
	virtual s32 addTextureAsSprite(video::ITexture *texture) = 0;
	virtual void clear() = 0;
	// Bad sprite, frame, texture or rectangle numbers draw nothing.
	virtual void draw2DSprite(u32 index, const core::vector2d<s32> &pos, const core::rect<s32> *clip,
			const video::SColor &color = video::SColor(255, 255, 255, 255), u32 starttime = 0,
			u32 currenttime = 0, bool loop = true, bool center = false) = 0;
	// Scaled into destRect; colors holds four corner colours or is null
	// for white.
	virtual void draw2DSprite(u32 index, const core::rect<s32> &destRect, const core::rect<s32> *clip = nullptr,
			const video::SColor *const colors = nullptr, u32 timeTicks = 0, bool loop = true) = 0;
	// One driver call per texture. One bad sprite or rectangle number
	// cancels the whole batch.
	virtual void draw2DSpriteBatch(const core::array<u32> &indices,
			const core::array<core::vector2d<s32>> &pos, const core::rect<s32> *clip,
			const video::SColor &color = video::SColor(255, 255, 255, 255), u32 starttime = 0,
			u32 currenttime = 0, bool loop = true, bool center = false) = 0;
};

// A texture cut into equal cells, drawn by cell number.
class IGUIImageList : public virtual IReferenceCounted
{
public:
	virtual void draw(s32 index, const core::vector2d<s32> &destPos, const core::rect<s32> *clip = nullptr) = 0;
	virtual s32 getImageCount() const = 0;
	virtual core::dimension2d<s32> getImageSize() const = 0;
};

} // namespace gui
} // namespace engine
