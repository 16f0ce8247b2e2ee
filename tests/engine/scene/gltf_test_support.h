// Helpers of the glTF reader tests: documents written as JSON text, a
// container maker, and the outcome of a read as (kind of error, text), so a
// table row can pin both.
#pragma once

#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <json/reader.h>

#include "engine/core/base64.h"
#include "engine/scene/gltf_document.h"

namespace vxtest
{

enum class GltfErrorKind { None, Runtime, OutOfRange, BadOptional, Other };

struct GltfOutcome
{
	GltfErrorKind kind = GltfErrorKind::None;
	std::string text;

	bool operator==(const GltfOutcome &o) const { return kind == o.kind && text == o.text; }
};

inline std::ostream &operator<<(std::ostream &os, const GltfOutcome &o)
{
	static const char *const names[] = {"document", "runtime", "out-of-range", "bad-optional", "other"};
	return os << names[static_cast<int>(o.kind)] << " \"" << o.text << "\"";
}

inline const GltfOutcome k_gltf_ok{};
inline const GltfOutcome k_gltf_invalid_outcome{GltfErrorKind::Runtime, "invalid glTF"};
inline const GltfOutcome k_gltf_key_outcome{GltfErrorKind::OutOfRange, "unordered_map::at: key not found"};
inline const GltfOutcome k_gltf_vector_outcome{GltfErrorKind::OutOfRange, "vector"};
inline const GltfOutcome k_gltf_optional_outcome{GltfErrorKind::BadOptional, "bad_optional_access"};

inline GltfOutcome gltf_runtime(std::string text)
{
	return {GltfErrorKind::Runtime, std::move(text)};
}

// Runs `read` and sorts what it threw. The reader's own error types are
// tested first: they derive from the standard ones.
template <typename Read>
GltfOutcome gltf_outcome(Read read)
{
	try {
		read();
		return {};
	} catch (const engine::gltfdoc::OutOfRangeError &e) {
		return {GltfErrorKind::OutOfRange, e.what()};
	} catch (const engine::gltfdoc::BadOptionalAccessError &e) {
		return {GltfErrorKind::BadOptional, e.what()};
	} catch (const std::runtime_error &e) {
		return {GltfErrorKind::Runtime, e.what()};
	} catch (const std::exception &e) {
		return {GltfErrorKind::Other, e.what()};
	}
}

inline engine::gltfdoc::GlTF read_gltf_text(const std::string &text,
		const engine::gltfdoc::UriResolver &resolver = engine::gltfdoc::uriError)
{
	return engine::gltfdoc::readGlTF(reinterpret_cast<const engine::u8 *>(text.data()),
			text.size(), resolver);
}

inline GltfOutcome gltf_text_outcome(const std::string &text)
{
	return gltf_outcome([&] { read_gltf_text(text); });
}

// A document with a valid asset and the given top-level members.
inline std::string gltf_doc(const std::string &members = "")
{
	return R"({"asset":{"version":"2.0"})" + (members.empty() ? "" : "," + members) + "}";
}

// A buffer of n zero bytes as a data URI.
inline std::string gltf_zero_buffer(size_t n)
{
	return R"({"byteLength":)" + std::to_string(n) +
			R"(,"uri":"data:application/octet-stream;base64,)" +
			engine::core::base64_encode(std::string(n, '\0')) + "\"}";
}

inline Json::Value gltf_json(const std::string &text)
{
	Json::CharReaderBuilder builder;
	Json::Value v;
	std::string errors;
	std::istringstream in(text);
	if (!Json::parseFromStream(builder, in, &v, &errors))
		throw std::logic_error("test JSON does not parse: " + errors + text);
	return v;
}

// One record read from JSON text.
template <typename Record>
GltfOutcome gltf_record_outcome(const std::string &text)
{
	const Json::Value v = gltf_json(text);
	return gltf_outcome([&] { Record r(v); });
}

struct GlbChunk
{
	engine::u32 type;
	std::string payload;
};

inline constexpr engine::u32 k_glb_json_type = 0x4E4F534A;
inline constexpr engine::u32 k_glb_bin_type = 0x004E4942;

inline void glb_put_u32(std::string &out, engine::u32 v)
{
	for (int i = 0; i < 4; ++i)
		out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A container of the given chunks, each written with its payload's length;
// `length_delta` falsifies the total length field.
inline std::string make_glb(const std::vector<GlbChunk> &chunks, long length_delta = 0,
		engine::u32 version = 2)
{
	std::string body;
	for (const GlbChunk &c : chunks) {
		glb_put_u32(body, static_cast<engine::u32>(c.payload.size()));
		glb_put_u32(body, c.type);
		body += c.payload;
	}
	std::string out;
	glb_put_u32(out, 0x46546C67);
	glb_put_u32(out, version);
	glb_put_u32(out, static_cast<engine::u32>(12 + body.size() + length_delta));
	return out + body;
}

// JSON text padded with spaces to a multiple of four bytes.
inline std::string glb_json_payload(std::string text)
{
	while (text.size() % 4 != 0)
		text += ' ';
	return text;
}

inline GltfOutcome glb_outcome(const std::string &bytes)
{
	return gltf_outcome([&] {
		engine::gltfdoc::readGlb(reinterpret_cast<const engine::u8 *>(bytes.data()),
				bytes.size(), engine::gltfdoc::uriError);
	});
}

} // namespace vxtest
