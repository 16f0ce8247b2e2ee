// The clipboard and the primary selection (the text last selected, pasted
// with the middle button on X11). All texts are UTF-8.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/types.h"

namespace engine
{

class IOSOperator : public virtual IReferenceCounted
{
public:
	// An empty text changes nothing.
	virtual void copyToClipboard(const c8 *text) = 0;
	virtual void copyToPrimarySelection(const c8 *text) = 0;
	// Valid until the next call of the same operation or the operator's
	// end; null when the system gives nothing.
	virtual const c8 *getTextFromClipboard() = 0;
	virtual const c8 *getTextFromPrimarySelection() = 0;
};

} // namespace engine
