// Font bytes as a server could send them: a face made from them, loaded at
// a size taken from the first byte, and 200 characters drawn and measured.
#include "gui/fonts/freetype_font.h"

#include <string>

#include "tests/gui/fonts/font_test_driver.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(freetype_font)
{
	if (size < 1)
		return 0;
	const u32 pixel_size = data[0] % 48;
	fonts::FontFace *face = fonts::FontFace::createFace(
			std::string(reinterpret_cast<const char *>(data + 1), size - 1));
	if (!face)
		return 0;
	auto *driver = new fonttest::FontTestDriver(1024);
	fonts::FreeTypeFont *font = fonts::FreeTypeFont::createTTFont(driver, face, pixel_size, data[0] & 0x80, true, 2, 200);
	if (font) {
		std::wstring text;
		for (int i = 0; i < 200; ++i)
			text.push_back(static_cast<wchar_t>(i % 3 == 0 ? 0x20 + (i * 7) % 0x3000 : 0x21 + i % 94));
		text[50] = L'\n';
		font->draw(EnrichedString(text), core::rect<s32>(0, 0, 640, 480), true, true);
		font->getDimension(text.c_str());
		font->getCharacterFromPos(text.c_str(), 300);
		font->drop();
	}
	face->drop();
	driver->drop();
	return 0;
}
