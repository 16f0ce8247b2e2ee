// 4x4 matrix of the engine layer, stored as 16 values in column-major
// order (element 4 * column + row). Only storage and element access so far;
// the transformations come with the scene graph.
#pragma once

#include "engine/types.h"

namespace engine
{
namespace core
{

template <class T>
class CMatrix4
{
public:
	// The identity matrix.
	CMatrix4()
	{
		for (u32 i = 0; i < 16; i++)
			M[i] = (i % 5 == 0) ? T(1) : T(0);
	}

	T &operator[](u32 index) { return M[index]; }
	const T &operator[](u32 index) const { return M[index]; }

	const T *pointer() const { return M; }
	T *pointer() { return M; }

private:
	T M[16];
};


} // namespace core
} // namespace engine
