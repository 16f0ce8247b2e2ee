#include "engine/gui/CGUISpriteBank.h"

#include <vector>

#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace gui
{

CGUISpriteBank::CGUISpriteBank(IGUIEnvironment *env) : Environment(env)
{
	if (Environment)
		Driver = Environment->getVideoDriver();
	if (Driver)
		Driver->grab();
}

CGUISpriteBank::~CGUISpriteBank()
{
	clear();
	if (Driver)
		Driver->drop();
}

video::ITexture *CGUISpriteBank::getTexture(u32 index) const
{
	return index < Textures.size() ? Textures[index] : nullptr;
}

void CGUISpriteBank::addTexture(video::ITexture *texture)
{
	if (texture)
		texture->grab();
	Textures.push_back(texture);
}

void CGUISpriteBank::setTexture(u32 index, video::ITexture *texture)
{
	while (index >= Textures.size())
		Textures.push_back(nullptr);
	if (texture)
		texture->grab();
	if (Textures[index])
		Textures[index]->drop();
	Textures[index] = texture;
}

s32 CGUISpriteBank::addTextureAsSprite(video::ITexture *texture)
{
	if (!texture)
		return -1;
	addTexture(texture);
	const core::dimension2d<u32> &size = texture->getOriginalSize();
	Rectangles.push_back(core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height)));
	SGUISprite sprite;
	sprite.Frames.push_back(SGUISpriteFrame{Textures.size() - 1, Rectangles.size() - 1});
	Sprites.push_back(sprite);
	return static_cast<s32>(Sprites.size() - 1);
}

void CGUISpriteBank::clear()
{
	for (u32 i = 0; i < Textures.size(); ++i) {
		if (Textures[i])
			Textures[i]->drop();
	}
	Textures.clear();
	Sprites.clear();
	Rectangles.clear();
}

const SGUISpriteFrame *CGUISpriteBank::frameOf(u32 index, u32 elapsed, bool loop) const
{
	if (index >= Sprites.size())
		return nullptr;
	const SGUISprite &sprite = Sprites[index];
	const u32 count = sprite.Frames.size();
	if (count == 0)
		return nullptr;
	u32 frame = 0;
	if (sprite.frameTime > 0) {
		const u32 step = elapsed / sprite.frameTime;
		frame = loop ? step % count : (step < count - 1 ? step : count - 1);
	}
	return &sprite.Frames[frame];
}

void CGUISpriteBank::draw2DSprite(u32 index, const core::vector2d<s32> &pos, const core::rect<s32> *clip,
		const video::SColor &color, u32 starttime, u32 currenttime, bool loop, bool center)
{
	const SGUISpriteFrame *frame = frameOf(index, currenttime - starttime, loop);
	if (!frame || !Driver)
		return;
	video::ITexture *texture = getTexture(frame->textureNumber);
	if (!texture || frame->rectNumber >= Rectangles.size())
		return;
	const core::rect<s32> &source = Rectangles[frame->rectNumber];
	core::vector2d<s32> target = pos;
	if (center)
		target = target - core::vector2d<s32>(source.getWidth() / 2, source.getHeight() / 2);
	Driver->draw2DImage(texture, target, source, clip, color, true);
}

void CGUISpriteBank::draw2DSprite(u32 index, const core::rect<s32> &destRect, const core::rect<s32> *clip,
		const video::SColor *const colors, u32 timeTicks, bool loop)
{
	const SGUISpriteFrame *frame = frameOf(index, timeTicks, loop);
	if (!frame || !Driver)
		return;
	video::ITexture *texture = getTexture(frame->textureNumber);
	if (!texture || frame->rectNumber >= Rectangles.size())
		return;
	Driver->draw2DImage(texture, destRect, Rectangles[frame->rectNumber], clip, colors, true);
}

void CGUISpriteBank::draw2DSpriteBatch(const core::array<u32> &indices,
		const core::array<core::vector2d<s32>> &pos, const core::rect<s32> *clip, const video::SColor &color,
		u32 starttime, u32 currenttime, bool loop, bool center)
{
	const u32 textureCount = Textures.size();
	if (textureCount == 0 || !Driver)
		return;
	struct TextureBatch
	{
		core::array<core::vector2d<s32>> positions;
		core::array<core::rect<s32>> sources;
	};
	const u32 n = indices.size() < pos.size() ? indices.size() : pos.size();
	std::vector<TextureBatch> batches(textureCount);
	for (u32 i = 0; i < n; ++i) {
		// A bad sprite or rectangle cancels everything: half a row of
		// glyphs would be worse than none.
		const SGUISpriteFrame *frame = frameOf(indices[i], currenttime - starttime, loop);
		if (!frame)
			return;
		if (frame->textureNumber >= textureCount)
			continue;
		if (frame->rectNumber >= Rectangles.size())
			return;
		const core::rect<s32> &source = Rectangles[frame->rectNumber];
		core::vector2d<s32> target = pos[i];
		if (center)
			target = target - core::vector2d<s32>(source.getWidth() / 2, source.getHeight() / 2);
		TextureBatch &batch = batches[frame->textureNumber];
		batch.positions.push_back(target);
		batch.sources.push_back(source);
	}
	for (u32 t = 0; t < textureCount; ++t) {
		// An empty slot has nothing to draw with.
		if (batches[t].positions.empty() || !Textures[t])
			continue;
		Driver->draw2DImageBatch(Textures[t], batches[t].positions, batches[t].sources, clip, color, true);
	}
}

CGUIImageList::CGUIImageList(video::IVideoDriver *driver) : Driver(driver)
{
	if (Driver)
		Driver->grab();
}

CGUIImageList::~CGUIImageList()
{
	if (Texture)
		Texture->drop();
	if (Driver)
		Driver->drop();
}

bool CGUIImageList::createImageList(video::ITexture *texture, core::dimension2d<s32> imageSize,
		bool useAlphaChannel)
{
	if (!texture || imageSize.Width <= 0 || imageSize.Height <= 0)
		return false;
	texture->grab();
	if (Texture)
		Texture->drop();
	Texture = texture;
	ImageSize = imageSize;
	const core::dimension2d<u32> &size = texture->getSize();
	ImagesPerRow = static_cast<s32>(size.Width / static_cast<u32>(imageSize.Width));
	ImageCount = ImagesPerRow * static_cast<s32>(size.Height / static_cast<u32>(imageSize.Height));
	UseAlphaChannel = useAlphaChannel;
	return true;
}

void CGUIImageList::draw(s32 index, const core::vector2d<s32> &destPos, const core::rect<s32> *clip)
{
	if (!Driver || !Texture || index < 0 || index >= ImageCount)
		return;
	const s32 w = ImageSize.Width;
	const s32 h = ImageSize.Height;
	const core::vector2d<s32> corner(w * (index % ImagesPerRow), h * (index / ImagesPerRow));
	const core::rect<s32> source(corner, core::vector2d<s32>(corner.X + w, corner.Y + h));
	Driver->draw2DImage(Texture, destPos, source, clip, video::SColor(0xFFFFFFFF), UseAlphaChannel);
}

} // namespace gui
} // namespace engine
