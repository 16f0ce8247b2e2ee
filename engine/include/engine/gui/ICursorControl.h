// The mouse pointer of the device's window: visibility, position in pixels
// or as a fraction of the window, relative (mouse-look) mode and the
// system pointer shapes.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/rect.h"
#include "engine/core/vector2d.h"

namespace engine
{
namespace gui
{

// The system pointer shapes; 3 and 12 have none of their own and show the
// arrow.
enum ECURSOR_ICON : u32
{
	ECI_NORMAL = 0,
	ECI_CROSS = 1,
	ECI_HAND = 2,
	ECI_IBEAM = 4,
	ECI_NO = 5,
	ECI_WAIT = 6,
	ECI_SIZEALL = 7,
	ECI_SIZENESW = 8,
	ECI_SIZENWSE = 9,
	ECI_SIZENS = 10,
	ECI_SIZEWE = 11,
	ECI_COUNT = 13,
};

class ICursorControl : public virtual IReferenceCounted
{
public:
	virtual void setVisible(bool visible) = 0;
	virtual bool isVisible() const = 0;
	// Fractions of the window.
	virtual void setPosition(const core::vector2d<f32> &pos) = 0;
	virtual void setPosition(f32 x, f32 y) = 0;
	// Drawable pixels.
	virtual void setPosition(const core::vector2d<s32> &pos) = 0;
	virtual void setPosition(s32 x, s32 y) = 0;
	// With update, the position the device tracks now; else the one of
	// the last update.
	virtual const core::vector2d<s32> &getPosition(bool update = true) = 0;
	virtual core::vector2d<f32> getRelativePosition(bool update = true) = 0;
	virtual void setReferenceRect(core::rect<s32> *rect = nullptr) = 0;
	virtual void setRelativeMode(bool relative) = 0;
	virtual void setActiveIcon(ECURSOR_ICON iconId) = 0;
	virtual ECURSOR_ICON getActiveIcon() const = 0;
};

} // namespace gui
} // namespace engine
