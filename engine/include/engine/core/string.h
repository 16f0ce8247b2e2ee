// The engine layer's string value template. core::string<char> is the 8-bit
// string of file names (io::path); core::string<wchar_t> the wide text of the GUI
// toolkit. A thin value over std::basic_string so that both sides of the
// engine boundary convert without copies of logic.
#pragma once

#include <string>
#include <string_view>

#include "engine/types.h"

namespace engine
{
namespace core
{

template <typename T>
class string
{
public:
	typedef T char_type;

	string() = default;
	string(const T *c) : m_str(c ? c : std::basic_string<T>()) {}
	string(const T *c, u32 length) : m_str(c, length) {}
	string(const std::basic_string<T> &s) : m_str(s) {}
	string(std::basic_string<T> &&s) : m_str(std::move(s)) {}
	explicit string(std::basic_string_view<T> s) : m_str(s) {}

	const T *c_str() const { return m_str.c_str(); }
	u32 size() const { return static_cast<u32>(m_str.size()); }
	bool empty() const { return m_str.empty(); }

	T &operator[](u32 i) { return m_str[i]; }
	const T &operator[](u32 i) const { return m_str[i]; }

	string<T> &operator+=(const string<T> &o) { m_str += o.m_str; return *this; }
	string<T> &operator+=(const T *c) { if (c) m_str += c; return *this; }
	string<T> &operator+=(T c) { m_str += c; return *this; }
	string<T> operator+(const string<T> &o) const { return string<T>(m_str + o.m_str); }

	bool operator==(const string<T> &o) const { return m_str == o.m_str; }
	bool operator!=(const string<T> &o) const { return m_str != o.m_str; }
	bool operator<(const string<T> &o) const { return m_str < o.m_str; }
	bool operator==(const T *c) const { return c && m_str == c; }

	// Index of the first / last occurrence of c, or -1.
	s32 findFirst(T c) const
	{
		const auto p = m_str.find(c);
		return p == std::basic_string<T>::npos ? -1 : static_cast<s32>(p);
	}
	s32 findLast(T c) const
	{
		const auto p = m_str.rfind(c);
		return p == std::basic_string<T>::npos ? -1 : static_cast<s32>(p);
	}

	// Characters from begin, at most length of them.
	string<T> subString(u32 begin, s32 length) const
	{
		if (begin >= m_str.size() || length <= 0)
			return string<T>();
		return string<T>(m_str.substr(begin, static_cast<size_t>(length)));
	}

	const std::basic_string<T> &str() const { return m_str; }
	operator std::basic_string_view<T>() const { return m_str; }

private:
	std::basic_string<T> m_str;
};


} // namespace core
} // namespace engine
