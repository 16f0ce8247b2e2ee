// A server state with the built-in layer and its node and move-result
// converters, the name look-ups those use (a small fixed table until the
// Lua API provides them) and an empty core.object_refs, for the record
// converter tests and benchmarks.
#pragma once

#include <string>
#include <thread>

#include "tests/script/lua/converter_harness.h"

namespace vxtest
{

class RecordScript : public BuiltinScript
{
public:
	RecordScript()
	{
		run(R"(
			local ids = {air = 126, ignore = 127, ["test:stone"] = 10, ["test:glass"] = 11}
			local names = {}
			for name, id in pairs(ids) do names[id] = name end
			function core.get_content_id(name) return ids[name] or 127 end
			function core.get_name_from_content_id(id) return names[id] or "unknown" end
			core.object_refs = {}
		)");
		loadScript(std::string(VX_SOURCE_DIR) + "/builtin/common/node_records.lua");
	}
};

// Deprecation modes and once-only reports are per thread: each test that
// counts them runs on a thread of its own.
template <typename F>
void on_new_thread(F f)
{
	std::thread t(f);
	t.join();
}

} // namespace vxtest
