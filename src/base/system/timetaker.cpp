#include "base/system/timetaker.h"

#include "base/system/log.h"

TimeTaker::TimeTaker(const std::string &name, u64 *result, TimePrecision precision) :
	m_name(name), m_result(result), m_precision(precision)
{
	start();
}

u64 TimeTaker::stop(bool quiet)
{
	if (!m_running)
		return 0;
	const u64 dtime = porting::getTime(m_precision) - m_time1;
	if (m_result != nullptr)
		*m_result += dtime;
	else if (!quiet && !m_name.empty())
		infostream << m_name << " took " << dtime << TimePrecision_units[m_precision] << std::endl;
	m_running = false;
	return dtime;
}

u64 TimeTaker::getTimerTime()
{
	return porting::getTime(m_precision) - m_time1;
}
