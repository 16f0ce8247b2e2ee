// The main menu's textures: images loaded straight from file paths (the
// menu has no game media) and freed again when the menu ends.
#pragma once

#include <string>
#include <vector>

#include "client/mesh/mesh_sources.h"

namespace engine::video
{
class IVideoDriver;
class ITexture;
} // namespace engine::video

class MenuTextureSource : public ISimpleTextureSource
{
public:
	explicit MenuTextureSource(video::IVideoDriver *driver) : m_driver(driver) {}
	// Removes from the driver every texture this source made.
	~MenuTextureSource() override;
	MenuTextureSource(const MenuTextureSource &) = delete;
	MenuTextureSource &operator=(const MenuTextureSource &) = delete;

	// Every texture of this source has id 1; null for an empty name or a
	// file that is not an image.
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override;

	const std::vector<video::ITexture *> &getMadeTextures() const { return m_made; }

private:
	video::IVideoDriver *m_driver;
	std::vector<video::ITexture *> m_made;
};
