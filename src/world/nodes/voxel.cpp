#include "world/nodes/voxel.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <ostream>

#include "base/system/exceptions.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"

void VoxelArea::addArea(const VoxelArea &a)
{
	if (hasEmptyExtent()) {
		*this = a;
		return;
	}
	if (a.hasEmptyExtent())
		return;
	MinEdge.X = std::min(MinEdge.X, a.MinEdge.X);
	MinEdge.Y = std::min(MinEdge.Y, a.MinEdge.Y);
	MinEdge.Z = std::min(MinEdge.Z, a.MinEdge.Z);
	MaxEdge.X = std::max(MaxEdge.X, a.MaxEdge.X);
	MaxEdge.Y = std::max(MaxEdge.Y, a.MaxEdge.Y);
	MaxEdge.Z = std::max(MaxEdge.Z, a.MaxEdge.Z);
	cacheExtent();
}

void VoxelArea::pad(const v3s16 &d)
{
	MinEdge -= d;
	MaxEdge += d;
	cacheExtent();
}

VoxelArea VoxelArea::intersect(const VoxelArea &a) const
{
	return VoxelArea(
			v3s16(std::max(MinEdge.X, a.MinEdge.X), std::max(MinEdge.Y, a.MinEdge.Y),
					std::max(MinEdge.Z, a.MinEdge.Z)),
			v3s16(std::min(MaxEdge.X, a.MaxEdge.X), std::min(MaxEdge.Y, a.MaxEdge.Y),
					std::min(MaxEdge.Z, a.MaxEdge.Z)));
}

bool VoxelArea::contains(const VoxelArea &a) const
{
	if (a.hasEmptyExtent())
		return false;
	return a.MinEdge.X >= MinEdge.X && a.MaxEdge.X <= MaxEdge.X &&
			a.MinEdge.Y >= MinEdge.Y && a.MaxEdge.Y <= MaxEdge.Y &&
			a.MinEdge.Z >= MinEdge.Z && a.MaxEdge.Z <= MaxEdge.Z;
}

void VoxelArea::diff(const VoxelArea &a, std::vector<VoxelArea> &result) const
{
	if (a.hasEmptyExtent()) {
		if (!hasEmptyExtent())
			result.push_back(*this);
		return;
	}
	const auto add = [&result](const VoxelArea &b) {
		if (!b.hasEmptyExtent())
			result.push_back(b);
	};
	// Beyond and before in z: whole slabs of this box.
	add(VoxelArea(v3s16(MinEdge.X, MinEdge.Y, a.MaxEdge.Z + 1), MaxEdge));
	add(VoxelArea(MinEdge, v3s16(MaxEdge.X, MaxEdge.Y, a.MinEdge.Z - 1)));
	// Above and below, over a's z range.
	add(VoxelArea(v3s16(MinEdge.X, a.MaxEdge.Y + 1, a.MinEdge.Z),
			v3s16(MaxEdge.X, MaxEdge.Y, a.MaxEdge.Z)));
	add(VoxelArea(v3s16(MinEdge.X, MinEdge.Y, a.MinEdge.Z),
			v3s16(MaxEdge.X, a.MinEdge.Y - 1, a.MaxEdge.Z)));
	// Left and right, over a's y and z ranges.
	add(VoxelArea(v3s16(MinEdge.X, a.MinEdge.Y, a.MinEdge.Z),
			v3s16(a.MinEdge.X - 1, a.MaxEdge.Y, a.MaxEdge.Z)));
	add(VoxelArea(v3s16(a.MaxEdge.X + 1, a.MinEdge.Y, a.MinEdge.Z),
			v3s16(MaxEdge.X, a.MaxEdge.Y, a.MaxEdge.Z)));
}

