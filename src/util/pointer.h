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

#include "debug.h"
#include "irrlichttypes.h"

template <typename T>
class Buffer
{
	static_assert(std::is_trivially_copyable_v<T>, "Buffer holds plain values");

public:
	Buffer() = default;

	explicit Buffer(size_t size)
	{
		if (size != 0) {
			m_data = new T[size]();
			m_size = size;
		}
	}

	Buffer(const T *t, size_t size)
	{
		if (size != 0) {
			m_data = new T[size];
			std::memcpy(m_data, t, size * sizeof(T));
			m_size = size;
		}
	}

	Buffer(const Buffer &other) : Buffer(other.m_data, other.m_size) {}

	Buffer(Buffer &&other) noexcept :
		m_data(std::exchange(other.m_data, nullptr)),
		m_size(std::exchange(other.m_size, 0))
	{}

	Buffer &operator=(const Buffer &other)
	{
		if (this != &other) {
			Buffer copy(other);
			swap(copy);
		}
		return *this;
	}

	Buffer &operator=(Buffer &&other) noexcept
	{
		if (this != &other) {
			drop();
			m_data = std::exchange(other.m_data, nullptr);
			m_size = std::exchange(other.m_size, 0);
		}
		return *this;
	}

	~Buffer() { drop(); }

	void swap(Buffer &other) noexcept
	{
		std::swap(m_data, other.m_data);
		std::swap(m_size, other.m_size);
	}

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

private:
	void drop()
	{
		delete[] m_data;
		m_data = nullptr;
		m_size = 0;
	}

	T *m_data = nullptr;
	size_t m_size = 0;
};

// GCC 12 cannot follow the count across inlined copies and warns that a
// shared count is read after a free that only the last owner performs.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#define VX_SHAREDBUFFER_PRAGMA
#endif

template <typename T>
class SharedBuffer
{
	static_assert(std::is_trivially_copyable_v<T>, "SharedBuffer holds plain values");

public:
	SharedBuffer() = default;

	// size elements, all zero bytes.
	explicit SharedBuffer(size_t size)
	{
		if (size != 0) {
			m_data = new T[size]();
			m_size = size;
		}
		m_refcount = new u32(1);
	}

	// A new array holding a copy of size elements from t.
	SharedBuffer(const T *t, size_t size)
	{
		if (size != 0) {
			m_data = new T[size];
			std::memcpy(m_data, t, size * sizeof(T));
			m_size = size;
		}
		m_refcount = new u32(1);
	}

	// A new array holding a copy of the buffer's contents.
	SharedBuffer(const Buffer<T> &buffer) : SharedBuffer(*buffer, buffer.getSize()) {}

	SharedBuffer(const SharedBuffer &other) :
		m_data(other.m_data), m_size(other.m_size), m_refcount(other.m_refcount)
	{
		if (m_refcount)
			(*m_refcount)++;
	}

	SharedBuffer(SharedBuffer &&other) noexcept :
		m_data(std::exchange(other.m_data, nullptr)),
		m_size(std::exchange(other.m_size, 0)),
		m_refcount(std::exchange(other.m_refcount, nullptr))
	{}

	SharedBuffer &operator=(const SharedBuffer &other)
	{
		if (this != &other) {
			SharedBuffer copy(other);
			swap(copy);
		}
		return *this;
	}

	SharedBuffer &operator=(SharedBuffer &&other) noexcept
	{
		if (this != &other) {
			drop();
			m_data = std::exchange(other.m_data, nullptr);
			m_size = std::exchange(other.m_size, 0);
			m_refcount = std::exchange(other.m_refcount, nullptr);
		}
		return *this;
	}

	~SharedBuffer() { drop(); }

	void swap(SharedBuffer &other) noexcept
	{
		std::swap(m_data, other.m_data);
		std::swap(m_size, other.m_size);
		std::swap(m_refcount, other.m_refcount);
	}

	T &operator[](size_t i) const
	{
		sanity_check(i < m_size);
		return m_data[i];
	}
	T *operator*() const { return m_data; }
	T *data() const { return m_data; }
	size_t getSize() const { return m_size; }

	operator std::string_view() const
	{
		if (!m_data)
			return std::string_view();
		return std::string_view(reinterpret_cast<const char *>(m_data), m_size * sizeof(T));
	}

	// A sole-owner copy of the contents.
	operator Buffer<T>() const { return Buffer<T>(m_data, m_size); }

	// How many copies share the array (0 for a default-constructed buffer).
	u32 getRefCount() const { return m_refcount ? *m_refcount : 0; }

private:
	void drop()
	{
		T *data = std::exchange(m_data, nullptr);
		u32 *refcount = std::exchange(m_refcount, nullptr);
		m_size = 0;
		if (refcount && --(*refcount) == 0) {
			delete[] data;
			delete refcount;
		}
	}

	T *m_data = nullptr;
	size_t m_size = 0;
	u32 *m_refcount = nullptr;
};

#ifdef VX_SHAREDBUFFER_PRAGMA
#pragma GCC diagnostic pop
#undef VX_SHAREDBUFFER_PRAGMA
#endif
