// The material work the drivers do on every draw: comparing the new
// material with the last one to skip unchanged state, and applying the
// per-pass override to the copy they draw with.
#include <benchmark/benchmark.h>

#include "engine/video/SMaterial.h"
#include "engine/video/SOverrideMaterial.h"

using namespace engine;
using namespace engine::video;

namespace
{

// A material as map blocks draw it: textures on two layers, one with a
// texture matrix, alpha blending.
SMaterial drawnMaterial()
{
	static char textures[2];
	SMaterial m;
	m.MaterialType = 7;
	m.Layers[0].Texture = reinterpret_cast<ITexture *>(&textures[0]);
	m.Layers[1].Texture = reinterpret_cast<ITexture *>(&textures[1]);
	core::matrix4 shift;
	shift.setTranslation(core::vector3d<f32>(0.25f, 0.5f, 0));
	m.Layers[0].setTextureMatrix(shift);
	m.Layers[3].setTextureMatrix(shift);
	m.BlendOperation = EBO_ADD;
	m.BlendFactor = packBlendFunc({EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA});
	return m;
}

void BM_MaterialCompareEqual(benchmark::State &state)
{
	const SMaterial a = drawnMaterial();
	const SMaterial b = drawnMaterial();
	for (auto _ : state) {
		benchmark::DoNotOptimize(&a);
		benchmark::DoNotOptimize(&b);
		benchmark::DoNotOptimize(a != b);
	}
}
BENCHMARK(BM_MaterialCompareEqual);

// The worst difference to find: in the last layer's matrix.
void BM_MaterialCompareLastLayerDiffers(benchmark::State &state)
{
	const SMaterial a = drawnMaterial();
	SMaterial b = drawnMaterial();
	core::matrix4 other;
	other.setTranslation(core::vector3d<f32>(0.25f, 0.5f, 1));
	b.Layers[3].setTextureMatrix(other);
	for (auto _ : state) {
		benchmark::DoNotOptimize(&a);
		benchmark::DoNotOptimize(&b);
		benchmark::DoNotOptimize(a != b);
	}
}
BENCHMARK(BM_MaterialCompareLastLayerDiffers);

// The override a stereo pass sets: a colour mask on every layer's
// properties plus a type replacement.
void BM_OverrideApply(benchmark::State &state)
{
	SOverrideMaterial o;
	o.Material.ColorMask = ECP_RED;
	o.Material.Layers[0].MinFilter = ETMINF_NEAREST_MIPMAP_NEAREST;
	o.EnableProps = (1u << EMP_COLOR_MASK) | (1u << EMP_MIN_FILTER) | (1u << EMP_ZBUFFER);
	for (bool &on : o.EnableLayerProps)
		on = true;
	o.MaterialTypes = {{EMT_SOLID, 5}};
	o.Enabled = true;
	SMaterial m = drawnMaterial();
	for (auto _ : state) {
		o.apply(m);
		benchmark::DoNotOptimize(&m);
	}
}
BENCHMARK(BM_OverrideApply);

// What a driver's setMaterial does: copy the caller's material, then
// apply the override to the copy.
void BM_CopyAndApply(benchmark::State &state)
{
	SOverrideMaterial o;
	o.EnableProps = 1u << EMP_COLOR_MASK;
	o.Enabled = true;
	const SMaterial source = drawnMaterial();
	SMaterial current;
	for (auto _ : state) {
		current = source;
		o.apply(current);
		benchmark::DoNotOptimize(&current);
	}
}
BENCHMARK(BM_CopyAndApply);

} // namespace

BENCHMARK_MAIN();
