#include "client/mesh/node_mesh_generator.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/math/constants.h"
#include "base/system/log.h"
#include "world/nodes/light.h"

const v3s16 light_dirs[8] = {
	v3s16(-1, -1, -1),
	v3s16(-1, -1, 1),
	v3s16(-1, 1, -1),
	v3s16(-1, 1, 1),
	v3s16(1, -1, -1),
	v3s16(1, -1, 1),
	v3s16(1, 1, -1),
	v3s16(1, 1, 1),
};

LightPair getSmoothLightCorner(const v3s16 &p, const v3s16 &corner, const MeshMakeData *data)
{
	const v3s16 offsets[8] = {
		v3s16(0, 0, 0),
		v3s16(corner.X, 0, 0),
		v3s16(0, corner.Y, 0),
		v3s16(0, 0, corner.Z),
		v3s16(corner.X, corner.Y, 0),
		v3s16(corner.X, 0, corner.Z),
		v3s16(0, corner.Y, corner.Z),
		v3s16(corner.X, corner.Y, corner.Z),
	};
	const VoxelManipulator &vm = data->m_voxels;
	const NodeDefManager *ndef = data->m_ndef;

	u16 light_count = 0;
	// Goes below zero for a moment when light wraps round the corner.
	s16 ambient_occlusion = 0;
	u16 day_sum = 0;
	u16 night_sum = 0;
	u8 light_source_max = 0;
	bool direct_sunlight = false;

	// Counts one sample; answers whether light passes through it.
	auto sample = [&](int i, bool obstructed) -> bool {
		if (obstructed) {
			ambient_occlusion++;
			return false;
		}
		const v3s16 q = p + offsets[i];
		if (!vm.m_area.contains(q))
			return true;
		const u32 vi = vm.m_area.index(q);
		if (vm.m_voxel_flags[vi] & VOXELFLAG_INEXISTENT)
			return true;
		const MapNode n = vm.m_nodes[vi];
		if (n.getContent() == CONTENT_IGNORE)
			return true;
		const ContentFeatures &f = ndef->get(n);
		const u8 source = std::min<u8>(f.light_source, LIGHT_SUNLIGHT);
		light_source_max = std::max(light_source_max, source);
		if (f.paramtype == CPT_LIGHT && f.drawtype != NDT_NORMAL &&
				f.drawtype != NDT_PLANTLIKE_ROOTED) {
			const u8 day = std::max<u8>(n.param1 & 0x0F, source);
			const u8 night = std::max<u8>(n.param1 >> 4, source);
			if (day == LIGHT_SUNLIGHT)
				direct_sunlight = true;
			day_sum += light_LUT[day];
			night_sum += light_LUT[night];
			light_count++;
		} else {
			ambient_occlusion++;
		}
		return f.light_propagates;
	};

	sample(0, false);
	const bool opaque1 = !sample(1, false);
	const bool opaque2 = !sample(2, false);
	const bool opaque3 = !sample(3, false);
	const bool o4 = opaque1 && opaque2;
	const bool o5 = opaque1 && opaque3;
	const bool o6 = opaque2 && opaque3;
	bool r = sample(4, o4);
	r |= sample(5, o5);
	r |= sample(6, o6);
	if (sample(7, !r)) {
		// Light wraps round the corner: the edge samples count again with
		// the opposite obstruction.
		ambient_occlusion -= 3;
		sample(4, !o4);
		sample(5, !o5);
		sample(6, !o6);
	}

	u16 day = light_count ? day_sum / light_count : 0;
	u16 night = light_count ? night_sum / light_count : 0;
	if (direct_sunlight)
		day = 255;

	const u16 source = light_LUT[light_source_max];
	const u16 day_avg = day;
	const u16 night_avg = night;
	day = std::max(day, source);
	night = std::max(night, source);

	if (ambient_occlusion > 4) {
		const f32 g = data->m_ao_exponent;
		f32 factor;
		if (ambient_occlusion == 5)
			factor = std::pow(0.75f, g);
		else if (ambient_occlusion == 6)
			factor = std::exp2(-g);
		else
			factor = std::exp2(-2.0f * g);
		auto darken = [factor](u16 v) {
			return (u16)std::clamp<f32>(std::floor(v * factor + 0.5f), 0.0f, 255.0f);
		};
		// Light that comes from the source itself is never darkened.
		if (day_avg > source)
			day = darken(day);
		if (night_avg > source)
			night = darken(night);
	}
	return LightPair((u8)day, (u8)night);
}

