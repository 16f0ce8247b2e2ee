// The cube of bits around a moving centre beside a plain set of
// the positions set while within reach, dropped as they leave it: for every
// position within reach both must agree, after moves of every size along
// every axis (a plane of bits left over or cleared one move late shows).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "server/clients/near_block_bits.h"

namespace
{

bool within(v3s16 p, v3s16 c, s16 reach)
{
	return std::abs(p.X - c.X) <= reach && std::abs(p.Y - c.Y) <= reach &&
			std::abs(p.Z - c.Z) <= reach;
}

TEST(NearBlockBits, AgreesWithPlainSetAcrossMoves)
{
	// Reaches that fill the small cube, leave room in it, and use the large.
	for (s16 reach : {15, 6, 1, 0, 16, 31}) {
		SCOPED_TRACE(reach);
		std::mt19937 rng(reach + 11);
		NearBlockBits bits(reach);
		std::set<std::tuple<s16, s16, s16>> plain;
		v3s16 centre(0, 0, 0);
		std::uniform_int_distribution<int> offset(-reach, reach), small(-2, 2), coin(0, 9);
		// Every round checks the whole cube: fewer for the large ones.
		const int rounds = reach >= 16 ? 12 : 80;
		for (int round = 0; round < rounds; round++) {
			for (int k = 0; k < 40; k++) {
				const v3s16 p = centre + v3s16(offset(rng), offset(rng), offset(rng));
				if (coin(rng) < 7) {
					bits.set(p);
					plain.insert({p.X, p.Y, p.Z});
				} else {
					bits.clear(p);
					plain.erase({p.X, p.Y, p.Z});
				}
			}
			// Mostly small steps (a walking player), now and then a jump
			// of about the cube's width or farther.
			v3s16 move(small(rng), small(rng), small(rng));
			if (coin(rng) == 0)
				move = v3s16(offset(rng) * 2, 0, -offset(rng));
			if (coin(rng) == 1)
				move.X += 64;
			centre += move;
			bits.moveCentre(centre);
			for (auto it = plain.begin(); it != plain.end();) {
				const v3s16 p(std::get<0>(*it), std::get<1>(*it), std::get<2>(*it));
				it = within(p, centre, reach) ? std::next(it) : plain.erase(it);
			}
			int wrong = 0;
			for (s16 z = -reach; z <= reach && wrong < 3; z++)
				for (s16 y = -reach; y <= reach; y++)
					for (s16 x = -reach; x <= reach; x++) {
						const v3s16 p = centre + v3s16(x, y, z);
						if (bits.has(p) != (plain.count({p.X, p.Y, p.Z}) != 0)) {
							ADD_FAILURE() << "round " << round << " position " << p;
							wrong++;
						}
					}
			if (wrong)
				return;
		}
		// Beyond reach the answer is always "ask the record".
		bits.set(centre + v3s16(reach + 1, 0, 0));
		EXPECT_FALSE(bits.has(centre + v3s16(reach + 1, 0, 0)));
	}
}

TEST(NearBlockBits, KeepsNothingBeyondItsLargestCube)
{
	NearBlockBits bits(32);
	bits.set(v3s16(1, 2, 3));
	EXPECT_FALSE(bits.has(v3s16(1, 2, 3)));
}

} // namespace
