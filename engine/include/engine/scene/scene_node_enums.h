// The vocabulary every scene node shares: what kind of node it is, which
// render pass it asks for, how the scene manager culls it and which debug
// overlays its render draws.
#pragma once

#include "engine/types.h"

namespace engine
{
namespace scene
{

// Four ASCII characters, the first in the lowest byte, so a type code
// reads as a word in a memory dump.
constexpr u32 makeNodeTypeCode(char a, char b, char c, char d)
{
	return static_cast<u32>(static_cast<u8>(a)) | (static_cast<u32>(static_cast<u8>(b)) << 8) |
			(static_cast<u32>(static_cast<u8>(c)) << 16) |
			(static_cast<u32>(static_cast<u8>(d)) << 24);
}

enum ESCENE_NODE_TYPE : u32
{
	NODE_TYPE_UNKNOWN = makeNodeTypeCode('u', 'n', 'k', 'n'),
	NODE_TYPE_EMPTY = makeNodeTypeCode('e', 'm', 't', 'y'),
	NODE_TYPE_DUMMY_TRANSFORMATION = makeNodeTypeCode('d', 'm', 'm', 'y'),
	NODE_TYPE_CAMERA = makeNodeTypeCode('c', 'a', 'm', '_'),
	NODE_TYPE_MESH = makeNodeTypeCode('m', 'e', 's', 'h'),
	NODE_TYPE_BILLBOARD = makeNodeTypeCode('b', 'i', 'l', 'l'),
	NODE_TYPE_ANIMATED_MESH = makeNodeTypeCode('a', 'm', 's', 'h'),
	NODE_TYPE_SCENE_MANAGER = makeNodeTypeCode('s', 'm', 'n', 'g'),
	// Only a search pattern: no node answers it.
	NODE_TYPE_ANY = makeNodeTypeCode('a', 'n', 'y', '_'),
};

// Single bits except NONE and AUTOMATIC, so a mask of passes fits in one
// word (the override material keeps one).
enum E_SCENE_NODE_RENDER_PASS : u32
{
	RENDER_PASS_NONE = 0,
	RENDER_PASS_CAMERA = 1,
	// Drawn after the solid nodes and before the transparent ones: a sky
	// that tests depth at the far plane then shades only the pixels no
	// solid node covers.
	RENDER_PASS_SKY = 4,
	RENDER_PASS_SOLID = 8,
	RENDER_PASS_TRANSPARENT = 16,
	// Solid or transparent, decided from the node's materials.
	RENDER_PASS_AUTOMATIC = 24,
	RENDER_PASS_TRANSPARENT_EFFECT = 32,
	RENDER_PASS_FINAL = 128,
};

// Bits of a node's automatic culling; several may be combined.
enum E_CULLING_TYPE : u16
{
	CULL_OFF = 0,
	CULL_BOX = 1,
	CULL_FRUSTUM_BOX = 2,
	CULL_FRUSTUM_SPHERE = 4,
	CULL_OCCLUSION_QUERY = 8,
};

// Bits of a node's debug overlays.
enum E_DEBUG_SCENE_TYPE : u16
{
	DEBUG_BBOX = 1,
	DEBUG_NORMALS = 2,
	DEBUG_SKELETON = 4,
	DEBUG_MESH_WIRE_OVERLAY = 8,
	DEBUG_BBOX_BUFFERS = 32,
};

} // namespace scene
} // namespace engine