LightPair transparentCornerLight(const v3s16 &p, const v3s16 &corner,
		const MeshMakeData *data)
{
	return getSmoothLightCorner(p, corner, data);
}

LightPair solidCornerLight(const v3s16 &p, const v3s16 &face_dir, const v3s16 &corner,
		const MeshMakeData *data)
{
	return getSmoothLightCorner(p + face_dir, corner - face_dir * 2, data);
}

LightPair smoothVertexLight(const BlendedLight &light, f32 boost)
{
	const f32 day = std::clamp<f32>(
			std::floor((1.0f - boost) * light.day + boost * light.boosted_day + 0.5f), 0.0f,
			255.0f);
	const f32 night = std::clamp<f32>(std::floor(light.night + 0.5f), 0.0f, 255.0f);
	return LightPair((u8)day, (u8)night);
}

video::SColor smoothVertexColor(const BlendedLight &light, f32 boost, u8 emitted)
{
	return encode_light(smoothVertexLight(light, boost), emitted);
}

MapblockMeshGenerator::MapblockMeshGenerator(MeshMakeData *input_, MeshCollector *output_) :
	input(input_), output(output_), node_defs(input_->m_ndef),
	block_origin(input_->m_block_pos * MAP_BLOCKSIZE)
{
	m_draw_routines[NDT_NORMAL] = [](MapblockMeshGenerator &g) {
		g.drawSolidNode(CubeForm::Solid);
	};
	m_draw_routines[NDT_LIQUID] = [](MapblockMeshGenerator &g) {
		g.drawSolidNode(CubeForm::LiquidSource);
	};
	m_draw_routines[NDT_FLOWINGLIQUID] = [](MapblockMeshGenerator &g) {
		g.drawFlowingLiquidNode();
	};
	m_draw_routines[NDT_NODEBOX] = [](MapblockMeshGenerator &g) {
		g.drawNodeboxNode();
	};
	m_draw_routines[NDT_MESH] = [](MapblockMeshGenerator &g) {
		g.drawMeshNode();
	};
	m_draw_routines[NDT_GLASSLIKE] = [](MapblockMeshGenerator &g) {
		g.drawGlasslikeNode();
	};
	m_draw_routines[NDT_GLASSLIKE_FRAMED] = [](MapblockMeshGenerator &g) {
		g.drawGlasslikeFramedNode();
	};
	m_draw_routines[NDT_ALLFACES] = [](MapblockMeshGenerator &g) {
		g.drawAllfacesNode();
	};
	m_draw_routines[NDT_TORCHLIKE] = [](MapblockMeshGenerator &g) {
		g.drawTorchlikeNode();
	};
	m_draw_routines[NDT_SIGNLIKE] = [](MapblockMeshGenerator &g) {
		g.drawSignlikeNode();
	};
	m_draw_routines[NDT_PLANTLIKE] = [](MapblockMeshGenerator &g) {
		g.drawPlantlikeNode();
	};
	m_draw_routines[NDT_PLANTLIKE_ROOTED] = [](MapblockMeshGenerator &g) {
		g.drawPlantlikeRootedNode();
	};
	m_draw_routines[NDT_FIRELIKE] = [](MapblockMeshGenerator &g) {
		g.drawFirelikeNode();
	};
	m_draw_routines[NDT_FENCELIKE] = [](MapblockMeshGenerator &g) {
		g.drawFencelikeNode();
	};
	m_draw_routines[NDT_RAILLIKE] = [](MapblockMeshGenerator &g) {
		g.drawRaillikeNode();
	};
}

void MapblockMeshGenerator::setDrawRoutine(NodeDrawType drawtype, DrawRoutine routine)
{
	if (drawtype < NodeDrawType_END)
		m_draw_routines[drawtype] = std::move(routine);
}

void MapblockMeshGenerator::getSmoothLightFrame()
{
	for (bool &s : light_frame.sunlight)
		s = false;
	const v3s16 p = block_origin + node_pos;
	for (int k = 0; k < 8; k++) {
		const LightPair light = transparentCornerLight(p, light_dirs[k], input);
		light_frame.day[k] = light.lightDay;
		light_frame.night[k] = light.lightNight;
		if (light.lightDay == 255) {
			light_frame.sunlight[k] = true;
			light_frame.sunlight[k ^ 2] = true;
		}
	}
}

