// A GUI element, as far as the device needs one: whether it takes text
// through an input method, and where it is on the screen (to place the
// input method's candidate window). The GUI toolkit completes it.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/rect.h"

namespace engine
{
namespace gui
{

class IGUIElement : public virtual IReferenceCounted
{
public:
	// True for an enabled, writable edit box.
	virtual bool acceptsIME() { return false; }
	// Screen pixels.
	const core::rect<s32> &getAbsolutePosition() const { return AbsoluteRect; }

protected:
	core::rect<s32> AbsoluteRect;
};

} // namespace gui
} // namespace engine
