#include <gtest/gtest.h>

#include <bit>

#include "engine/os/byteswap.h"

namespace engine
{
namespace
{

TEST(ByteswapTest, ReversesTheBytesOfEveryWidth)
{
	EXPECT_EQ(os::Byteswap::byteswap(u16(0x1234)), u16(0x3412));
	EXPECT_EQ(os::Byteswap::byteswap(s16(0x0180)), s16(-0x7FFF));
	EXPECT_EQ(os::Byteswap::byteswap(u32(0x11223344u)), 0x44332211u);
	EXPECT_EQ(os::Byteswap::byteswap(s32(0x000000FF)), s32(-16777216));
	EXPECT_EQ(os::Byteswap::byteswap(u64(0x0102030405060708ull)), 0x0807060504030201ull);
	EXPECT_EQ(os::Byteswap::byteswap(s64(1)), s64(0x0100000000000000ll));
	// 1.0f is 0x3F800000; reversed, 0x0000803F.
	EXPECT_EQ(std::bit_cast<u32>(os::Byteswap::byteswap(1.0f)), 0x0000803Fu);
	EXPECT_EQ(std::bit_cast<u64>(os::Byteswap::byteswap(1.0)), 0x000000000000F03Full);
	// Twice is the identity, even for patterns that are NaNs reversed.
	const f32 odd = std::bit_cast<f32>(0x0000C07Fu);
	EXPECT_EQ(std::bit_cast<u32>(os::Byteswap::byteswap(os::Byteswap::byteswap(odd))), 0x0000C07Fu);
}

} // namespace
} // namespace engine
