// The form window's rebuild: a 200-element inventory-style form and a
// 5,000-element stress form, each once through the element table as it is
// built today (labels real, boxes and images still "not available yet"
// entries) and once with small stand-in boxes and images as well, so that
// element creation, the legacy order and the focus choice are in the time. Beside them, the escape-aware split
// over a megabyte of form text, and the plain split of the same text as the
// peer (the least a split costs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/text/string.h"
#include "bench/support/form_bench_stage.h"

namespace
{
using namespace engine;

// Labels, boxes and images become plain elements with a field spec, as
// their parsers will make them.
class StandInMenu : public GUIFormSpecMenu
{
public:
	StandInMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, bool stand_ins) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, nullptr, nullptr, new formbench::PlainSource(),
					new formbench::NoDest(), "", false),
			m_stand_ins(stand_ins)
	{
	}

protected:
	void parseElementNotAvailable(parserData *data, const std::string &element) override
	{
		if (!m_stand_ins) {
			GUIFormSpecMenu::parseElementNotAvailable(data, element);
			return;
		}
		std::vector<std::string> parts;
		if (!precheckElement(data->element_type, element, 2, 5, parts))
			return;
		const std::vector<std::string> pos = split(parts[0], ',', '\\');
		if (pos.size() != 2)
			return;
		const v2s32 at = data->real_coordinates ? getRealCoordinateBasePos(pos) : getElementBasePos(&pos);
		const s32 id = 258 + static_cast<s32>(m_fields.size());
		const s32 priority = data->element_type == "label" ? 4 : data->element_type == "box" ? -2 : 1;
		m_fields.emplace_back(data->element_type, L"", L"", id, priority);
		auto *e = new gui::IGUIElement(gui::EGUIET_ELEMENT, Environment, data->current_parent, id,
				core::rect<s32>(at, at + v2s32(40, 40)));
		e->drop();
	}

private:
	bool m_stand_ins;
};

// A chest-and-player inventory as servers write it: slots drawn as images,
// their backgrounds as boxes, labels over them.
std::string inventoryForm()
{
	std::string form = "size[8,9]";
	for (int i = 0; i < 64; ++i) {
		const std::string at = std::to_string(i % 8) + "," + std::to_string(i / 8);
		form += "box[" + at + ";0.9,0.9;#00000080]";
		form += "image[" + at + ";1,1;default_slot.png]";
		form += "label[" + at + ";" + std::to_string(i) + "]";
	}
	for (int i = 0; i < 8; ++i)
		form += "label[" + std::to_string(i) + ",8.5;Slot \\[" + std::to_string(i) + "\\]]";
	return form;
}

std::string stressForm(int elements)
{
	std::string form = "formspec_version[2]size[40,40]";
	const char *kinds[] = {"box", "image", "label"};
	for (int i = 0; i < elements; ++i) {
		form += kinds[i % 3];
		form += "[" + std::to_string(i % 40) + "," + std::to_string(i / 40 % 40) + ";1,1;x\\;y" +
				std::to_string(i) + "]\n";
	}
	return form;
}

void rebuild(benchmark::State &state, const std::string &form, bool stand_ins)
{
	formbench::TestDriverStage stage;
	auto *menu = new StandInMenu(stage.env, &stage.menus, stand_ins);
	menu->setFormSpec(form);
	bool wide = false;
	for (auto _ : state) {
		// A resize: the same form, laid out again.
		menu->regenerateGui(wide ? v2u32(1920, 1080) : v2u32(1280, 720));
		wide = !wide;
	}
	state.counters["elements"] = static_cast<double>(menu->getChildren().size());
	menu->remove();
	menu->drop();
}

void BM_FormRebuildInventory(benchmark::State &state)
{
	rebuild(state, inventoryForm(), state.range(0));
}
BENCHMARK(BM_FormRebuildInventory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FormRebuildStress5000(benchmark::State &state)
{
	rebuild(state, stressForm(5000), state.range(0));
}
BENCHMARK(BM_FormRebuildStress5000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::string megabyteOfForm()
{
	std::string text;
	while (text.size() < (1 << 20))
		text += "label[1,2;a\\]b\\;c]box[0,0;1,1;#ff0000]";
	return text;
}

void BM_SplitEscaped(benchmark::State &state)
{
	const std::string text = megabyteOfForm();
	for (auto _ : state)
		benchmark::DoNotOptimize(split(text, ']', '\\'));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitEscaped)->Unit(benchmark::kMillisecond);

void BM_SplitPlainPeer(benchmark::State &state)
{
	const std::string text = megabyteOfForm();
	for (auto _ : state)
		benchmark::DoNotOptimize(str_split(text, ']'));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitPlainPeer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
