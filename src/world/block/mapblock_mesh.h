// The drawable mesh a map block holds on the client, seen from the world:
// the block owns it and deletes it with itself. The client's mesh workers
// build the real thing (the client's MapBlockMesh); the world never looks
// inside.
#pragma once

class IMapBlockMesh
{
public:
	virtual ~IMapBlockMesh() = default;
};
