#include "mapgen/treegen.h"

#include <cmath>
#include <map>
#include <vector>

#include "base/math/random.h"
#include "world/map/block_lighting.h"
#include "world/map/map.h"
#include "world/map/mmvmanip.h"

namespace treegen
{

void TreeDef::resolveNodeNames()
{
	content_t c = CONTENT_IGNORE;
	getIdFromNrBacklog(&c, "", CONTENT_IGNORE);
	trunk.setContent(c);
	getIdFromNrBacklog(&c, "", CONTENT_IGNORE);
	leaves.setContent(c);
	if (leaves2_chance != 0) {
		getIdFromNrBacklog(&c, "", CONTENT_IGNORE);
		leaves2.setContent(c);
	}
	getIdFromNrBacklog(&c, "", CONTENT_IGNORE);
	fruit.setContent(c);
}

const char *error_to_string(error e)
{
	switch (e) {
	case SUCCESS:
		return "success";
	case UNBALANCED_BRACKETS:
		return "closing ']' has no matching opening bracket";
	}
	return "unknown error";
}

namespace
{

// Strings are read as if their length were a signed 16-bit number, so no
// pass ever reads past 32767 characters. Keeping only that prefix (while
// counting the full length, whose low 16 bits decide how much of it is
// read) bounds memory for any rules without changing a single result.
constexpr size_t READABLE_MAX = 32767;

struct BoundedString
{
	std::string text;
	// The full length modulo 2^64; only its low 16 bits matter.
	u64 length = 0;

	void append(const std::string &s)
	{
		length += s.size();
		if (text.size() < READABLE_MAX)
			text.append(s, 0, READABLE_MAX - text.size());
	}
	void push(char c)
	{
		length++;
		if (text.size() < READABLE_MAX)
			text.push_back(c);
	}
	// How many leading characters a reader takes.
	size_t readable() const
	{
		const s16 l = (s16)(u16)length;
		return l > 0 ? (size_t)l : 0;
	}
};

struct Vec
{
	float x, y, z;
};

inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator*(float s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }

// One turn of the frame within the plane of a and b: every rotation
// command is one of these, with the angle's sign folded into s.
inline void turn(Vec &a, Vec &b, float c, float s)
{
	const Vec a0 = a;
	a = c * a0 + s * b;
	b = -s * a0 + c * b;
}

// Columns of the turtle's orientation: heading, left and up.
struct Frame
{
	Vec h, l, u;
};

struct Turtle
{
	Frame f;
	Vec pos;
};

inline v3s16 node_pos(Vec p)
{
	return v3s16(round_to_node(p.x), round_to_node(p.y), round_to_node(p.z));
}

class Grower
{
public:
	Grower(MMVManip &vm, const TreeDef &def) : m_vm(vm), m_def(def) {}

	BoundedString rewrite(PseudoRandom &ps, s32 passes) const;
	error walk(const BoundedString &s, v3s16 p0, PseudoRandom &ps, float a1, float a2);
	void trunk(Vec p);
	void extraTrunks(Vec p);

private:
	bool inside(v3s16 p) const { return m_vm.m_area.contains(p); }
	MapNode &at(v3s16 p) { return m_vm.m_nodes[m_vm.m_area.index(p)]; }
	static bool isFree(content_t c) { return c == CONTENT_AIR || c == CONTENT_IGNORE; }
	const MapNode &pickLeaf(PseudoRandom &local) const;
	void seededLeaf(Vec p, PseudoRandom &ps);
	void plainLeaf(Vec p, PseudoRandom &ps);
	void fruitAt(Vec p);

