#include <gtest/gtest.h>

#include <string>

#include "base/encoding/pointer.h"

TEST(Buffer, OwnsItsOwnCopy)
{
	const u8 src[] = {1, 2, 3};
	Buffer<u8> a(src, 3);
	Buffer<u8> b = a;
	b[0] = 9;
	EXPECT_EQ(a[0], 1);
	EXPECT_EQ(b.getSize(), 3u);
	EXPECT_NE(*a, *b);

	Buffer<u8> c(std::move(b));
	EXPECT_EQ(c[0], 9);
	EXPECT_EQ(b.getSize(), 0u);
	EXPECT_EQ(*b, nullptr);

	a = c;
	EXPECT_EQ(a[0], 9);
	// Assigned to itself (through a reference, as code that does so by
	// accident would): it keeps its bytes.
	const Buffer<u8> &same = a;
	a = same;
	EXPECT_EQ(a[2], 3);
}

TEST(Buffer, EmptyHoldsNoArray)
{
	Buffer<u8> zero(0);
	EXPECT_EQ(*zero, nullptr);
	EXPECT_EQ(std::string_view(zero), "");
	SharedBuffer<u8> szero(0);
	EXPECT_EQ(*szero, nullptr);
	EXPECT_EQ(szero.getSize(), 0u);
}

TEST(SharedBuffer, CopiesShareOneZeroedArray)
{
	SharedBuffer<u8> a(4);
	for (size_t i = 0; i < 4; i++)
		EXPECT_EQ(a[i], 0);
	EXPECT_EQ(a.getRefCount(), 1u);
	{
		SharedBuffer<u8> b = a;
		EXPECT_EQ(a.getRefCount(), 2u);
		b[1] = 7;
		EXPECT_EQ(a[1], 7);
		EXPECT_EQ(*a, *b);
	}
	EXPECT_EQ(a.getRefCount(), 1u);

	SharedBuffer<u8> c(5);
	c = a;
	EXPECT_EQ(c.getRefCount(), 2u);
	EXPECT_EQ(c.getSize(), 4u);

	// Taking it out as a Buffer makes an independent copy.
	Buffer<u8> own = a;
	own[1] = 0;
	EXPECT_EQ(a[1], 7);

	SharedBuffer<u8> from_buffer(own);
	EXPECT_EQ(from_buffer.getSize(), 4u);
	EXPECT_EQ(from_buffer.getRefCount(), 1u);
	EXPECT_EQ(std::string_view(from_buffer), std::string(4, '\0'));
}
