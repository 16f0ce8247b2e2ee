// The GUI toolkit's frame costs: drawAll over 1,000 elements that each draw
// a rectangle on the null driver (what a full menu asks of the driver
// bookkeeping before any GPU work), the hit test under the mouse in a
// 12-level tree beside a plain scan of 12 rectangles (the floor a tree walk
// could reach), a 1,000-sprite batch from a bank, the shape text takes, and
// glyphs measured and drawn with the built-in font.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/gui/CGUISpriteBank.h"
#include "engine/gui/IGUIFont.h"
#include "engine/io/IFileSystem.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/null_driver.h"

namespace
{

using namespace engine;

class BenchPanel : public gui::IGUIElement
{
public:
	BenchPanel(gui::IGUIEnvironment *env, gui::IGUIElement *parent, const core::rect<s32> &r) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, -1, r)
	{
		drop();
	}
	void draw() override
	{
		if (!isVisible())
			return;
		Environment->getVideoDriver()->draw2DRectangle(video::SColor(0xff336699), AbsoluteRect,
				&AbsoluteClippingRect);
		gui::IGUIElement::draw();
	}
};

void BM_GuiDrawAll1000(benchmark::State &state)
{
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(1280, 1024));
	gui::IGUIEnvironment *env = gui::createGUIEnvironment(nullptr, driver, nullptr);
	// 40 panels of 24 children each, plus the panels: 1,000 elements.
	for (s32 p = 0; p < 40; ++p) {
		auto *panel = new BenchPanel(env, env->getRootGUIElement(),
				core::rect<s32>(p % 8 * 160, p / 8 * 200, p % 8 * 160 + 150, p / 8 * 200 + 190));
		for (s32 c = 0; c < 24; ++c)
			new BenchPanel(env, panel, core::rect<s32>(c % 4 * 36, c / 4 * 30, c % 4 * 36 + 32, c / 4 * 30 + 26));
	}
	for (auto _ : state)
		env->drawAll();
	state.counters["elements"] = 1000;
	env->drop();
	driver->drop();
}
BENCHMARK(BM_GuiDrawAll1000)->Unit(benchmark::kMicrosecond);

// Twelve nested levels, each with a few siblings in front of the path.
struct DeepTree
{
	DeepTree()
	{
		Root = new gui::IGUIElement(gui::EGUIET_ELEMENT, nullptr, nullptr, 0, core::rect<s32>(0, 0, 1000, 1000));
		gui::IGUIElement *level = Root;
		for (s32 depth = 0; depth < 12; ++depth) {
			auto *next = new gui::IGUIElement(gui::EGUIET_ELEMENT, nullptr, level, depth,
					core::rect<s32>(2, 2, 900 - depth * 40, 900 - depth * 40));
			next->drop();
			for (s32 s = 0; s < 3; ++s) {
				auto *sibling = new gui::IGUIElement(gui::EGUIET_ELEMENT, nullptr, level, 100 + s,
						core::rect<s32>(950, s * 10, 990, s * 10 + 8));
				sibling->drop();
			}
			level = next;
			Rects.push_back(level->getAbsoluteClippingRect());
		}
		Leaf = level;
	}
	~DeepTree() { Root->drop(); }
	gui::IGUIElement *Root;
	gui::IGUIElement *Leaf;
	std::vector<core::rect<s32>> Rects;
};

void BM_GuiElementFromPoint12Levels(benchmark::State &state)
{
	DeepTree tree;
	const core::vector2d<s32> point(30, 30);
	for (auto _ : state)
		benchmark::DoNotOptimize(tree.Root->getElementFromPoint(point));
}
BENCHMARK(BM_GuiElementFromPoint12Levels);

void BM_PlainScan12Rects(benchmark::State &state)
{
	DeepTree tree;
	const core::vector2d<s32> point(30, 30);
	for (auto _ : state) {
		s32 hit = -1;
		for (size_t i = tree.Rects.size(); i-- > 0;) {
			const core::rect<s32> &r = tree.Rects[i];
			if (r.UpperLeftCorner.X <= point.X && point.X <= r.LowerRightCorner.X &&
					r.UpperLeftCorner.Y <= point.Y && point.Y <= r.LowerRightCorner.Y) {
				hit = static_cast<s32>(i);
				break;
			}
		}
		benchmark::DoNotOptimize(hit);
	}
}
BENCHMARK(BM_PlainScan12Rects);