void VoxelManipulator::addArea(const VoxelArea &area)
{
	if (area.hasEmptyExtent())
		return;
	if (m_area.contains(area))
		return;

	VoxelArea new_area = m_area;
	new_area.addArea(area);

	// Checked in 64 bits before anything is allocated: a hostile or broken
	// request must not cost memory.
	const v3s32 &e = new_area.getExtent();
	const u64 volume = (u64)(s64)e.X * (u64)(s64)e.Y * (u64)(s64)e.Z;
	if (e.X <= 0 || e.Y <= 0 || e.Z <= 0 || volume > MAX_VOLUME)
		throw BaseException("VoxelManipulator: Area volume exceeds allowed value of " +
				std::to_string(MAX_VOLUME));

	std::unique_ptr<MapNode[]> new_nodes;
	std::unique_ptr<u8[]> new_flags;
	if (!m_nodes && m_spare.volume >= volume) {
		new_nodes = std::move(m_spare.nodes);
		new_flags = std::move(m_spare.flags);
		m_spare.volume = 0;
	} else {
		new_nodes = std::make_unique_for_overwrite<MapNode[]>(volume);
		new_flags = std::make_unique_for_overwrite<u8[]>(volume);
	}
	std::memset(new_flags.get(), VOXELFLAG_INEXISTENT, volume);

	// Row by row into the new layout.
	if (m_nodes) {
		const s32 row = m_area.getExtent().X;
		for (s32 z = m_area.MinEdge.Z; z <= m_area.MaxEdge.Z; z++)
		for (s32 y = m_area.MinEdge.Y; y <= m_area.MaxEdge.Y; y++) {
			const u32 old_i = m_area.index(m_area.MinEdge.X, y, z);
			const u32 new_i = new_area.index(m_area.MinEdge.X, y, z);
			std::memcpy(&new_nodes[new_i], &m_nodes[old_i], row * sizeof(MapNode));
			std::memcpy(&new_flags[new_i], &m_voxel_flags[old_i], row);
		}
	}

	m_area = new_area;
	m_nodes = std::move(new_nodes);
	m_voxel_flags = std::move(new_flags);
}

void VoxelManipulator::copyFrom(const MapNode *src, bool src_is_uniform,
		const VoxelArea &src_area, v3s16 from_pos, v3s16 to_pos, const v3s16 &size)
{
	if (size.Z <= 0 || size.Y <= 0)
		return;
	const v3s32 &extent = m_area.getExtent();
	const s32 row = size.X;
	u32 i_src = src_is_uniform ? 0 : src_area.index(from_pos);
	u32 i_layer = m_area.index(to_pos);
	for (s16 z = 0; z < size.Z; z++) {
		u32 i_row = i_layer;
		for (s16 y = 0; y < size.Y; y++) {
			if (src_is_uniform) {
				std::fill_n(&m_nodes[i_row], row, src[0]);
			} else {
				std::memcpy(&m_nodes[i_row], &src[i_src], row * sizeof(MapNode));
				i_src += src_area.getExtent().X;
			}
			std::memset(&m_voxel_flags[i_row], 0, row);
			VoxelArea::add_y(extent, i_row, 1);
		}
		VoxelArea::add_z(extent, i_layer, 1);
	}
}

void VoxelManipulator::copyTo(MapNode *dst, const VoxelArea &dst_area, v3s16 dst_pos,
		v3s16 from_pos, const v3s16 &size) const
{
	// Each row is read and written back whole, every node kept or replaced
	// without a branch, as 32-bit words the compiler blends in vectors.
	// Taken node by node with a branch, writing a generated chunk back was
	// most of the time the emerge thread held the environment lock.
	static_assert(sizeof(MapNode) == 4 && offsetof(MapNode, param0) == 0);
	constexpr u32 content_shift = std::endian::native == std::endian::little ? 0 : 16;
	const s16 width = size.X;
	for (s16 z = 0; z < size.Z; z++)
	for (s16 y = 0; y < size.Y; y++) {
		u8 *out = reinterpret_cast<u8 *>(
				&dst[dst_area.index(dst_pos.X, dst_pos.Y + y, dst_pos.Z + z)]);
		const u8 *in = reinterpret_cast<const u8 *>(
				&m_nodes[m_area.index(from_pos.X, from_pos.Y + y, from_pos.Z + z)]);
		for (s16 x = 0; x < width; x++) {
			u32 from, to;
			std::memcpy(&from, in + 4 * x, 4);
			std::memcpy(&to, out + 4 * x, 4);
			const u32 keep = ((from >> content_shift) & 0xFFFF) == CONTENT_IGNORE ? ~0u : 0u;
			to = (to & keep) | (from & ~keep);
			std::memcpy(out + 4 * x, &to, 4);
		}
	}
}

void VoxelManipulator::setFlags(const VoxelArea &area, u8 flags)
{
	if (area.hasEmptyExtent())
		return;
	for (s32 z = area.MinEdge.Z; z <= area.MaxEdge.Z; z++)
	for (s32 y = area.MinEdge.Y; y <= area.MaxEdge.Y; y++) {
		u32 i = m_area.index(area.MinEdge.X, y, z);
		for (s32 x = area.MinEdge.X; x <= area.MaxEdge.X; x++, i++)
			m_voxel_flags[i] |= flags;
	}
}

