// The profiler graph drawn by the OpenGL 3 driver with the program's font:
// a fixed set of graphs against a reference frame, and the graph of a
// running client's own profiler values, read back pixel by pixel.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/system/profiler.h"
#include "client/core/client.h"
#include "client/game/profiler_graph.h"
#include "gui/fonts/freetype_font.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/gl_frame.h"

namespace
{
using namespace engine;

class ProfilerGraphDrawing : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(gl.device, nullptr);
		face = fonts::FontFace::loadFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
		ASSERT_NE(face, nullptr);
		font = fonts::FreeTypeFont::createTTFont(gl.driver, face, 12, true, true, 0);
		ASSERT_NE(font, nullptr);
	}
	void TearDown() override
	{
		if (font)
			font->drop();
		if (face)
			face->drop();
	}
	void shootGraph(const ProfilerGraph &graph, s32 y_bottom)
	{
		gl.begin(video::SColor(255, 0, 0, 0));
		graph.draw(10, y_bottom, gl.driver, font);
		gl.shoot();
	}

	vxtest::GlFrame gl{480, 240};
	fonts::FontFace *face = nullptr;
	fonts::FreeTypeFont *font = nullptr;
};

TEST_F(ProfilerGraphDrawing, FixedGraphsMatchTheReference)
{
	if (!vxtest::GlFrame::haveCompare())
		GTEST_SKIP() << "ImageMagick compare is missing";
	ProfilerGraph graph;
	for (int i = 0; i < 200; ++i) {
		std::map<std::string, float> values;
		values["a bars"] = (float)(i % 41);
		// A line relative to 100, with a gap of ten frames.
		if (i < 90 || i >= 100)
			values["b line"] = 100.0f + 50.0f * (float)((i * 7) % 20) / 19.0f;
		values["c idle"] = 0.0f;
		graph.put(values);
	}
	shootGraph(graph, 230);
	EXPECT_EQ(gl.compareWithReference("tests/gui/display/references/profiler_graph.png", "3%"), "");
}

TEST_F(ProfilerGraphDrawing, ARunningClientsPacketCounts)
{
	vxtest::ClientFixture fixture;
	auto client = fixture.connectedClient(LC_Ready);
	Profiler::GraphValues discarded;
	g_profiler->graphTake(discarded);

	// Frame f receives f % 4 packets: frames with none have no value.
	ProfilerGraph graph;
	const int frames = 60;
	for (int f = 0; f < frames; ++f) {
		for (int p = 0; p < f % 4; ++p)
			fixture.wire->deliver(TOCLIENT_TIME_OF_DAY, std::string("\x00\x10", 2));
		client->step(0.05f);
		Profiler::GraphValues values;
		g_profiler->graphTake(values);
		graph.put(values);
	}
	ASSERT_EQ(graph.getLog().size(), (size_t)frames);
	EXPECT_EQ(graph.getLog()[3].values.at("client_received_packets"), 3.0f);

	// Its colour and band follow from the names' order.
	std::set<std::string> names;
	for (const ProfilerGraph::Piece &piece : graph.getLog())
		for (const auto &[name, value] : piece.values)
			names.insert(name);
	const size_t index = std::distance(names.begin(), names.find("client_received_packets"));
	ASSERT_LT(index, 8u) << "the graph sits in a band of its own colour";
	const video::SColor colours[] = {0xFFC5000B, 0xFFFF950E, 0xFFAECF00, 0xFFFFD320, 0xFFFF420E, 0xFFFF8080,
		0xFF729FCF, 0xFFFF99CC};
	const s32 y_bottom = 230;
	ASSERT_LE((s32)(index + 1) * 52, y_bottom) << "the band must be on screen";
	const s32 base = y_bottom - 52 * (s32)index;
	shootGraph(graph, y_bottom);

	// Which pixel column a line on an integer x lights is the rasteriser's
	// choice (llvmpipe takes the one to its left): frame 0 has no bar and
	// frame 1 has one, which tells.
	s32 shift = 0;
	if (gl.probe(10, base - 1, colours[index]) == "" && gl.probe(9, base - 1, video::SColor(255, 0, 0, 0)) == "")
		shift = -1;
	for (int f = 0; f < frames; ++f) {
		SCOPED_TRACE(f);
		const s32 x = 10 + f + shift;
		const int packets = f % 4;
		// Bars from zero: 3 packets fill the band, 1 packet a third.
		const s32 top = base - packets * 52 / 3;
		if (packets == 0) {
			EXPECT_EQ(gl.probe(x, base - 1, video::SColor(255, 0, 0, 0)), "");
		} else {
			EXPECT_EQ(gl.probe(x, base - 1, colours[index]), "");
			EXPECT_EQ(gl.probe(x, top + 1, colours[index]), "");
			if (packets < 3)
				EXPECT_EQ(gl.probe(x, top - 2, video::SColor(255, 0, 0, 0)), "");
		}
	}
}

} // namespace
