#include "gui/fonts/nametag_fonts.h"

#include "gui/fonts/font_engine.h"

engine::gui::IGUIFont *FontEngineNametagFonts::getFont(u32 size)
{
	const FontSpec spec(size, FM_Unspecified, m_engine.getDefaultBold(), m_engine.getDefaultItalic(), true);
	// A size the engine cannot build leaves the tag undrawn rather than
	// ending the frame.
	return m_engine.getFont(spec, true);
}

u32 FontEngineNametagFonts::getDefaultFontSize() const
{
	return m_engine.getDefaultFontSize();
}
