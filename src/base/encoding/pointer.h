// Byte buffers passed between the transport and the serialisation code.
//
// Buffer<T> owns its array alone; copying copies the contents.
// SharedBuffer<T> shares one array among all copies through a reference
// count allocated beside it; the last copy to go frees both. Neither is
// thread-safe in its count: a SharedBuffer handed to another thread is
// handed over, not shared. An empty buffer holds no array (null data).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/system/debug.h"
#include "base/system/types.h"

namespace buffer_detail
{

// A new array holding size elements: zero bytes, or a copy of src.
template <typename T>
T *new_array(size_t size, const T *src = nullptr)
{
	if (size == 0)
		return nullptr;
	if (!src)
		return new T[size]();
	// Every element is written by the copy: no zero bytes first.
	T *data = new T[size];
	std::memcpy(data, src, size * sizeof(T));
	return data;
}

// What both kinds of buffer offer their readers.
template <typename T>
class BufferBase
{
	static_assert(std::is_trivially_copyable_v<T>, "buffers hold plain values");

public:
	T &operator[](size_t i) const
	{
		sanity_check(i < m_size);
		return m_data[i];
	}
	T *operator*() const { return m_data; }
	T *data() const { return m_data; }
	size_t getSize() const { return m_size; }

	// The contents as bytes, for writing to streams and strings.
	operator std::string_view() const
	{
		if (!m_data)
			return std::string_view();
		return std::string_view(reinterpret_cast<const char *>(m_data), m_size * sizeof(T));
	}

protected:
	BufferBase() = default;
	BufferBase(T *data, size_t size) : m_data(data), m_size(data ? size : 0) {}

	T *m_data = nullptr;
	size_t m_size = 0;
};

} // namespace buffer_detail

template <typename T>
class Buffer : public buffer_detail::BufferBase<T>
{
	using Base = buffer_detail::BufferBase<T>;

public:
	Buffer() = default;
	// size elements, all zero bytes.
	explicit Buffer(size_t size) : Base(buffer_detail::new_array<T>(size), size) {}
	Buffer(const T *t, size_t size) : Base(buffer_detail::new_array<T>(size, t), size) {}
	Buffer(const Buffer &other) : Buffer(other.m_data, other.m_size) {}
	Buffer(Buffer &&other) noexcept { swap(other); }

	// size elements left unset, for a caller that writes every one: the
	// zero bytes of Buffer(size) would only be overwritten.
	static Buffer unfilled(size_t size)
	{
		Buffer b;
		b.m_data = size ? new T[size] : nullptr;
		b.m_size = size;
		return b;
	}

	Buffer &operator=(Buffer other) noexcept
	{
		swap(other);
		return *this;
	}

	~Buffer() { delete[] this->m_data; }

	void swap(Buffer &other) noexcept
	{
		std::swap(this->m_data, other.m_data);
		std::swap(this->m_size, other.m_size);
	}
};

// GCC 12 cannot follow the count across inlined copies and warns that a
// shared count is read after a free that only the last owner performs.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#define VX_SHAREDBUFFER_PRAGMA
#endif

template <typename T>
class SharedBuffer : public buffer_detail::BufferBase<T>
{
	using Base = buffer_detail::BufferBase<T>;

public:
	SharedBuffer() = default;
	// size elements, all zero bytes.
	explicit SharedBuffer(size_t size) :
		Base(buffer_detail::new_array<T>(size), size), m_refcount(new u32(1))
	{}
	// A new array holding a copy of size elements from t.
	SharedBuffer(const T *t, size_t size) :
		Base(buffer_detail::new_array<T>(size, t), size), m_refcount(new u32(1))
	{}
	// A new array holding a copy of the buffer's contents.
	SharedBuffer(const Buffer<T> &buffer) : SharedBuffer(*buffer, buffer.getSize()) {}

	SharedBuffer(const SharedBuffer &other) :
		Base(other.m_data, other.m_size), m_refcount(other.m_refcount)
	{
		if (m_refcount)
			(*m_refcount)++;
	}
	SharedBuffer(SharedBuffer &&other) noexcept { swap(other); }

	SharedBuffer &operator=(SharedBuffer other) noexcept
	{
		swap(other);
		return *this;
	}

	~SharedBuffer()
	{
		if (m_refcount && --(*m_refcount) == 0) {
			delete[] this->m_data;
			delete m_refcount;
		}
	}

	void swap(SharedBuffer &other) noexcept
	{
		std::swap(this->m_data, other.m_data);
		std::swap(this->m_size, other.m_size);
		std::swap(m_refcount, other.m_refcount);
	}

	// A sole-owner copy of the contents.
	operator Buffer<T>() const { return Buffer<T>(this->m_data, this->m_size); }

	// How many copies share the array (0 for a default-constructed buffer).
	u32 getRefCount() const { return m_refcount ? *m_refcount : 0; }

private:
	u32 *m_refcount = nullptr;
};

#ifdef VX_SHAREDBUFFER_PRAGMA
#pragma GCC diagnostic pop
#undef VX_SHAREDBUFFER_PRAGMA
#endif
