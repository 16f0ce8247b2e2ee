// The OpenGL 3 driver's draw paths on Mesa: mesh buffers kept in GL memory
// (the map's blocks), 2D image batches (every GUI text line) and a frame of
// 500 buffers, whose GL calls apitrace counts when run under it. SDL's
// offscreen video makes the context through EGL, so no display is needed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "engine/device/EngineDevice.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CVertexBuffer.h"
#include "engine/video/IImage.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl3_driver.h"

namespace
{

using namespace engine;

struct DrawBenchDevice
{
	EngineDevice *device = nullptr;
	video::IVideoDriver *driver = nullptr;

	DrawBenchDevice()
	{
		if (!std::getenv("DISPLAY"))
			setenv("SDL_VIDEODRIVER", "offscreen", 1);
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL3;
		p.ShaderPath = std::string(VX_SOURCE_DIR) + "/client/shaders/Engine/";
		p.WindowSize.set(256, 256);
		device = createDeviceEx(p);
		if (device)
			driver = device->getVideoDriver();
	}
	~DrawBenchDevice()
	{
		if (device)
			device->drop();
	}
};

DrawBenchDevice &drawBenchDevice()
{
	static DrawBenchDevice shared;
	return shared;
}

// A 64 x 64 vertex grid (4096 vertices, 7938 triangles) over a small
// part of the frame, kept in GL memory.
scene::CMeshBuffer<video::S3DVertex> *makeGridMesh(f32 offset)
{
	auto *mesh = new scene::CMeshBuffer<video::S3DVertex>();
	auto *vertices = static_cast<scene::CVertexBuffer<video::S3DVertex> *>(mesh->getVertexBuffer());
	auto *indices = static_cast<scene::CIndexBuffer<u16> *>(mesh->getIndexBuffer());
	constexpr u32 side = 64;
	for (u32 y = 0; y < side; ++y)
		for (u32 x = 0; x < side; ++x)
			vertices->Data.push_back(video::S3DVertex(offset + x * 0.001f, y * 0.001f, 0.f, 0, 0, 1,
					video::SColor(255, x * 4, y * 4, 128), 0, 0));
	for (u32 y = 0; y + 1 < side; ++y)
		for (u32 x = 0; x + 1 < side; ++x) {
			const u16 a = static_cast<u16>(y * side + x), b = static_cast<u16>(a + 1),
					  c = static_cast<u16>(a + side), d = static_cast<u16>(c + 1);
			for (u16 i : {a, c, b, b, c, d})
				indices->Data.push_back(i);
		}
	vertices->setHardwareMappingHint(scene::EHM_STATIC);
	indices->setHardwareMappingHint(scene::EHM_STATIC);
	return mesh;
}

void BM_DrawStaticHardwareBuffer(benchmark::State &state)
{
	video::IVideoDriver *driver = drawBenchDevice().driver;
	if (!driver) {
		state.SkipWithError("no OpenGL 3 device");
		return;
	}
	auto *mesh = makeGridMesh(0.f);
	driver->setMaterial(mesh->getMaterial());
	driver->drawMeshBuffer(mesh);
	video::GL.glFinish();
	for (auto _ : state)
		driver->drawMeshBuffer(mesh);
	video::GL.glFinish();
	state.SetItemsProcessed(state.iterations());
	state.counters["draws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
	mesh->drop();
}
BENCHMARK(BM_DrawStaticHardwareBuffer);

// The peer: the same GL buffers drawn with bare GL calls and the program
// the driver left current, no driver in between.
void BM_DrawSameBufferBareGl(benchmark::State &state)
{
	video::IVideoDriver *driver = drawBenchDevice().driver;
	if (!driver) {
		state.SkipWithError("no OpenGL 3 device");
		return;
	}
	using Link = video::COpenGL3DriverBase::SHWBufferLink_opengl;
	auto *mesh = makeGridMesh(0.f);
	driver->setMaterial(mesh->getMaterial());
	driver->drawMeshBuffer(mesh);
	const auto *vertexLink = static_cast<const Link *>(mesh->getVertexBuffer()->Link);
	const auto *indexLink = static_cast<const Link *>(mesh->getIndexBuffer()->Link);
	if (!vertexLink || !indexLink) {
		state.SkipWithError("mesh not in GL memory");
		mesh->drop();
		return;
	}
	const GLsizei indexCount = static_cast<GLsizei>(mesh->getIndexBuffer()->getCount());
	using video::GL;
	GL.glBindBuffer(GL_ARRAY_BUFFER, vertexLink->Vbo.Id);
	GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexLink->Vbo.Id);
	GL.glFinish();
	for (auto _ : state) {
		GL.glEnableVertexAttribArray(0);
		GL.glEnableVertexAttribArray(2);
		GL.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 40, nullptr);
		GL.glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 40, reinterpret_cast<const void *>(24));
		GL.glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
		GL.glDisableVertexAttribArray(0);
		GL.glDisableVertexAttribArray(2);
	}
	GL.glFinish();
	GL.glBindBuffer(GL_ARRAY_BUFFER, 0);
	GL.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
	state.counters["draws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
	mesh->drop();
}
BENCHMARK(BM_DrawSameBufferBareGl);

void BM_Draw2DImageBatch(benchmark::State &state)
{
	video::IVideoDriver *driver = drawBenchDevice().driver;
	if (!driver) {
		state.SkipWithError("no OpenGL 3 device");
		return;
	}
	video::IImage *glyphs = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(64, 64));
	glyphs->fill(video::SColor(255, 255, 255, 255));
	video::ITexture *texture = driver->addTexture("bench glyphs", glyphs);
	glyphs->drop();
	const u32 quads = static_cast<u32>(state.range(0));
	core::array<core::vector2d<s32>> positions;
	core::array<core::rect<s32>> sources;
	for (u32 i = 0; i < quads; ++i) {
		positions.push_back(core::vector2d<s32>(static_cast<s32>(i * 7 % 248), static_cast<s32>(i * 7 / 248 % 248)));
		const s32 cell = static_cast<s32>(i % 64);
		sources.push_back(core::rect<s32>(cell % 8 * 8, cell / 8 * 8, cell % 8 * 8 + 8, cell / 8 * 8 + 8));
	}
	for (auto _ : state)
		driver->draw2DImageBatch(texture, positions, sources, nullptr, video::SColor(255, 255, 255, 255), true);
	video::GL.glFinish();
	state.SetItemsProcessed(state.iterations() * quads);
	driver->removeTexture(texture);
}
BENCHMARK(BM_Draw2DImageBatch)->Arg(100)->Arg(2000);

// One frame of 500 hardware buffers sharing one material: run it under
// "apitrace trace" and count the calls between two glClear calls for the
// GL calls per frame.
void BM_Frame500Buffers(benchmark::State &state)
{
	video::IVideoDriver *driver = drawBenchDevice().driver;
	if (!driver) {
		state.SkipWithError("no OpenGL 3 device");
		return;
	}
	std::vector<scene::CMeshBuffer<video::S3DVertex> *> meshes;
	for (int i = 0; i < 500; ++i)
		meshes.push_back(makeGridMesh(-1.f + i * 0.004f));
	for (auto _ : state) {
		driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.f, 0,
				video::SExposedVideoData());
		for (auto *mesh : meshes) {
			driver->setMaterial(mesh->getMaterial());
			driver->drawMeshBuffer(mesh);
		}
		driver->endScene();
	}
	state.SetItemsProcessed(state.iterations() * 500);
	for (auto *mesh : meshes)
		mesh->drop();
}
BENCHMARK(BM_Frame500Buffers)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
