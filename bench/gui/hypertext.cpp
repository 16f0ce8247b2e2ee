// The hypertext element's hot paths over the real font engine (DejaVu) on
// the null driver: parsing and laying out a 50 KB document, one frame of a
// 5 KB document with its layout kept beside one that lays it out again
// (what every frame cost before the layout was kept), and parsing 0.5 MB
// beside 5 MB to show the parser stays linear.
#include <benchmark/benchmark.h>

#include <string>

#include "base/settings/settings.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/fonts/font_engine.h"
#include "gui/widgets/gui_hypertext.h"
#include "bench/support/null_gui_environment.h"
#include "tests/support/global_settings.h"

namespace
{
using namespace engine;

struct HypertextBenchStage
{
	vxtest::GlobalSettings settings;
	NullGuiEnvironment null_env;
	gui::IGUIEnvironment *env = null_env.Env;

	HypertextBenchStage()
	{
		const std::string dir = "/usr/share/fonts/truetype/dejavu/";
		g_settings->set("font_size", "16");
		g_settings->set("mono_font_size", "16");
		g_settings->set("display_density_factor", "1");
		g_settings->set("font_path", dir + "DejaVuSans.ttf");
		g_settings->set("font_path_bold", dir + "DejaVuSans-Bold.ttf");
		g_settings->set("font_path_italic", dir + "DejaVuSans-Oblique.ttf");
		g_settings->set("font_path_bold_italic", dir + "DejaVuSans-BoldOblique.ttf");
		g_settings->set("mono_font_path", dir + "DejaVuSansMono.ttf");
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
	}
	~HypertextBenchStage()
	{
		env->clear();
		delete g_fontengine;
		g_fontengine = nullptr;
	}
};

// A help page as a game would write it: headings, links, styles, floating
// images, justified paragraphs.
std::wstring benchDocument(size_t bytes)
{
	const std::wstring block =
			L"<center><big>Chapter</big></center>\n"
			L"<img name=icon.png float=right width=64 height=64>"
			L"The <b>river</b> runs past <i>quiet</i> hills; follow the "
			L"<action name=go url=https://example.org/path>lantern path</action> to the <mono>gate</mono>.\n"
			L"<justify>Words of a justified paragraph spread over the whole width of the element, "
			L"and its last line stays ragged as every reader expects.</justify>\n"
			L"<style color=#ffcc00 size=14>A smaller yellow note with a few more words.</style>\n";
	std::wstring out;
	while (out.size() < bytes)
		out += block;
	return out;
}

void BM_HypertextParseAndLayout50KB(benchmark::State &state)
{
	HypertextBenchStage stage;
	const std::wstring doc = benchDocument(50 * 1024);
	for (auto _ : state) {
		TextDrawer drawer(doc, nullptr, stage.env, nullptr, video::SColor(0xFF000000), video::SColor(0xFFFFFFFF));
		drawer.place(core::rect<s32>(0, 0, 400, 300));
		benchmark::DoNotOptimize(drawer.getHeight());
	}
}
BENCHMARK(BM_HypertextParseAndLayout50KB)->Unit(benchmark::kMillisecond);

void BM_HypertextLayoutOnly50KB(benchmark::State &state)
{
	HypertextBenchStage stage;
	TextDrawer drawer(benchDocument(50 * 1024), nullptr, stage.env, nullptr, video::SColor(0xFF000000),
			video::SColor(0xFFFFFFFF));
	for (auto _ : state) {
		drawer.place(core::rect<s32>(0, 0, 400, 300));
		benchmark::DoNotOptimize(drawer.getHeight());
	}
}
BENCHMARK(BM_HypertextLayoutOnly50KB)->Unit(benchmark::kMillisecond);

// One frame of the element: layout kept (what the element does) or redone
// (relayout = 1, the cost of laying out on every draw).
void BM_HypertextFrame5KB(benchmark::State &state)
{
	HypertextBenchStage stage;
	auto *h = new GUIHyperText(benchDocument(5 * 1024), stage.env, stage.env->getRootGUIElement(), -1,
			core::rect<s32>(0, 0, 400, 300), nullptr, nullptr, video::SColor(0xFF000000),
			video::SColor(0xFFFFFFFF));
	h->setStyles({});
	h->draw();
	const bool relayout = state.range(0) != 0;
	for (auto _ : state) {
		if (relayout)
			h->setStyles({});
		h->draw();
	}
	h->remove();
	h->drop();
}
BENCHMARK(BM_HypertextFrame5KB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Parse only, 0.5 MB and 5 MB: the ratio of the two should be near 10.
void BM_HypertextParse(benchmark::State &state)
{
	HypertextBenchStage stage;
	const std::wstring doc = benchDocument((size_t)state.range(0) * 1024);
	for (auto _ : state) {
		ParsedText parsed(doc, video::SColor(0xFFFFFFFF));
		benchmark::DoNotOptimize(parsed.m_paragraphs.size());
	}
}
// The first pass over 5 MB pays for fresh pages of memory; the minimum
// time lets both sizes be measured warm.
BENCHMARK(BM_HypertextParse)->Arg(512)->Arg(5120)->MinTime(2.0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
