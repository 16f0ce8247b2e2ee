#include "world/nodes/node_visuals.h"

#include "engine/scene/IMesh.h"
#include "world/nodes/nodedef.h"

NodeVisuals::~NodeVisuals()
{
	if (mesh)
		mesh->drop();
}

video::SColor NodeVisuals::getColor(const ContentFeatures &f, u8 param2) const
{
	if (palette && param2 < palette->size())
		return (*palette)[param2];
	return f.color;
}
