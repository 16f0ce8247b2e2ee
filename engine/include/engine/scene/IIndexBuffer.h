// The index buffer of a mesh buffer: 16-bit indices, the only kind made.
#pragma once

#include <vector>

#include "engine/IReferenceCounted.h"
#include "engine/scene/HWBuffer.h"
#include "engine/types.h"

namespace engine
{
namespace video
{
enum E_INDEX_TYPE : u32
{
	EIT_16BIT = 0,
	EIT_32BIT = 1,
};
} // namespace video

namespace scene
{

class IIndexBuffer : public HWBuffer, public virtual IReferenceCounted
{
public:
	virtual video::E_INDEX_TYPE getType() const = 0;
	using HWBuffer::getData;
	virtual void *getData() = 0;
};

template <class T>
class CIndexBuffer;

template <>
class CIndexBuffer<u16> final : public IIndexBuffer
{
public:
	Kind getBufferType() const override { return Kind::Index; }
	u32 getElementSize() const override { return sizeof(u16); }
	u32 getCount() const override { return static_cast<u32>(Data.size()); }
	const void *getData() const override { return Data.data(); }
	void *getData() override { return Data.data(); }
	video::E_INDEX_TYPE getType() const override { return video::EIT_16BIT; }

	std::vector<u16> Data;
};

} // namespace scene
} // namespace engine
