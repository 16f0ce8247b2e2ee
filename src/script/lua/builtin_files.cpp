#include "script/lua/builtin_files.h"

#include <algorithm>
#include <atomic>

namespace
{

std::atomic<const BuiltinFileDigests *> g_override{nullptr};

} // namespace

const std::string_view *BuiltinFileDigests::find(std::string_view relative_path) const
{
	const BuiltinFileDigest *end = m_entries + m_count;
	const BuiltinFileDigest *it = std::lower_bound(m_entries, end, relative_path,
			[](const BuiltinFileDigest &e, std::string_view p) { return e.path < p; });
	if (it == end || it->path != relative_path)
		return nullptr;
	return &it->sha256;
}

bool BuiltinFileDigests::isSorted() const
{
	for (size_t i = 1; i < m_count; i++) {
		if (!(m_entries[i - 1].path < m_entries[i].path))
			return false;
	}
	return true;
}

const BuiltinFileDigests &builtin_file_digests()
{
	const BuiltinFileDigests *table = g_override.load(std::memory_order_acquire);
	return table ? *table : shipped_builtin_file_digests();
}

void set_builtin_file_digests(const BuiltinFileDigests *table)
{
	g_override.store(table, std::memory_order_release);
}