	MMVManip &m_vm;
	const TreeDef &m_def;
};

BoundedString Grower::rewrite(PseudoRandom &ps, s32 passes) const
{
	BoundedString cur;
	cur.append(m_def.axiom);
	// A lower-case rule letter keeps its rule with 90, 80, 70 and 60 percent.
	static const s32 keep_max[4] = {8, 7, 6, 5};
	const std::string *rules[4] = {&m_def.rules_a, &m_def.rules_b, &m_def.rules_c,
			&m_def.rules_d};
	for (s32 pass = 0; pass < passes; pass++) {
		BoundedString next;
		const size_t n = cur.readable();
		for (size_t i = 0; i < n; i++) {
			const char c = cur.text[i];
			if (c >= 'A' && c <= 'D') {
				next.append(*rules[c - 'A']);
			} else if (c >= 'a' && c <= 'd') {
				const s32 v = ps.next();
				if (v % 10 <= keep_max[c - 'a'])
					next.append(*rules[c - 'a']);
			} else {
				next.push(c);
			}
		}
		cur = std::move(next);
	}
	return cur;
}

void Grower::trunk(Vec p)
{
	const v3s16 np = node_pos(p);
	if (!inside(np))
		return;
	MapNode &n = at(np);
	const content_t c = n.getContent();
	if (isFree(c) || c == m_def.leaves.getContent() || c == m_def.leaves2.getContent() ||
			c == m_def.fruit.getContent())
		n = m_def.trunk;
}

void Grower::extraTrunks(Vec p)
{
	static const Vec dbl[3] = {{1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
	static const Vec crossed[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
	if (m_def.trunk_type == "double") {
		for (const Vec &d : dbl)
			trunk(p + d);
	} else if (m_def.trunk_type == "crossed") {
		for (const Vec &d : crossed)
			trunk(p + d);
	}
}

const MapNode &Grower::pickLeaf(PseudoRandom &local) const
{
	return local.range(1, 100) > 100 - m_def.leaves2_chance ? m_def.leaves2 : m_def.leaves;
}

void Grower::seededLeaf(Vec p, PseudoRandom &ps)
{
	PseudoRandom local(ps.next());
	const MapNode &leaf = pickLeaf(local);
	const v3s16 np = node_pos(p);
	if (!inside(np) || !isFree(at(np).getContent()))
		return;
	const s32 r = local.range(1, 100);
	if (m_def.fruit_chance > 0)
		at(np) = r > 100 - m_def.fruit_chance ? m_def.fruit : leaf;
	else if (r > 20)
		at(np) = leaf;
}

void Grower::plainLeaf(Vec p, PseudoRandom &ps)
{
	PseudoRandom local(ps.next());
	const MapNode &leaf = pickLeaf(local);
	const v3s16 np = node_pos(p);
	if (inside(np) && isFree(at(np).getContent()))
		at(np) = leaf;
}

void Grower::fruitAt(Vec p)
{
	const v3s16 np = node_pos(p);
	if (inside(np) && isFree(at(np).getContent()))
		at(np) = m_def.fruit;
}

error Grower::walk(const BoundedString &s, v3s16 p0, PseudoRandom &ps, float a1, float a2)
{
	const float c1 = std::cos(a1), s1 = std::sin(a1);
	const float c2 = std::cos(a2), s2 = std::sin(a2);
	const bool thick = m_def.trunk_type == "double" || m_def.trunk_type == "crossed";

	// Straight up, as the single-precision quarter turn about +Z leaves it.
	const float q = (float)(M_PI / 2);
	const float cq = std::cos(q), sq = std::sin(q);
	Turtle t;
	t.f.h = {cq, sq, 0};
	t.f.l = {-sq, cq, 0};
	t.f.u = {0, 0, 1};
	t.pos = {(float)p0.X, (float)p0.Y, (float)p0.Z};
	std::vector<Turtle> stack;

	const size_t n = s.readable();
	for (size_t i = 0; i < n; i++) {
		Frame &f = t.f;
		switch (s.text[i]) {
		case 'G':
			t.pos = t.pos + f.h;
			break;
		case 'T':
			trunk(t.pos);
			if (thick && !m_def.thin_branches)
				extraTrunks(t.pos);
			t.pos = t.pos + f.h;
			break;
		case 'F':
			trunk(t.pos);
			if (thick && (stack.empty() || !m_def.thin_branches))
				extraTrunks(t.pos);
			if (!stack.empty()) {
				for (int x = -1; x <= 1; x += 2)
				for (int y = -1; y <= 1; y += 2)
				for (int z = -1; z <= 1; z += 2) {
					const float fx = (float)x, fy = (float)y, fz = (float)z;
					seededLeaf(t.pos + Vec{fx + 1, fy, fz}, ps);
					seededLeaf(t.pos + Vec{fx - 1, fy, fz}, ps);
					seededLeaf(t.pos + Vec{fx, fy, fz + 1}, ps);
					seededLeaf(t.pos + Vec{fx, fy, fz - 1}, ps);
				}
			}
			t.pos = t.pos + f.h;
			break;
		case 'f':
			plainLeaf(t.pos, ps);
			t.pos = t.pos + f.h;
			break;
		case 'R':
			fruitAt(t.pos);
			t.pos = t.pos + f.h;
			break;
		case '[':
			stack.push_back(t);
			break;
		case ']':
			if (stack.empty())
				return UNBALANCED_BRACKETS;
			t = stack.back();
			stack.pop_back();
			break;
		case '+':
			turn(f.h, f.l, c2, s2);
			break;
		case '-':
			turn(f.h, f.l, c2, -s2);
			break;
		case '&':
			turn(f.h, f.u, c2, -s2);
			break;
		case '^':
			turn(f.h, f.u, c2, s2);
			break;
		case '*':
			turn(f.l, f.u, c1, s1);
			break;
		case '/':
			turn(f.l, f.u, c1, -s1);
			break;
		default:
			break;
		}
	}
	return SUCCESS;
}

} // namespace

error make_ltree(MMVManip &vm, v3s16 p0, const TreeDef &def)
{
	const s32 seed = def.explicit_seed
			? (s32)((u32)def.seed + 14002u)
			: (s32)((u32)p0.X * 2u + (u32)p0.Y * 4u + (u32)p0.Z);
	PseudoRandom ps(seed);

	const s32 r = def.random_level > 0 ? ps.range(0, def.random_level) : 0;
	s32 passes = (s16)(u16)((u32)def.iterations - (u32)r);
	if (passes < 2)
		passes = 2;

	const s32 delta = ps.next() % 2;
	const float a1 = (float)(def.angle * M_PI / 180.0);
	const float a2 = a1 + (float)(delta * M_PI / 180.0);

	Grower g(vm, def);
	const BoundedString s = g.rewrite(ps, passes);

	static const v3s16 roots_double[3] = {{1, -1, 0}, {0, -1, 1}, {1, -1, 1}};
	static const v3s16 roots_crossed[4] = {{1, -1, 0}, {-1, -1, 0}, {0, -1, 1}, {0, -1, -1}};
	auto root = [&](v3s16 d) {
		const v3s16 p = p0 + d;
		g.trunk({(float)p.X, (float)p.Y, (float)p.Z});
	};
	if (def.trunk_type == "double") {
		for (v3s16 d : roots_double)
			root(d);
	} else if (def.trunk_type == "crossed") {
		for (v3s16 d : roots_crossed)
			root(d);
	}

	return g.walk(s, p0, ps, a1, a2);
}

error spawn_ltree(Map *map, v3s16 p0, const TreeDef &def)
{
	MMVManip vm(map);
	const v3s16 bp = getNodeBlockPos(p0);
	vm.initialEmerge(bp - v3s16(1, 1, 1), bp + v3s16(1, 3, 1), true);

	const error e = make_ltree(vm, p0, def);
	if (e != SUCCESS)
		return e;

	std::map<v3s16, MapBlock *> modified_blocks;
	voxalgo::blit_back_with_light(map, &vm, &modified_blocks);

	MapEditEvent event;
	event.type = MEET_OTHER;
	event.pos = v3s16(0, 0, 0);
	event.node = MapNode(CONTENT_AIR);
	event.setModifiedBlocks(modified_blocks);
	map->dispatchEvent(event);
	return SUCCESS;
}

} // namespace treegen