void BM_GuiSpriteBatch1000(benchmark::State &state)
{
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(1280, 1024));
	gui::IGUIEnvironment *env = gui::createGUIEnvironment(nullptr, driver, nullptr);
	gui::IGUISpriteBank *bank = env->addEmptySpriteBank("bench");
	bank->addTexture(driver->addTexture(core::dimension2d<u32>(128, 128), "glyphs"));
	for (u32 g = 0; g < 95; ++g) {
		bank->getPositions().push_back(core::rect<s32>(g % 16 * 8, g / 16 * 16, g % 16 * 8 + 7, g / 16 * 16 + 15));
		gui::SGUISprite sprite;
		sprite.Frames.push_back(gui::SGUISpriteFrame{0, g});
		bank->getSprites().push_back(sprite);
	}
	core::array<u32> indices;
	core::array<core::vector2d<s32>> positions;
	for (u32 i = 0; i < 1000; ++i) {
		indices.push_back(i * 31 % 95);
		positions.push_back(core::vector2d<s32>(static_cast<s32>(i % 100 * 8), static_cast<s32>(i / 100 * 16)));
	}
	for (auto _ : state)
		bank->draw2DSpriteBatch(indices, positions, nullptr);
	state.SetItemsProcessed(state.iterations() * 1000);
	env->drop();
	driver->drop();
}
BENCHMARK(BM_GuiSpriteBatch1000)->Unit(benchmark::kMicrosecond);

// A line of 1,000 printable characters in the built-in font.
struct BuiltInFontBench
{
	BuiltInFontBench()
	{
		Fs = io::createFileSystem();
		Driver = video::createNullDriver(Fs, core::dimension2d<u32>(1280, 1024));
		Env = gui::createGUIEnvironment(Fs, Driver, nullptr);
		Font = Env->getBuiltInFont();
		for (s32 i = 0; i < 1000; ++i)
			Line.append(static_cast<wchar_t>(33 + i % 94));
	}
	~BuiltInFontBench()
	{
		Env->drop();
		Driver->drop();
		Fs->drop();
	}
	io::IFileSystem *Fs;
	video::IVideoDriver *Driver;
	gui::IGUIEnvironment *Env;
	gui::IGUIFont *Font;
	core::stringw Line;
};

void BM_GuiFontMeasureGlyphs(benchmark::State &state)
{
	BuiltInFontBench b;
	if (!b.Font) {
		state.SkipWithError("the built-in font did not load");
		return;
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(b.Font->getDimension(b.Line.c_str()));
	state.SetItemsProcessed(state.iterations() * b.Line.size());
}
BENCHMARK(BM_GuiFontMeasureGlyphs);

// The floor for measuring: the same line's widths summed from a flat table.
void BM_PlainGlyphWidthSum(benchmark::State &state)
{
	BuiltInFontBench b;
	std::vector<s32> widths(128, 6);
	for (auto _ : state) {
		u32 sum = 0;
		for (u32 i = 0; i < b.Line.size(); ++i)
			sum += static_cast<u32>(widths[static_cast<u32>(b.Line[i]) & 127]);
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * b.Line.size());
}
BENCHMARK(BM_PlainGlyphWidthSum);

void BM_GuiFontDrawGlyphs(benchmark::State &state)
{
	BuiltInFontBench b;
	if (!b.Font) {
		state.SkipWithError("the built-in font did not load");
		return;
	}
	const core::rect<s32> box(0, 0, 1280, 1024);
	for (auto _ : state)
		b.Font->draw(b.Line, box, video::SColor(0xffffffff), true, true, &box);
	state.SetItemsProcessed(state.iterations() * b.Line.size());
}
BENCHMARK(BM_GuiFontDrawGlyphs);

} // namespace

BENCHMARK_MAIN();
