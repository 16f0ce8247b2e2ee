#include "base/encoding/json.h"

#include "base/system/exceptions.h"

#include <json/json.h>
#include <iterator>
#include <memory>
#include <sstream>

void fastWriteJson(const Json::Value &value, std::ostream &to)
{
	Json::StreamWriterBuilder builder;
	builder["indentation"] = "";
	builder["emitUTF8"] = true;
	std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
	writer->write(value, &to);
}

std::string fastWriteJson(const Json::Value &value)
{
	std::ostringstream oss;
	fastWriteJson(value, oss);
	return oss.str();
}

void readJson(std::istream &from, Json::Value &root)
{
	// Building a reader costs more than parsing a short override; one per
	// thread is made once.
	thread_local const std::unique_ptr<Json::CharReader> reader = [] {
		Json::CharReaderBuilder builder;
		builder["stackLimit"] = JSON_MAX_DEPTH;
		return std::unique_ptr<Json::CharReader>(builder.newCharReader());
	}();
	const std::string text(std::istreambuf_iterator<char>(from), {});
	std::string errors;
	bool ok;
	try {
		ok = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
	} catch (const std::exception &e) {
		// The depth limit is reported by exception, not by the result.
		throw SerializationError(e.what());
	}
	if (!ok)
		throw SerializationError(errors);
}
