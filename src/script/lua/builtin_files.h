// The SHA-256 digests the engine expects of the files of its built-in Lua
// folder. Loading a built-in file whose digest is missing or different only
// logs a warning; the table tells players that their built-in layer was
// changed, it does not stop them.
#pragma once

#include <cstddef>
#include <string_view>

struct BuiltinFileDigest
{
	// Relative to the built-in folder, "/"-separated, no leading "/".
	std::string_view path;
	// 64 lower-case hexadecimal digits.
	std::string_view sha256;
};

// A lookup over constant pairs sorted by path (byte order).
class BuiltinFileDigests
{
public:
	constexpr BuiltinFileDigests(const BuiltinFileDigest *entries, size_t count) :
		m_entries(entries), m_count(count)
	{}

	// The expected digest of the file, null when the table has none.
	const std::string_view *find(std::string_view relative_path) const;
	// Whether the pairs are strictly sorted, as find needs.
	bool isSorted() const;
	size_t size() const { return m_count; }

private:
	const BuiltinFileDigest *m_entries;
	size_t m_count;
};

// The table generated from the built-in files the engine ships.
const BuiltinFileDigests &shipped_builtin_file_digests();

// The table the safe loader consults: the shipped one, unless a test has
// put another in its place (null puts the shipped one back). Set it before
// states load files; it is read without a lock.
const BuiltinFileDigests &builtin_file_digests();
void set_builtin_file_digests(const BuiltinFileDigests *table);
