// What the client session calls on the drawing side, which lives above it
// (mesh cache, item visuals, scaled GUI images, shadow map). The game hands
// in its own; until drawing exists the silent one below stands in, which is
// what a client without a window needs anyway.
#pragma once

#include <string>
#include <string_view>

namespace engine::video
{
class IImage;
}
class INodeVisualsClient;
class NodeDefManager;

// The drawing side's caches and the shadow map, as the client reaches them.
class ClientDrawingHooks
{
public:
	virtual ~ClientDrawingHooks() = default;
	// The scene manager's cached meshes (models loaded for this server).
	virtual void clearMeshCache() {}
	// The per-item visuals built from this server's definitions.
	virtual void clearItemVisuals() {}
	// Scaled copies of GUI images.
	virtual void clearGuiScalingCache() {}
	// The shadow map is redrawn on the next frame.
	virtual void forceShadowMapUpdate() {}
	// After the content has arrived: the received images become textures,
	// the shaders are built anew, and every node definition gets its
	// visuals (calling Client::showUpdateProgressTexture with progress as it
	// goes).
	virtual void rebuildImagesAndTextures() {}
	virtual void rebuildShaders() {}
	virtual void fillNodeVisuals(NodeDefManager *ndef, INodeVisualsClient *client,
			void *progress) {}
	// The load screen with its text and bar (percent, 0 to 100).
	virtual void drawLoadScreen(const std::wstring &text, float dtime, int percent) {}
};

// Where received images and fonts go until the texture source and the font
// engine are the client's own: the game hands one in. Both see the file name
// exactly as the server announced it.
class ClientMediaSinks
{
public:
	virtual ~ClientMediaSinks() = default;
	// A decoded image under its full file name; takes its own reference
	// when it keeps the image. False when it was refused for the memory it
	// would take (logged).
	virtual bool insertSourceImage(const std::string &name, engine::video::IImage *image) = 0;
	// A font's bytes under the file name without its ending.
	virtual void setMediaFont(const std::string &name, std::string_view data) = 0;
};
