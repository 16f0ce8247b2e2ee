// The textures of one game: the texture source the game makes before the
// client, and the ends of it the client reaches. Images the server sends
// become source images (rebuilding what used them), the content-received
// step rebuilds every texture and empties the GUI scaling cache, and the
// game loop serves the mesh workers' texture requests each frame. The
// texture path caches are emptied when a game starts and when it ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/core/client_services.h"
#include "client/game/node_shaders.h"
#include "client/textures/node_visuals_fill.h"
#include "client/textures/texture_source.h"

namespace engine::video
{
class IVideoDriver;
}

class GameTextures : public ClientMediaSinks, public ClientDrawingHooks
{
public:
	// Made on the game's main thread; driver outlives this. held (not
	// owned, outliving this): what the server makes the client hold, which
	// the images and textures are charged to with the client's media.
	explicit GameTextures(engine::video::IVideoDriver *driver, HeldBytesAccount *held = nullptr);
	~GameTextures() override;
	GameTextures(const GameTextures &) = delete;
	GameTextures &operator=(const GameTextures &) = delete;

	IWritableTextureSource *source() const { return m_source.get(); }

	// The node shaders of the game (not owned). Until one is handed in,
	// the node visuals pass gives tiles no shader and makes no array
	// textures.
	void setNodeShaderSource(INodeShaderSource *shaders) { m_node_shaders = shaders; }
	// The game's shader source (not owned) as the tiles' node shaders.
	void setShaderSource(IWritableShaderSource *shaders);

	// Once per frame from the game loop.
	void step() { m_source->processQueue(); }

	// ClientMediaSinks
	bool insertSourceImage(const std::string &name, engine::video::IImage *image) override;
	// Fonts go to the font engine when one exists (media_font_receiver.h).
	void setMediaFont(const std::string &name, std::string_view data) override;

	// ClientDrawingHooks
	void clearGuiScalingCache() override;
	void rebuildImagesAndTextures() override;
	// Every node definition gets its visuals; the mesh workers start after.
	void fillNodeVisuals(NodeDefManager *ndef, INodeVisualsClient *client,
			void *progress) override;

private:
	engine::video::IVideoDriver *m_driver;
	INodeShaderSource *m_node_shaders = nullptr;
	std::unique_ptr<GameNodeShaders> m_game_node_shaders;
	std::unique_ptr<IWritableTextureSource> m_source;
};
