// What every buffer the driver may mirror on the graphics card carries: a
// mapping hint, the driver's link to its copy, and a change counter. The
// driver uploads again whenever the counter differs from the value it
// recorded; nothing marks a buffer changed by itself, so code that edits a
// mapped buffer in place calls setDirty.
#pragma once

#include "engine/scene/buffer_kinds.h"
#include "engine/types.h"

namespace engine
{
namespace scene
{

class HWBuffer
{
public:
	enum class Kind : u32
	{
		Vertex = 0,
		Index = 1,
		Weight = 2,
	};

	virtual Kind getBufferType() const = 0;
	virtual u32 getElementSize() const = 0;
	virtual u32 getCount() const = 0;
	// The first element, laid out as the card reads it.
	virtual const void *getData() const = 0;
	virtual ~HWBuffer() = default;

	E_HARDWARE_MAPPING getHardwareMappingHint() const { return MappingHint; }
	void setHardwareMappingHint(E_HARDWARE_MAPPING hint) { MappingHint = hint; }

	void setDirty() { ++ChangedID; }
	u32 getChangedID() const { return ChangedID; }

	// The driver's record of the graphics-card copy; set and cleared by
	// the driver only.
	void *Link = nullptr;

protected:
	E_HARDWARE_MAPPING MappingHint = EHM_NEVER;
	u32 ChangedID = 1;
};

} // namespace scene
} // namespace engine
