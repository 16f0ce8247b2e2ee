// How the client groups map blocks into mesh cells: cubes of cell_size
// blocks per axis whose lowest block sits on a multiple of cell_size. A
// cell is meshed as one piece and its mesh lives in its lowest block.
#pragma once

#include "base/system/exceptions.h"
#include "base/system/types.h"

class MeshGridError : public BaseException
{
public:
	MeshGridError(const std::string &s) : BaseException(s) {}
};

struct MeshGrid
{
	// Larger cells would copy more than a mesh worker's voxel area may
	// hold and size per-cell tables by the cube of the size.
	static constexpr u16 MIN_CELL_SIZE = 1;
	static constexpr u16 MAX_CELL_SIZE = 16;

	// Refuses sizes outside MIN_CELL_SIZE..MAX_CELL_SIZE with MeshGridError.
	explicit MeshGrid(u16 size = 1);

	static bool isValidCellSize(u32 size)
	{
		return size >= MIN_CELL_SIZE && size <= MAX_CELL_SIZE;
	}
	// Throws MeshGridError naming the size unless it is valid.
	static void checkCellSize(u32 size);

	// The lowest block of the cell holding block p.
	v3s16 getMeshPos(v3s16 p) const
	{
		return v3s16(floorTo(p.X), floorTo(p.Y), floorTo(p.Z));
	}
	// Whether p is the lowest block of its cell.
	bool isMeshPos(v3s16 p) const { return getMeshPos(p) == p; }
	u32 getCellVolume() const { return (u32)cell_size * cell_size * cell_size; }

	u16 cell_size;

private:
	s16 floorTo(s16 v) const
	{
		const s32 c = cell_size;
		s32 q = v / c;
		if (v % c < 0)
			q -= 1;
		return (s16)(q * c);
	}
};
