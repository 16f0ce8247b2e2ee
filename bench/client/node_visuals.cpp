// The node visuals pass over 2,000 cube definitions whose tiles are 500
// distinct 16x16 texture strings over the real texture source and the
// memory driver, with image caching on (as the pass runs) and with the
// caching calls swallowed, and with array textures of up to 256 layers or
// none. Counters: arrays made and tiles per array.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>

#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "client/textures/node_visuals_fill.h"
#include "client/textures/texture_paths.h"
#include "client/textures/texture_source.h"
#include "engine/video/image.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr int k_bench_nodes = 2000;
constexpr int k_bench_textures = 500;

// Forwards to the real source; without caching it ignores the pass's
// request to keep generated images.
class CachingSwitch : public ITextureSource
{
public:
	CachingSwitch(ITextureSource *inner, bool caching) : m_inner(inner), m_caching(caching) {}
	using ITextureSource::getTexture;
	video::ITexture *getTexture(const std::string &name, u32 *id) override
	{
		return m_inner->getTexture(name, id);
	}
	u32 getTextureId(const std::string &name) override { return m_inner->getTextureId(name); }
	std::string getTextureName(u32 id) override { return m_inner->getTextureName(id); }
	video::ITexture *getTexture(u32 id) override { return m_inner->getTexture(id); }
	video::ITexture *addArrayTexture(const std::vector<std::string> &names, u32 *id) override
	{
		array_calls++;
		array_layers += names.size();
		return m_inner->addArrayTexture(names, id);
	}
	size_t array_calls = 0;
	size_t array_layers = 0;
	bool needFilterForMesh() const override { return m_inner->needFilterForMesh(); }
	Palette *getPalette(const std::string &name) override { return m_inner->getPalette(name); }
	bool isKnownSourceImage(const std::string &name) override
	{
		return m_inner->isKnownSourceImage(name);
	}
	core::dimension2d<u32> getTextureDimensions(const std::string &name) override
	{
		return m_inner->getTextureDimensions(name);
	}
	video::SColor getTextureAverageColor(const std::string &name) override
	{
		return m_inner->getTextureAverageColor(name);
	}
	void setImageCaching(bool enabled) override
	{
		m_inner->setImageCaching(m_caching && enabled);
	}

private:
	ITextureSource *m_inner;
	bool m_caching;
};

class SilentVisualsClient : public INodeVisualsClient
{
public:
	scene::IAnimatedMesh *getMesh(const std::string &, bool *) override { return nullptr; }
	scene::IMeshManipulator *getMeshManipulator() override { return nullptr; }
	void showUpdateProgressTexture(void *, float) override {}
};

std::string bench_tile_name(int i)
{
	return "img" + std::to_string(i % 16) + ".png^[colorize:#" +
			std::to_string(100000 + i % k_bench_textures) + ":128";
}

void BM_FillNodeVisuals(benchmark::State &state)
{
	const bool caching = state.range(0) != 0;
	const u32 array_layers = (u32)state.range(1);

	BenchDir dir;
	const std::string old_share = porting::path_share;
	porting::path_share = dir.path();
	const std::string pack = dir.path() + "/" + k_base_pack_subpath;
	std::filesystem::create_directories(pack);
	vxtest::MemoryDriverHolder driver;
	for (int i = 0; i < 16; ++i) {
		video::IImage *image = video::createImageChecked(video::ECF_A8R8G8B8,
				core::dimension2d<u32>(16, 16));
		image->fill(video::SColor(0xff000000u | (i * 0x0f0d0bu)));
		driver->writeImageToFile(image, io::path((pack + "/img" + std::to_string(i) + ".png").c_str()));
		image->drop();
	}

	size_t arrays = 0, array_tiles = 0, array_calls = 0, array_layers_made = 0;
	for (auto _ : state) {
		state.PauseTiming();
		clearTextureNameCache();
		auto source = std::unique_ptr<IWritableTextureSource>(createTextureSource(driver.get()));
		CachingSwitch tsrc(source.get(), caching);
		vxtest::NodeShaderTable shaders;
		SilentVisualsClient client;
		NodeDefManager ndef;
		for (int n = 0; n < k_bench_nodes; n++) {
			ContentFeatures f;
			f.name = "bench:node" + std::to_string(n);
			for (int t = 0; t < 6; t++)
				f.tiledef[t].name = bench_tile_name(n * 6 + t);
			ndef.set(f.name, std::move(f));
		}
		NodeVisualsSources sources;
		sources.tsrc = &tsrc;
		sources.shdsrc = &shaders;
		sources.driver_array_layers = array_layers;
		TextureSettings tsettings;
		state.ResumeTiming();

		fillNodeVisuals(&ndef, &client, sources, tsettings, 65535, nullptr);

		state.PauseTiming();
		std::unordered_set<u32> array_ids;
		array_tiles = 0;
		ndef.applyFunction([&](ContentFeatures &f) {
			for (const TileSpec &tile : f.visuals->tiles) {
				const TileLayer &layer = tile.layers[0];
				if (layer.texture && layer.texture->getType() == video::ETT_2D_ARRAY) {
					array_ids.insert(layer.texture_id);
					array_tiles++;
				}
			}
		});
		arrays = array_ids.size();
		array_calls = tsrc.array_calls;
		array_layers_made = tsrc.array_layers;
		ndef.clear();
		source.reset();
		state.ResumeTiming();
	}
	state.counters["arrays_made"] = (double)array_calls;
	state.counters["layers_per_array"] = array_calls ? (double)array_layers_made / array_calls : 0.0;
	state.counters["arrays"] = (double)arrays;
	state.counters["tiles_per_array"] = arrays ? (double)array_tiles / arrays : 0.0;
	clearTextureNameCache();
	porting::path_share = old_share;
}

} // namespace

BENCHMARK(BM_FillNodeVisuals)
		->ArgNames({"caching", "array_layers"})
		->Args({1, 0})
		->Args({0, 0})
		->Args({1, 256})
		->Args({0, 256})
		->Unit(benchmark::kMillisecond)
		->Iterations(3);

BENCHMARK_MAIN();
