// Name tags drawn with the font engine's regular font at the size each tag
// asks for, so nametag_fontsize, the shrinking with distance and the font
// settings reach them.
#pragma once

#include "client/objects/camera.h"

class FontEngine;

class FontEngineNametagFonts final : public NametagFonts
{
public:
	// engine must outlive the camera that draws with these fonts.
	explicit FontEngineNametagFonts(FontEngine &engine) : m_engine(engine) {}

	engine::gui::IGUIFont *getFont(u32 size) override;
	u32 getDefaultFontSize() const override;

private:
	FontEngine &m_engine;
};
