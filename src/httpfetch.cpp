#include "httpfetch.h"

#include <algorithm>
#include <curl/curl.h>

#include "debug.h"
#include "log.h"

namespace
{

bool g_httpfetch_initialised = false;
// The most transfers the fetch thread will run at once.
int g_parallel_limit = 1;

} // namespace

void httpfetch_init(int parallel_limit)
{
	FATAL_ERROR_IF(g_httpfetch_initialised, "httpfetch_init called twice");

	verbosestream << "httpfetch_init: parallel_limit=" << parallel_limit
			<< std::endl;

	const CURLcode res = curl_global_init(CURL_GLOBAL_ALL);
	FATAL_ERROR_IF(res != CURLE_OK, "cURL init failed");

	g_parallel_limit = std::max(parallel_limit, 1);
	g_httpfetch_initialised = true;
}

void httpfetch_cleanup()
{
	verbosestream << "httpfetch_cleanup: cleaning up" << std::endl;

	if (!g_httpfetch_initialised)
		return;
	g_httpfetch_initialised = false;
	curl_global_cleanup();
}
