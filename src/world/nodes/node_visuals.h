// The client's visual data of one node definition (textures, materials,
// meshes). A ContentFeatures owns at most one. The images-and-textures
// code fills it after the definitions have arrived; it is never
// serialised, and a server never makes one.
#pragma once

struct NodeVisuals
{
};
