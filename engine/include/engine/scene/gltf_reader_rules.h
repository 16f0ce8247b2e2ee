// The rules every glTF record reader follows, so that all records fail the
// same way and treat types, numbers, lists and enumerations alike:
//   - a record is a JSON object, tested before any member is looked up;
//   - a required member that is absent, or an optional one that is present
//     but null, fails its type test;
//   - integers (indices, counts, offsets, lengths, enumeration codes) are
//     unsigned 64-bit: a non-negative integer, or a double without a
//     fraction below 2^64 (2.0 passes; 2.5, -1, "2" and true do not);
//   - numbers accept any JSON number; strings and booleans only their own
//     JSON type;
//   - enumerations are type-tested first ("invalid glTF"), then looked up
//     in a fixed table (OutOfRangeError for a value it does not hold).
// Every other failure is std::runtime_error("invalid glTF").
//
// Only the reader and its tests include this header: it brings jsoncpp in.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <json/value.h>

#include "engine/scene/gltf_document.h"

namespace engine
{
namespace gltfdoc
{

inline constexpr const char *k_gltf_invalid = "invalid glTF";

[[noreturn]] inline void failInvalid()
{
	throw std::runtime_error(k_gltf_invalid);
}

inline void requireObject(const Json::Value &v)
{
	if (!v.isObject())
		failInvalid();
}

// The member `key` of an object, or null when it is absent.
inline const Json::Value *findMember(const Json::Value &o, std::string_view key)
{
	return o.find(key.data(), key.data() + key.size());
}

// The members of one object by name, gathered in one walk over it. A
// record asks for each member it knows, present or not, and jsoncpp keeps
// members in a tree whose every comparison is a call into the library: on
// a small model those searches cost a fifth as much as parsing the text.
// Here a search compares lengths first and names inline.
class Members
{
public:
	// The object test comes first: a non-object fails before any lookup.
	explicit Members(const Json::Value &o) : m_object(o)
	{
		requireObject(o);
		if (o.size() > k_gathered_max) {
			m_gathered = false;
			return;
		}
		for (auto it = o.begin(), end = o.end(); it != end; ++it) {
			const char *nameEnd = nullptr;
			const char *name = it.memberName(&nameEnd);
			m_members[m_count++] = {std::string_view(name, static_cast<size_t>(nameEnd - name)), &*it};
		}
	}

	const Json::Value *find(std::string_view key) const
	{
		if (!m_gathered)
			return findMember(m_object, key);
		for (size_t i = 0; i < m_count; ++i) {
			if (m_members[i].name == key)
				return m_members[i].value;
		}
		return nullptr;
	}

private:
	struct Member
	{
		std::string_view name;
		const Json::Value *value;
	};
	// Records have a dozen members at most and the document root 19; larger
	// objects (hostile input) are searched in jsoncpp's tree.
	static constexpr size_t k_gathered_max = 24;