void VoxelManipulator::clearFlags(const VoxelArea &area, u8 flags)
{
	if (area.hasEmptyExtent())
		return;
	const u8 keep = (u8)~flags;
	for (s32 z = area.MinEdge.Z; z <= area.MaxEdge.Z; z++)
	for (s32 y = area.MinEdge.Y; y <= area.MaxEdge.Y; y++) {
		u32 i = m_area.index(area.MinEdge.X, y, z);
		for (s32 x = area.MinEdge.X; x <= area.MaxEdge.X; x++, i++)
			m_voxel_flags[i] &= keep;
	}
}

MapNode VoxelManipulator::getNode(v3s16 p)
{
	addArea(VoxelArea(p, p));
	const u32 i = m_area.index(p);
	if (m_voxel_flags[i] & VOXELFLAG_INEXISTENT)
		throw InvalidPositionException("VoxelManipulator: getNode: inexistent");
	return m_nodes[i];
}

MapNode VoxelManipulator::getNodeNoExNoEmerge(v3s16 p) const
{
	if (!exists(p))
		return MapNode(CONTENT_IGNORE);
	return m_nodes[m_area.index(p)];
}

void VoxelManipulator::clear()
{
	m_nodes.reset();
	m_voxel_flags.reset();
	m_area = VoxelArea();
}

void VoxelManipulator::reuseBuffers(VoxelBuffers buffers)
{
	if (buffers.nodes && buffers.flags)
		m_spare = std::move(buffers);
}

VoxelBuffers VoxelManipulator::releaseBuffers()
{
	VoxelBuffers out;
	if (m_nodes && m_voxel_flags) {
		// The arrays hold at least the area; a spare past it is dropped.
		const v3s32 &e = m_area.getExtent();
		out.nodes = std::move(m_nodes);
		out.flags = std::move(m_voxel_flags);
		out.volume = (u64)(s64)e.X * (u64)(s64)e.Y * (u64)(s64)e.Z;
	} else if (m_spare.nodes) {
		out = std::move(m_spare);
	}
	m_spare = VoxelBuffers();
	clear();
	return out;
}

namespace
{

char voxel_char(const MapNode &n, const NodeDefManager *nodemgr, VoxelPrintMode mode)
{
	static const char hex_digits[] = "0123456789abcdef";
	const content_t c = n.getContent();
	switch (mode) {
	case VOXELPRINT_CONTENT:
		return c <= 9 ? (char)('0' + c) : 'X';
	case VOXELPRINT_LIQUID:
		if (nodemgr->get(c).liquidtype != LIQUID_NONE)
			return n.param2 < 10 ? (char)('0' + n.param2) : 'w';
		return c == CONTENT_AIR ? ' ' : '#';
	case VOXELPRINT_DAYLIGHT: {
		const ContentFeatures &f = nodemgr->get(c);
		if (f.light_source != 0)
			return 'S';
		if (f.light_propagates)
			return hex_digits[n.getLight(LIGHTBANK_DAY, nodemgr->getLightingFlags(n)) & 0x0F];
		return 'X';
	}
	default:
		return 'X';
	}
}

} // namespace

void VoxelManipulator::print(std::ostream &o, const NodeDefManager *nodemgr,
		VoxelPrintMode mode) const
{
	const v3s32 &em = m_area.getExtent();
	const v3s16 &of = m_area.MinEdge;
	o << "size: " << em.X << "x" << em.Y << "x" << em.Z
	  << " offset: (" << of.X << "," << of.Y << "," << of.Z << ")" << std::endl;

	for (s32 y = m_area.MaxEdge.Y; y >= m_area.MinEdge.Y; y--) {
		if (em.X >= 3 && em.Y >= 3) {
			if (y == m_area.MinEdge.Y + 2)
				o << "^     ";
			else if (y == m_area.MinEdge.Y + 1)
				o << "|     ";
			else if (y == m_area.MinEdge.Y)
				o << "y x-> ";
			else
				o << "      ";
		}
		for (s32 z = m_area.MinEdge.Z; z <= m_area.MaxEdge.Z; z++) {
			for (s32 x = m_area.MinEdge.X; x <= m_area.MaxEdge.X; x++) {
				const u32 i = m_area.index(x, y, z);
				if (m_voxel_flags[i] & VOXELFLAG_INEXISTENT)
					o << 'N';
				else
					o << voxel_char(m_nodes[i], nodemgr, mode);
			}
			o << ' ';
		}
		o << std::endl;
	}
}
