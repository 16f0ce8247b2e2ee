// jsoncpp reading a text alone: the peer the Lua JSON benchmarks are timed
// beside.
#pragma once

#include <benchmark/benchmark.h>

#include <json/json.h>

#include <sstream>
#include <string>

inline void time_jsoncpp_parse(benchmark::State &state, const std::string &text)
{
	Json::CharReaderBuilder builder;
	for (auto _ : state) {
		std::istringstream in(text);
		Json::Value root;
		std::string errors;
		Json::parseFromStream(builder, in, &root, &errors);
		benchmark::DoNotOptimize(root);
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