BlendedLight MapblockMeshGenerator::blendLight(const v3f &pos) const
{
	auto axis = [](f32 v) {
		return (f32)std::clamp<f64>((f64)(v / 10.0f) + 0.5, -1.0, 2.0);
	};
	const f32 x = axis(pos.X), y = axis(pos.Y), z = axis(pos.Z);
	BlendedLight result{0.0f, 0.0f, 0.0f};
	for (int k = 0; k < 8; k++) {
		const f32 w = (light_dirs[k].X == 1 ? x : 1.0f - x) *
				(light_dirs[k].Y == 1 ? y : 1.0f - y) *
				(light_dirs[k].Z == 1 ? z : 1.0f - z);
		result.day += w * light_frame.day[k];
		result.night += w * light_frame.night[k];
		result.boosted_day += w * (light_frame.sunlight[k] ? 255.0f : light_frame.day[k]);
	}
	return result;
}

void MapblockMeshGenerator::prepareLight()
{
	if (input->m_smooth_lighting) {
		getSmoothLightFrame();
	} else {
		const u8 source = std::min<u8>(node_features->light_source, LIGHT_SUNLIGHT);
		flat_color = encode_light(getInteriorLight(node, 0, node_defs), source);
	}
}

// One line per draw type and process: a cell full of such nodes must not
// flood the log from every worker.
static void log_unknown_drawtype_once(u8 drawtype)
{
	static std::array<std::atomic<bool>, 256> k_unknown_drawtype_logged{};
	std::atomic<bool> &logged = k_unknown_drawtype_logged[drawtype];
	// A plain read first: every node of such a type passes here.
	if (logged.load(std::memory_order_relaxed) || logged.exchange(true))
		return;
	warningstream << "Got drawtype " << (int)drawtype
			<< ", which this client does not know; such nodes are not drawn" << std::endl;
}

void MapblockMeshGenerator::drawNode(NodeDrawType drawtype)
{
	// The two optional draw types are replaced before meshing; seeing one
	// here, or a number past the last one, means definitions this client
	// does not understand: skip the node instead of ending the client.
	if (drawtype < NodeDrawType_END && m_draw_routines[drawtype]) {
		m_draw_routines[drawtype](*this);
		return;
	}
	log_unknown_drawtype_once(drawtype);
}

void MapblockMeshGenerator::generate()
{
	// Positions are 16-bit; no real cell comes near that side.
	const s16 side = (s16)std::min<u32>(input->m_side_length, 0x7FFF);
	if (side <= 0)
		return;
	const VoxelManipulator &vm = input->m_voxels;
	// A filled cell lies inside the copy: read its arrays straight by
	// index. Anything else (a record never filled) goes through the
	// checked read.
	const bool cell_in_copy = vm.m_area.contains(VoxelArea(block_origin,
			block_origin + v3s16(side - 1, side - 1, side - 1)));
	for (s16 z = 0; z < side; z++)
	for (s16 y = 0; y < side; y++) {
		u32 i = cell_in_copy ? vm.m_area.index(block_origin + v3s16(0, y, z)) : 0;
		for (s16 x = 0; x < side; x++, i++) {
			const v3s16 p(x, y, z);
			MapNode n;
			if (!cell_in_copy)
				n = input->getNode(block_origin + p);
			else if (vm.m_voxel_flags[i] & VOXELFLAG_INEXISTENT)
				n = MapNode(CONTENT_IGNORE);
			else
				n = vm.m_nodes[i];
			if (n.getContent() == CONTENT_AIR)
				continue;
			const ContentFeatures &f = node_defs->get(n);
			if (f.drawtype == NDT_AIRLIKE)
				continue;
			node_pos = p;
			node = n;
			node_features = &f;
			node_origin = v3f(x * 10.0f, y * 10.0f, z * 10.0f);
			// Cubes light each face from its neighbour themselves.
			if (f.drawtype != NDT_NORMAL && f.drawtype != NDT_LIQUID)
				prepareLight();
			drawNode(f.drawtype);
		}
	}
}
