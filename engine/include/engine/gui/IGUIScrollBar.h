// A horizontal or vertical scroll bar holding a position in [min, max].
#pragma once

#include "engine/gui/IGUIElement.h"

namespace engine
{
namespace gui
{

class IGUIScrollBar : public IGUIElement
{
public:
	IGUIScrollBar(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_SCROLL_BAR, environment, parent, id, rectangle)
	{}

	// Each bound moves the other when they would cross.
	virtual void setMax(s32 max) = 0;
	virtual s32 getMax() const = 0;
	virtual void setMin(s32 min) = 0;
	virtual s32 getMin() const = 0;
	virtual s32 getSmallStep() const = 0;
	// Steps of 0 or less take the defaults, 10 and 50.
	virtual void setSmallStep(s32 step) = 0;
	virtual s32 getLargeStep() const = 0;
	virtual void setLargeStep(s32 step) = 0;
	virtual s32 getPos() const = 0;
	// Clamped; reports nothing to the parent.
	virtual void setPos(s32 pos) = 0;
	// Where a smooth movement is heading; the position otherwise.
	virtual s32 getTargetPos() const { return getPos(); }
	virtual void setPosInterpolated(s32 pos) { setPos(pos); }
	// The thumb's length follows the share of the range one page shows;
	// negative turns that off.
	virtual void setPageSize(s32 size) = 0;
};

} // namespace gui
} // namespace engine
