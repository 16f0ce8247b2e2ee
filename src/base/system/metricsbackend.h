// Metrics: named counters and gauges that server components create at
// start-up and update as they work. The one backend keeps each metric as a
// single number in memory; a backend that exports metrics would derive from
// MetricsBackend and keep the names, help texts and labels it is given.
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class MetricCounter
{
public:
	virtual ~MetricCounter() = default;
	virtual void increment(double number = 1.0) = 0;
	virtual double get() const = 0;
};

typedef std::shared_ptr<MetricCounter> MetricCounterPtr;

class SimpleMetricCounter : public MetricCounter
{
public:
	void increment(double number) override
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_counter += number;
	}

	double get() const override
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_counter;
	}

private:
	mutable std::mutex m_mutex;
	double m_counter = 0.0;
};

class MetricGauge
{
public:
	virtual ~MetricGauge() = default;
	virtual void increment(double number = 1.0) = 0;
	virtual void decrement(double number = 1.0) = 0;
	virtual void set(double number) = 0;
	virtual double get() const = 0;
};

typedef std::shared_ptr<MetricGauge> MetricGaugePtr;

class SimpleMetricGauge : public MetricGauge
{
public:
	void increment(double number) override
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_gauge += number;
	}

	void decrement(double number) override
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_gauge -= number;
	}

	void set(double number) override
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_gauge = number;
	}

	double get() const override
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_gauge;
	}

private:
	mutable std::mutex m_mutex;
	double m_gauge = 0.0;
};

typedef std::initializer_list<std::pair<const std::string, std::string>> Labels;

class MetricsBackend
{
public:
	virtual ~MetricsBackend() = default;

	virtual MetricCounterPtr addCounter(const std::string &name,
			const std::string &help_str, Labels labels = {})
	{
		return std::make_shared<SimpleMetricCounter>();
	}

	virtual MetricGaugePtr addGauge(const std::string &name,
			const std::string &help_str, Labels labels = {})
	{
		return std::make_shared<SimpleMetricGauge>();
	}
};
