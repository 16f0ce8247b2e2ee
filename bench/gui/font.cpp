// The FreeType font's hot paths: rasterising glyphs into the atlas, drawing
// 2,000 coloured characters (batched calls counted), and measuring text.
// The driver is the tests' recording null driver, so the figures are the
// font's own work without any GL.
#include <benchmark/benchmark.h>

#include <string>

#include "gui/fonts/freetype_font.h"
#include "tests/gui/fonts/font_test_driver.h"

namespace
{

const char *const k_bench_face_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Glyphs of the Latin, Greek and Cyrillic blocks the face covers.
std::u32string benchGlyphChars(fonts::FontFace *face)
{
	std::u32string chars;
	for (char32_t c = 0x21; c < 0x500 && chars.size() < 600; ++c)
		if (FT_Get_Char_Index(face->handle(), c) != 0)
			chars.push_back(c);
	return chars;
}

void BM_RasteriseGlyphs(benchmark::State &state)
{
	const u32 size = static_cast<u32>(state.range(0));
	fonts::FontFace *face = fonts::FontFace::loadFace(k_bench_face_path);
	auto *driver = new fonttest::FontTestDriver();
	const std::u32string chars = benchGlyphChars(face);
	u64 glyphs = 0;
	for (auto _ : state) {
		fonts::FreeTypeFont *font = fonts::FreeTypeFont::createTTFont(driver, face, size, true, false);
		for (char32_t c : chars)
			font->getGlyphIndexByChar(c);
		glyphs += chars.size();
		state.PauseTiming();
		font->drop();
		state.ResumeTiming();
	}
	state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
	driver->drop();
	face->drop();
}
BENCHMARK(BM_RasteriseGlyphs)->Arg(16)->Arg(48)->Unit(benchmark::kMillisecond);

void BM_Draw2000Characters(benchmark::State &state)
{
	const u32 shadow = static_cast<u32>(state.range(0));
	fonts::FontFace *face = fonts::FontFace::loadFace(k_bench_face_path);
	auto *driver = new fonttest::FontTestDriver();
	fonts::FreeTypeFont *font = fonts::FreeTypeFont::createTTFont(driver, face, 16, true, true, shadow, 127);
	EnrichedString text;
	const video::SColor colours[3] = {video::SColor(255, 255, 0, 0), video::SColor(255, 0, 255, 0),
			video::SColor(255, 0, 0, 255)};
	for (int part = 0; part < 3; ++part) {
		std::wstring chunk;
		for (int i = 0; i < 667 && part * 667 + i < 2000; ++i)
			chunk += static_cast<wchar_t>(i % 40 == 39 ? L'\n' : L'!' + (i * 7) % 94);
		text.addAtEnd(chunk, colours[part]);
	}
	font->draw(text, core::rect<s32>(0, 0, 1920, 1080));
	for (auto _ : state) {
		driver->calls.clear();
		font->draw(text, core::rect<s32>(0, 0, 1920, 1080));
	}
	state.counters["draw calls"] = static_cast<double>(driver->calls.size());
	state.counters["chars/s"] = benchmark::Counter(2000.0 * state.iterations(), benchmark::Counter::kIsRate);
	font->drop();
	driver->drop();
	face->drop();
}
BENCHMARK(BM_Draw2000Characters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GetDimension(benchmark::State &state)
{
	fonts::FontFace *face = fonts::FontFace::loadFace(k_bench_face_path);
	auto *driver = new fonttest::FontTestDriver();
	fonts::FreeTypeFont *font = fonts::FreeTypeFont::createTTFont(driver, face, 16, true, true);
	std::wstring text;
	for (int i = 0; i < 1000; ++i)
		text += static_cast<wchar_t>(i % 60 == 59 ? L'\n' : L' ' + (i * 13) % 95);
	for (auto _ : state)
		benchmark::DoNotOptimize(font->getDimension(text.c_str()));
	state.counters["chars/s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
	font->drop();
	driver->drop();
	face->drop();
}
BENCHMARK(BM_GetDimension)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
