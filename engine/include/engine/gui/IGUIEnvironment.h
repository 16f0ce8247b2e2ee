// The GUI environment, as far as the device needs one: it is offered input
// after the user's receiver, tells its elements' events to that receiver,
// and knows which element has the focus. The GUI toolkit completes it and
// makes it; until then a device has none.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/event.h"

namespace engine
{
namespace gui
{

class IGUIElement;

class IGUIEnvironment : public virtual IReferenceCounted
{
public:
	// True when an element absorbed the event. Key, text and gamepad input
	// go to the focused element only.
	virtual bool postEventFromUser(const SEvent &event) = 0;
	// Not held.
	virtual void setUserEventReceiver(IEventReceiver *receiver) = 0;
	// Borrowed; null when nothing has the focus.
	virtual IGUIElement *getFocus() const = 0;
};

} // namespace gui
} // namespace engine
