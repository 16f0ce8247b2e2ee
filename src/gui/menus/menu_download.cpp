#include "gui/menus/menu_download.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "net/http/httpfetch.h"

namespace
{
constexpr size_t k_menu_download_max_url = 8192;
constexpr s32 k_menu_download_min_timeout_ms = 5000;

bool menuUrlIsUsable(const std::string &url)
{
	if (url.empty() || url.size() > k_menu_download_max_url)
		return false;
	return std::none_of(url.begin(), url.end(), [](char c) {
		const unsigned char u = static_cast<unsigned char>(c);
		return u < 0x20 || u == 0x7f;
	});
}

void removeMenuDownloadTemp(const std::string &temp)
{
	if (fs::PathExists(temp) && !fs::DeleteSingleFileOrEmptyDirectory(temp))
		errorstream << "Download: could not remove " << temp << std::endl;
}
} // namespace

bool menuDownloadFile(const std::string &url, const std::string &target)
{
	if (!menuUrlIsUsable(url)) {
		errorstream << "Download: refused a URL that is empty, too long or holds control characters"
				<< std::endl;
		return false;
	}
	if (target.empty() || fs::IsDir(target)) {
		errorstream << "Download: the target \"" << target << "\" is not a file name" << std::endl;
		return false;
	}
	const std::string temp = target + ".~zm";
	{
		// Writable before anything is fetched.
		std::ofstream probe(temp, std::ios::binary | std::ios::trunc);
		if (!probe.good()) {
			errorstream << "Download: cannot write " << temp << std::endl;
			return false;
		}
	}

	HTTPFetchRequest request;
	request.url = url;
	request.caller = HTTPFETCH_SYNC;
	request.timeout = std::max<s32>(g_settings->getS32("curl_file_download_timeout"),
			k_menu_download_min_timeout_ms);
	request.max_body_size = k_menu_download_max_bytes;
	HTTPFetchResult result;
	bool completed;
	try {
		completed = httpfetch_sync_interruptible(request, result, 100);
	} catch (...) {
		removeMenuDownloadTemp(temp);
		throw;
	}
	if (!completed || !result.succeeded || result.response_code >= 400) {
		removeMenuDownloadTemp(temp);
		return false;
	}

	std::ofstream out(temp, std::ios::binary | std::ios::trunc);
	out.write(result.data.data(), static_cast<std::streamsize>(result.data.size()));
	out.close();
	if (!out.good() || std::rename(temp.c_str(), target.c_str()) != 0) {
		errorstream << "Download: could not write " << target << std::endl;
		removeMenuDownloadTemp(temp);
		return false;
	}
	return true;
}
