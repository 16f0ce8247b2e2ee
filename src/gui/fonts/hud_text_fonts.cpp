#include "gui/fonts/hud_text_fonts.h"

#include "client/game/hud.h"
#include "gui/fonts/font_engine.h"
#include "gui/fonts/freetype_font.h"

void useFontEngineForHudText(HudSources &sources, FontEngine &engine)
{
	sources.default_font_size = engine.getDefaultFontSize();
	// Style bits of a text element: 1 bold, 2 italic, 4 monospace.
	sources.text_font = [&engine](u32 size, u32 style) {
		const FontSpec spec(size == 0 ? FONT_SIZE_UNSPECIFIED : size, (style & 4) ? FM_Mono : FM_Standard,
				(style & 1) != 0, (style & 2) != 0);
		// A size or face the engine cannot build leaves the element
		// undrawn rather than ending the frame.
		return engine.getFont(spec, true);
	};
	sources.draw_colored_text = [](gui::IGUIFont *font, const EnrichedString &text, const core::rect<s32> &rect) {
		auto *truetype = dynamic_cast<fonts::FreeTypeFont *>(font);
		if (!truetype)
			return false;
		truetype->draw(text, rect);
		return true;
	};
}
