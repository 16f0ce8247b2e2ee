// The chat console's frame with 500 rows of coloured chat on screen, beside
// drawing the same rows straight with the font (what the console adds to
// the text it draws); and the profiler graph's frame of 8 graphs of 200
// points, beside the 1,600 bare line calls it makes (what its statistics
// and labels add). Both on the recording driver, with the real FreeType
// font from the font engine.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "client/game/profiler_graph.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/fonts/font_engine.h"
#include "gui/fonts/freetype_font.h"
#include "gui/widgets/gui_chat_console.h"
#include "tests/gui/fonts/font_test_driver.h"
#include "tests/support/global_settings.h"

namespace
{
using namespace engine;

constexpr u32 k_bench_rows = 500;

class TallDriver : public fonttest::FontTestDriver
{
public:
	void resize(u32 w, u32 h) { OnResize(core::dimension2d<u32>(w, h)); }
	void draw2DLine(const core::vector2d<s32> &, const core::vector2d<s32> &, video::SColor) override
	{
		++lines;
	}
	u64 lines = 0;
};

// A clock that moves 16 ms a frame, so the console animates and blinks as
// in a game.
class BenchConsole : public GUIChatConsole
{
public:
	using GUIChatConsole::GUIChatConsole;
	mutable u64 now = 1000;

protected:
	u64 currentTimeMs() const override { return now += 16; }
};

struct ConsoleBenchStage
{
	vxtest::GlobalSettings settings;
	TallDriver *driver = new TallDriver();
	gui::IGUIEnvironment *env = nullptr;
	ChatBackend backend;
	BenchConsole *console = nullptr;

	ConsoleBenchStage()
	{
		const std::string dir = "/usr/share/fonts/truetype/dejavu/";
		g_settings->set("mono_font_size", "12");
		g_settings->set("display_density_factor", "1");
		g_settings->set("font_path", dir + "DejaVuSans.ttf");
		g_settings->set("mono_font_path", dir + "DejaVuSansMono.ttf");
		g_settings->set("fallback_font_path", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf");
		env = gui::createGUIEnvironment(nullptr, driver, nullptr);
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
		console = new BenchConsole(env, env->getRootGUIElement(), -1, &backend, nullptr, nullptr);
		const u32 fh = console->getFontSize().Height;
		driver->resize(1280, (k_bench_rows + 2) * fh);
		for (u32 i = 0; i < k_bench_rows; ++i)
			backend.addMessage(L"player" + std::to_wstring(i % 7),
					L"\x1b(c@#ff8040)orange \x1b(c@#40ff80)green words and \x1b(c@#8080ff)blue " +
							std::to_wstring(i));
		console->openConsole(1.0f);
		// The first frame learns the screen size; the environment's frame
		// also sizes its root, and so the console's clipping, to the screen.
		env->drawAll();
		for (int i = 0; i < 200 && console->getHeight() != (s32)console->getDesiredHeight(); ++i)
			env->drawAll();
	}
	~ConsoleBenchStage()
	{
		console->remove();
		console->drop();
		env->clear();
		delete g_fontengine;
		g_fontengine = nullptr;
		env->drop();
		driver->drop();
	}
};

void BM_ConsoleDraw500Rows(benchmark::State &state)
{
	ConsoleBenchStage stage;
	if (stage.backend.getConsoleBuffer().getRows() < k_bench_rows) {
		state.SkipWithError("the console does not show 500 rows");
		return;
	}
	for (auto _ : state) {
		stage.driver->calls.clear();
		stage.env->drawAll();
	}
	state.counters["batches"] = (double)stage.driver->calls.size();
}

// The same fragments drawn straight with the font, where the console draws
// them: the floor of drawing this much coloured text.
void BM_FontDrawSame500Rows(benchmark::State &state)
{
	ConsoleBenchStage stage;
	auto *font = dynamic_cast<fonts::FreeTypeFont *>(stage.console->getFont());
	if (!font) {
		state.SkipWithError("no FreeType font");
		return;
	}
	ChatBuffer &buf = stage.backend.getConsoleBuffer();
	const s32 fw = (s32)stage.console->getFontSize().Width, fh = (s32)stage.console->getFontSize().Height;
	for (auto _ : state) {
		stage.driver->calls.clear();
		for (u32 row = 0; row < buf.getRows(); ++row)
			for (const ChatFormattedFragment &f : buf.getFormattedLine(row).fragments) {
				const s32 x = ((s32)f.column + 1) * fw;
				font->draw(f.text, core::rect<s32>(x, (s32)row * fh, x + (s32)f.text.size() * fw, (s32)(row + 1) * fh));
			}
	}
	state.counters["batches"] = (double)stage.driver->calls.size();
}

struct GraphBenchStage
{
	TallDriver *driver = new TallDriver();
	fonts::FontFace *face = fonts::FontFace::loadFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
	fonts::FreeTypeFont *font = face ? fonts::FreeTypeFont::createTTFont(driver, face, 12) : nullptr;
	ProfilerGraph graph;

	GraphBenchStage()
	{
		for (int i = 0; i < 200; ++i) {
			std::map<std::string, float> values;
			for (int g = 0; g < 8; ++g)
				values["graph " + std::to_string(g)] = g % 2 ? 100.0f + (float)((i * 13 + g) % 50) : (float)(i % 40) + 1.0f;
			graph.put(values);
		}
	}
	~GraphBenchStage()
	{
		if (font)
			font->drop();
		if (face)
			face->drop();
		driver->drop();
	}
};

void BM_ProfilerGraphDraw8x200(benchmark::State &state)
{
	GraphBenchStage stage;
	if (!stage.font) {
		state.SkipWithError("no font");
		return;
	}
	for (auto _ : state) {
		stage.driver->calls.clear();
		stage.graph.draw(10, 470, stage.driver, stage.font);
	}
	state.counters["lines"] = benchmark::Counter((double)stage.driver->lines, benchmark::Counter::kAvgIterations);
}

// Only the line calls the graph makes: the floor.
void BM_BareLines8x200(benchmark::State &state)
{
	GraphBenchStage stage;
	video::IVideoDriver *driver = stage.driver;
	for (auto _ : state) {
		benchmark::DoNotOptimize(driver);
		for (s32 g = 0; g < 8; ++g)
			for (s32 x = 0; x < 200; ++x)
				driver->draw2DLine(core::vector2d<s32>(10 + x, 470 - 52 * g),
						core::vector2d<s32>(10 + x, 470 - 52 * g - (x % 52)), video::SColor(0xFFC5000B));
		benchmark::ClobberMemory();
	}
}

} // namespace

BENCHMARK(BM_ConsoleDraw500Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FontDrawSame500Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProfilerGraphDraw8x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLines8x200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