	const Json::Value &m_object;
	std::array<Member, k_gathered_max> m_members;
	size_t m_count = 0;
	bool m_gathered = true;
};

inline const Json::Value *findMember(const Members &o, std::string_view key)
{
	return o.find(key);
}

// The member `key` of an object; an absent member reads as JSON null, which
// then fails whatever type test follows.
template <typename Object>
const Json::Value &requiredMember(const Object &o, std::string_view key)
{
	const Json::Value *v = findMember(o, key);
	return v ? *v : Json::Value::nullSingleton();
}

inline u64 readUInt(const Json::Value &v)
{
	// jsoncpp's test is the rule: a non-negative integer, or a double with
	// no fraction from 0 up to but excluding 2^64.
	if (!v.isUInt64())
		failInvalid();
	return v.asUInt64();
}

inline double readNumber(const Json::Value &v)
{
	if (!v.isDouble())
		failInvalid();
	return v.asDouble();
}

// A buffer's base64 data URI in a .gltf's text and the value the parse
// left empty in its place.
struct CutUri
{
	const Json::Value *value;
	std::string_view text;
};

// The characters of a buffer's "uri" value: while a document read from
// text is being read, a long one comes from the input, as the parsed value
// holds none.
std::string_view bufferUriText(const Json::Value &v);

inline std::string readString(const Json::Value &v)
{
	if (!v.isString())
		failInvalid();
	return v.asString();
}

inline bool readBool(const Json::Value &v)
{
	if (!v.isBool())
		failInvalid();
	return v.asBool();
}

template <typename Object>
u64 readUIntMember(const Object &o, std::string_view key)
{
	return readUInt(requiredMember(o, key));
}

template <typename Object>
double readNumberMember(const Object &o, std::string_view key)
{
	return readNumber(requiredMember(o, key));
}

// Optional members: absent leaves the field untouched (absent or at its
// default); present must pass the same test as a required one.
template <typename Object>
void readOptionalUInt(const Object &o, std::string_view key, std::optional<u64> &out)
{
	if (const Json::Value *v = findMember(o, key))
		out = readUInt(*v);
}

template <typename Object>
void readOptionalUInt(const Object &o, std::string_view key, u64 &out)
{
	if (const Json::Value *v = findMember(o, key))
		out = readUInt(*v);
}

template <typename Object>
void readOptionalNumber(const Object &o, std::string_view key, std::optional<double> &out)
{
	if (const Json::Value *v = findMember(o, key))
		out = readNumber(*v);
}

template <typename Object>
void readOptionalNumber(const Object &o, std::string_view key, double &out)
{
	if (const Json::Value *v = findMember(o, key))
		out = readNumber(*v);
}

template <typename Object>
void readOptionalString(const Object &o, std::string_view key,
		std::optional<std::string> &out)
{
	if (const Json::Value *v = findMember(o, key))
		out = readString(*v);
}

template <typename Object>
void readOptionalBool(const Object &o, std::string_view key, bool &out)
{
	if (const Json::Value *v = findMember(o, key))
		out = readBool(*v);
}

// A JSON array read element by element with `readElement`; the first
// element that fails ends the read. An empty array passes: the owner
// decides whether a list may be empty.
template <typename T, typename ReadElement>
std::vector<T> asVecWith(const Json::Value &v, ReadElement readElement)
{
	if (!v.isArray())
		failInvalid();
	std::vector<T> out;
	// The array already exists in memory, so its size is no claim.
	out.reserve(v.size());
	// jsoncpp keeps an array's elements in a tree keyed by index: walking
	// it is a step per element where v[i] would be a search.
	for (const Json::Value &element : v)
		out.push_back(readElement(element));
	return out;
}

// A list of records, each read by its constructor.
template <typename T>
std::vector<T> asVec(const Json::Value &v)
{
	return asVecWith<T>(v, [](const Json::Value &e) { return T(e); });
}

template <>
inline std::vector<u64> asVec<u64>(const Json::Value &v)
{
	return asVecWith<u64>(v, readUInt);
}

template <>
inline std::vector<double> asVec<double>(const Json::Value &v)
{
	return asVecWith<double>(v, readNumber);
}

template <>
inline std::vector<std::string> asVec<std::string>(const Json::Value &v)
{
	return asVecWith<std::string>(v, readString);
}

// An array of exactly N numbers.
template <size_t N>
std::array<double, N> asArr(const Json::Value &v)
{
	if (!v.isArray() || v.size() != N)
		failInvalid();
	std::array<double, N> out;
	size_t i = 0;
	for (const Json::Value &element : v)
		out[i++] = readNumber(element);
	return out;
}

// A list that may not name an element twice.
template <typename T>
void checkDuplicateFree(const std::vector<T> &list)
{
	// Lists are short as a rule (a scene's nodes, a node's children):
	// compared pairwise they cost less than building a hashed set.
	constexpr size_t k_pairwise_max = 16;
	if (list.size() <= k_pairwise_max) {
		for (size_t i = 1; i < list.size(); ++i) {
			for (size_t j = 0; j < i; ++j) {
				if (list[i] == list[j])
					failInvalid();
			}
		}
		return;
	}
	const std::unordered_set<T> seen(list.begin(), list.end());
	if (seen.size() < list.size())
		failInvalid();
}

// The non-empty, duplicate-free lists of indices (node children, scene
// nodes, skin joints).
inline std::vector<u64> readIndexSet(const Json::Value &v)
{
	std::vector<u64> out = asVec<u64>(v);
	if (out.empty())
		failInvalid();
	checkDuplicateFree(out);
	return out;
}

// An enumeration read from a string, or from an integer code, through a
// table of (key, value) pairs.
template <typename Enum, size_t N>
Enum readEnum(const Json::Value &v, const std::array<std::pair<std::string_view, Enum>, N> &table)
{
	if (!v.isString())
		failInvalid();
	const char *begin = nullptr, *end = nullptr;
	v.getString(&begin, &end);
	const std::string_view name(begin, static_cast<size_t>(end - begin));
	for (const auto &[key, value] : table) {
		if (key == name)
			return value;
	}
	throw OutOfRangeError(k_gltf_key_not_found);
}

template <typename Enum, size_t N>
Enum readEnum(const Json::Value &v, const std::array<std::pair<u64, Enum>, N> &table)
{
	const u64 code = readUInt(v);
	for (const auto &[key, value] : table) {
		if (key == code)
			return value;
	}
	throw OutOfRangeError(k_gltf_key_not_found);
}

} // namespace gltfdoc
} // namespace engine
