// Gives every node definition its client visuals once the media have
// arrived and before the mesh workers start: tile layers by the draw-type
// rules, the scaled model of mesh nodes, the palette and the minimap
// colour. Still tile textures of equal size are made ahead as layers of
// array textures where the driver and shaders allow it. Main thread only.
#pragma once

#include <string>
#include <unordered_set>

#include "base/system/types.h"
#include "client/textures/tile_attribs.h"
#include "world/nodes/node_visuals.h"

namespace engine::scene
{
class IAnimatedMesh;
class IMeshManipulator;
} // namespace engine::scene

class NodeDefManager;

// What the pass needs of the client session.
class INodeVisualsClient
{
public:
	virtual ~INodeVisualsClient() = default;
	// The model of a received media file with one reference for the
	// caller; null when there is none or it does not load.
	virtual scene::IAnimatedMesh *getMesh(const std::string &filename, bool *found = nullptr) = 0;
	// Null when the client has no scene manager.
	virtual scene::IMeshManipulator *getMeshManipulator() = 0;
	// fraction from 0 to 1; progress_args is what the pass was given.
	virtual void showUpdateProgressTexture(void *progress_args, float fraction) = 0;
};

// What the pass needs of the drawing side.
struct NodeVisualsSources
{
	ITextureSource *tsrc = nullptr;
	// Null: tiles get no shader and no array textures are made.
	INodeShaderSource *shdsrc = nullptr;
	// The most layers an array texture may have on this driver; 0 when it
	// has no array textures.
	u32 driver_array_layers = 0;
};

// The node shader's name.
extern const char *const k_nodes_shader_name;

// Fills f's visuals from its tiles; may rewrite f's draw type (optional
// leaves and framed glass) and alpha mode (liquids).
void updateNodeVisualTextures(NodeVisuals &visuals, ContentFeatures &f, ITextureSource *tsrc,
		INodeShaderSource *shdsrc, PreLoadedTextures *preloaded,
		const TextureSettings &tsettings);

// The scaled static copy of a mesh node's model, with normals repaired.
void updateNodeVisualMesh(NodeVisuals &visuals, const ContentFeatures &f,
		INodeVisualsClient *client);

// Adds the still texture strings that updateNodeVisualTextures will look
// up for f.
void preUpdateNodeTextures(const ContentFeatures &f, ITextureSource *tsrc,
		std::unordered_set<std::string> &names, const TextureSettings &tsettings);

// The whole pass over every definition of ndef; replaces earlier visuals.
// array_texture_max is the user's limit on array layers.
void fillNodeVisuals(NodeDefManager *ndef, INodeVisualsClient *client,
		const NodeVisualsSources &sources, const TextureSettings &tsettings,
		u32 array_texture_max, void *progress_args);

// The same, with the texture settings and "array_texture_max" read from
// the global settings.
void fillNodeVisuals(NodeDefManager *ndef, INodeVisualsClient *client,
		const NodeVisualsSources &sources, void *progress_args);
