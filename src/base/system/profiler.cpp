#include "base/system/profiler.h"

#include <cmath>
#include <ostream>
#include <vector>


Profiler main_profiler;
Profiler *g_profiler = &main_profiler;

Profiler::Profiler() : m_start_time(porting::getTimeMs())
{
}

void Profiler::add(const std::string &name, float value)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	auto it = m_data.find(name);
	if (it == m_data.end())
		m_data.emplace(name, DataPair{value, COUNT_ADD});
	else
		it->second.value += value;
}

void Profiler::avg(const std::string &name, float value)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	auto it = m_data.find(name);
	if (it == m_data.end()) {
		m_data.emplace(name, DataPair{value, 1});
	} else {
		it->second.value += value;
		it->second.avgcount++;
	}
}

void Profiler::max(const std::string &name, float value)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	auto it = m_data.find(name);
	if (it == m_data.end())
		m_data.emplace(name, DataPair{value, COUNT_MAX});
	else if (value > it->second.value)
		it->second.value = value;
}

void Profiler::graphAdd(const std::string &name, float value)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	m_graphvalues[name] += value;
}

void Profiler::graphTake(GraphValues &values)
{
	std::lock_guard<std::mutex> lock(m_mutex);
	values = std::move(m_graphvalues);
	m_graphvalues.clear();
}

void Profiler::clear()
{
	std::lock_guard<std::mutex> lock(m_mutex);
	for (auto &it : m_data) {
		it.second.value = 0;
		if (it.second.avgcount > 0)
			it.second.avgcount = 0;
	}
	m_start_time = porting::getTimeMs();
}

float Profiler::getValue(const std::string &name) const
{
	std::lock_guard<std::mutex> lock(m_mutex);
	auto it = m_data.find(name);
	if (it == m_data.end())
		return 0;
	return it->second.getValue();
}

u64 Profiler::getElapsedMs() const
{
	return porting::getTimeMs() - m_start_time;
}

u32 Profiler::print(std::ostream &o, u32 page, u32 pagecount)
{
	struct Row
	{
		std::string name;
		float value;
		int count;
	};
	std::vector<Row> rows;
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		const u64 c = m_data.size();
		const u64 p = page, pages = pagecount;
		u64 first = 0, last = 0; // entry indexes [first, last)
		if (p == 0 || p > pages || c == 0) {
			// nothing
		} else if (pages > c) {
			// More pages than entries: one entry a page while they last.
			if (p <= c) {
				first = p - 1;
				last = p;
			}
		} else {
			first = (pages + c * (p - 1) - 1) / pages;
			last = (pages + c * p - 1) / pages;
		}
		u64 i = 0;
		for (const auto &it : m_data) {
			if (i >= last)
				break;
			if (i++ < first)
				continue;
			const int count = it.second.avgcount >= 2 ? it.second.avgcount : 1;
			rows.push_back({it.first, it.second.getValue(), count});
		}
	}

	// Written after the lock is released: the stream may be slow.
	constexpr size_t value_column = 48;
	for (const Row &row : rows) {
		o << "  " << row.name << " ";
		if (!(row.value == 0)) {
			if (row.name.size() < value_column)
				o << std::string(value_column - row.name.size(), '_');
			char buf[128];
			porting::zm_snprintf(buf, sizeof(buf), "% 5ix % 8g", row.count,
					std::floor(row.value * 1000.0f) / 1000.0f);
			o << buf;
		}
		o << std::endl;
	}
	return (u32)rows.size();
}

ScopeProfiler::ScopeProfiler(Profiler *profiler, const std::string &name,
		ScopeProfilerType type, TimePrecision precision) :
	m_profiler(profiler),
	m_name(name),
	m_type(type),
	m_precision(precision)
{
	m_name.append(" [").append(TimePrecision_units[precision]).append("]");
	m_time1 = porting::getTime(m_precision);
}

ScopeProfiler::~ScopeProfiler()
{
	stop();
}

void ScopeProfiler::stop()
{
	if (!m_profiler)
		return;
	const float duration = (float)(porting::getTime(m_precision) - m_time1);
	switch (m_type) {
	case PROFILE_ADD:
		m_profiler->add(m_name, duration);
		break;
	case PROFILE_AVG:
		m_profiler->avg(m_name, duration);
		break;
	case PROFILE_GRAPH_ADD:
		m_profiler->graphAdd(m_name, duration);
		break;
	case PROFILE_MAX:
		m_profiler->max(m_name, duration);
		break;
	}
	m_profiler = nullptr;
}
