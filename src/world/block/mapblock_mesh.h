// The drawable mesh of one map block on the client. A map block owns the
// mesh built for it and deletes it with itself; the mesh is built by the
// client's mesh workers.
#pragma once

class MapBlockMesh
{
public:
	virtual ~MapBlockMesh() = default;
};
