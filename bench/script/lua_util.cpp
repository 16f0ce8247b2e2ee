// The utility functions of the Lua states called from Lua, each beside the
// same work done by the library alone (the floor the Lua call adds to):
// compress / decompress of 1 MiB (zlib default level, Zstandard level 3),
// parse_json and write_json of a 1 MiB document beside jsoncpp reading and
// writing it, sha256 of 1 MiB beside the digest alone, and Settings:get on
// core.settings beside Settings::get.
#include <benchmark/benchmark.h>

#include <json/json.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "base/crypto/hashing.h"
#include "base/encoding/compression.h"
#include "base/settings/settings.h"
#include "bench/script/json_peer.h"
#include "script/api/lua_settings.h"
#include "script/api/mod_api_util.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"

namespace
{

constexpr size_t MIB = 1 << 20;

class UtilScript : public ScriptApiBase
{
public:
	UtilScript() : ScriptApiBase(ScriptingType::Server)
	{
		loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
		lua_State *L = getStack();
		LuaSettings::Register(L);
		lua_getglobal(L, "core");
		ModApiUtil::Initialize(L, lua_gettop(L));
		lua_pop(L, 1);
	}

	void setBytes(const char *name, const std::string &bytes)
	{
		lua_pushlstring(getStack(), bytes.data(), bytes.size());
		lua_setglobal(getStack(), name);
	}

	// A function of no arguments made from the code, left on the stack.
	void pushFunction(const std::string &code)
	{
		if (luaL_loadstring(getStack(), code.c_str()) != 0)
			abort();
	}

	void callTop()
	{
		lua_State *L = getStack();
		lua_pushvalue(L, -1);
		if (lua_pcall(L, 0, 0, 0) != 0)
			abort();
	}
};

// Half text, half noise: compresses like a typical mod's saved data.
std::string sample_data()
{
	std::mt19937 rng(1);
	std::string data;
	data.reserve(MIB);
	while (data.size() < MIB) {
		data += "player_" + std::to_string(rng() % 1000) + " = {pos = (" +
				std::to_string(rng() % 30000) + ", 12, -40), hp = 20},\n";
		data += static_cast<char>(rng());
	}
	data.resize(MIB);
	return data;
}

std::string sample_json()
{
	std::ostringstream os;
	os << "[";
	for (int i = 0; os.tellp() < static_cast<std::streamoff>(MIB); i++) {
		if (i)
			os << ",";
		os << "{\"name\":\"item" << i << "\",\"count\":" << i % 99
		   << ",\"wear\":" << i * 0.25 << ",\"tags\":[\"a\",\"b\",true,null]}";
	}
	os << "]";
	return os.str();
}

void BM_LuaCompress(benchmark::State &state, const char *method)
{
	UtilScript script;
	script.setBytes("data", sample_data());
	script.pushFunction(std::string("core.compress(data, '") + method + "')");
	for (auto _ : state)
		script.callTop();
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MIB));
}
BENCHMARK_CAPTURE(BM_LuaCompress, zlib, "deflate");
BENCHMARK_CAPTURE(BM_LuaCompress, zstd, "zstd");

void BM_BareCompress(benchmark::State &state, bool zstd)
{
	const std::string data = sample_data();
	for (auto _ : state) {
		std::ostringstream os(std::ios_base::binary);
		if (zstd)
			compressZstd(data, os, 3);
		else
			compressZlib(data, os, -1);
		benchmark::DoNotOptimize(os);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MIB));
}
BENCHMARK_CAPTURE(BM_BareCompress, zlib, false);
BENCHMARK_CAPTURE(BM_BareCompress, zstd, true);

void BM_LuaDecompress(benchmark::State &state, const char *method)
{
	UtilScript script;
	script.setBytes("data", sample_data());
	script.pushFunction(std::string("packed = core.compress(data, '") + method + "')");
	script.callTop();
	lua_pop(script.getStack(), 1);
	script.pushFunction(std::string("core.decompress(packed, '") + method + "')");
	for (auto _ : state)
		script.callTop();
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MIB));
}
BENCHMARK_CAPTURE(BM_LuaDecompress, zlib, "deflate");
BENCHMARK_CAPTURE(BM_LuaDecompress, zstd, "zstd");

void BM_BareDecompress(benchmark::State &state, bool zstd)
{
	const std::string data = sample_data();
	std::ostringstream packed(std::ios_base::binary);
	if (zstd)
		compressZstd(data, packed, 3);
	else
		compressZlib(data, packed, -1);
	const std::string bytes = packed.str();
	for (auto _ : state) {
		std::istringstream is(bytes, std::ios_base::binary);
		std::ostringstream os(std::ios_base::binary);
		if (zstd)
			decompressZstd(is, os);
		else
			decompressZlib(is, os);
		benchmark::DoNotOptimize(os);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MIB));
}
BENCHMARK_CAPTURE(BM_BareDecompress, zlib, false);
BENCHMARK_CAPTURE(BM_BareDecompress, zstd, true);

void BM_LuaParseJson(benchmark::State &state)
{
	UtilScript script;
	const std::string text = sample_json();
	script.setBytes("text", text);
	script.pushFunction("core.parse_json(text)");
	for (auto _ : state)
		script.callTop();
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LuaParseJson);

void BM_JsoncppParse(benchmark::State &state)
{
	const std::string text = sample_json();
	time_jsoncpp_parse(state, text);
}
BENCHMARK(BM_JsoncppParse);

void BM_LuaWriteJson(benchmark::State &state)
{
	UtilScript script;
	const std::string text = sample_json();
	script.setBytes("text", text);
	script.pushFunction("value = core.parse_json(text)");
	script.callTop();
	lua_pop(script.getStack(), 1);
	script.pushFunction("core.write_json(value)");
	for (auto _ : state)
		script.callTop();
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LuaWriteJson);

void BM_JsoncppWrite(benchmark::State &state)
{
	const std::string text = sample_json();
	Json::Value root;
	std::istringstream in(text);
	std::string errors;
	Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors);
	Json::StreamWriterBuilder builder;
	builder["indentation"] = "";
	for (auto _ : state)
		benchmark::DoNotOptimize(Json::writeString(builder, root));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsoncppWrite);

void BM_LuaSha256(benchmark::State &state)
{
	UtilScript script;
	script.setBytes("data", sample_data());
	script.pushFunction("core.sha256(data)");
	for (auto _ : state)
		script.callTop();
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MIB));
}
BENCHMARK(BM_LuaSha256);

void BM_BareSha256(benchmark::State &state)
{
	const std::string data = sample_data();
	for (auto _ : state)
		benchmark::DoNotOptimize(hashing::sha256(data));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MIB));
}
BENCHMARK(BM_BareSha256);

class UserConfiguration
{
public:
	UserConfiguration()
	{
		Settings::createLayer(SL_GLOBAL);
		g_settings->set("bench_key", "value");
	}
	~UserConfiguration() { delete Settings::getLayer(SL_GLOBAL); }
};

void BM_LuaSettingsGet(benchmark::State &state)
{
	UserConfiguration config;
	UtilScript script;
	script.pushFunction("local s = core.settings for i = 1, 1000 do s:get('bench_key') end");
	for (auto _ : state)
		script.callTop();
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LuaSettingsGet);

void BM_BareSettingsGet(benchmark::State &state)
{
	UserConfiguration config;
	for (auto _ : state)
		benchmark::DoNotOptimize(g_settings->get("bench_key"));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSettingsGet);

} // namespace

BENCHMARK_MAIN();
