// A check box with a caption; toggles on click, Space or Enter.
#pragma once

#include "engine/gui/IGUIElement.h"

namespace engine
{
namespace gui
{

class IGUICheckBox : public IGUIElement
{
public:
	IGUICheckBox(IGUIEnvironment *environment, IGUIElement *parent, s32 id, const core::rect<s32> &rectangle) :
		IGUIElement(EGUIET_CHECK_BOX, environment, parent, id, rectangle)
	{}

	// Silent: only the user's toggles are reported.
	virtual void setChecked(bool checked) = 0;
	virtual bool isChecked() const = 0;
	virtual void setDrawBackground(bool draw) = 0;
	virtual bool isDrawBackgroundEnabled() const = 0;
	virtual void setDrawBorder(bool draw) = 0;
	virtual bool isDrawBorderEnabled() const = 0;
};

} // namespace gui
} // namespace engine
