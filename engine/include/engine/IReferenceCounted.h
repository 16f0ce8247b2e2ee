// Base of the engine objects that are shared by reference counting. An
// object made by one of the engine's create operations starts with count 1
// and belongs to its caller, who drops it once; whoever keeps another
// pointer grabs it first.
#pragma once

#include "engine/types.h"

namespace engine
{

class IReferenceCounted
{
public:
	IReferenceCounted() = default;
	IReferenceCounted(const IReferenceCounted &) = delete;
	IReferenceCounted &operator=(const IReferenceCounted &) = delete;
	virtual ~IReferenceCounted() = default;

	void grab() const { ++ReferenceCounter; }

	// Lowers the count; at zero the object deletes itself and the result is
	// true (the caller's pointer is then dangling).
	bool drop() const
	{
		if (--ReferenceCounter == 0) {
			delete this;
			return true;
		}
		return false;
	}

	s32 getReferenceCount() const { return ReferenceCounter; }

private:
	mutable s32 ReferenceCounter = 1;
};

} // namespace engine
