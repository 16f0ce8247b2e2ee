// A texture, or part of one, at its own size or stretched over the element.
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

class IGUIImage : public IGUIElement
{
public:
	IGUIImage(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_IMAGE, environment, parent, id, rectangle)
	{}

	virtual void setImage(video::ITexture *image) = 0;
	virtual video::ITexture *getImage() const = 0;
	// A tint; white leaves the image unchanged.
	virtual void setColor(video::SColor color) = 0;
	virtual void setScaleImage(bool scale) = 0;
	virtual void setUseAlphaChannel(bool use) = 0;
	virtual video::SColor getColor() const = 0;
	virtual bool isImageScaled() const = 0;
	virtual bool isAlphaChannelUsed() const = 0;
	// An empty rectangle shows the whole texture.
	virtual void setSourceRect(const core::rect<s32> &sourceRect) = 0;
	virtual core::rect<s32> getSourceRect() const = 0;
	// Fractions of the drawn area that stay visible; clamped to [0, 1]
	// with the corners kept in order.
	virtual void setDrawBounds(const core::rect<f32> &drawBoundUVs) = 0;
	virtual core::rect<f32> getDrawBounds() const = 0;
	// Without a texture, a dark rectangle fills the element.
	virtual void setDrawBackground(bool draw) = 0;
	virtual bool isDrawBackgroundEnabled() const = 0;
};

} // namespace gui
} // namespace engine
