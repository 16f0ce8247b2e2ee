#include "client/mesh/mesh_grid.h"

#include <string>

MeshGrid::MeshGrid(u16 size) : cell_size(size)
{
	checkCellSize(size);
}

void MeshGrid::checkCellSize(u32 size)
{
	if (!isValidCellSize(size))
		throw MeshGridError("Mesh cell size " + std::to_string(size) +
				" is out of range " + std::to_string(MIN_CELL_SIZE) + ".." +
				std::to_string(MAX_CELL_SIZE));
}
