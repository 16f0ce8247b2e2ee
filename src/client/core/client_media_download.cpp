#include "client/core/client_media_download.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "base/crypto/sha1.h"
#include "base/encoding/hex.h"
#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "net/http/httpfetch.h"

namespace
{

// The characters a media file name may hold: nothing that could name a
// folder or leave one.
constexpr const char *k_media_name_chars =
		"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-";
constexpr size_t k_media_sha1_size = 20;

// Hash set files of remote media servers: "ZMHS", a u16 version, then raw
// digests.
constexpr const char k_hash_set_signature[] = "ZMHS";
constexpr size_t k_hash_set_header_size = 6;
constexpr u16 k_hash_set_version = 1;

// At least this many transfers run at once, whatever the setting says.
constexpr s32 k_min_remote_parallel = 84;
constexpr s32 k_min_remote_file_timeout_ms = 5000;
// The load screen is redrawn this often while the cache is read.
constexpr u64 k_cache_redraw_ms = 33;
constexpr int k_cache_check_percent = 30;

// The integer a setting's text starts with, as C's atoi reads it; values
// beyond the s32 range are held at its ends.
s32 media_setting_integer(const char *name)
{
	const std::string text = g_settings->get(name);
	size_t i = 0;
	while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
		i++;
	bool negative = false;
	if (i < text.size() && (text[i] == '+' || text[i] == '-'))
		negative = text[i++] == '-';
	s64 value = 0;
	for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
		value = value * 10 + (text[i] - '0');
		if (value > INT32_MAX)
			break;
	}
	value = negative ? -value : value;
	return (s32)std::clamp<s64>(value, INT32_MIN, INT32_MAX);
}

std::string media_sha1_of(const std::string &data)
{
	SHA1 sha1;
	sha1.addBytes(data.data(), (uint32_t)data.size());
	unsigned char digest[SHA1::DIGEST_SIZE];
	sha1.getDigest(digest);
	return std::string((const char *)digest, sizeof(digest));
}

bool media_name_allowed(const std::string &name)
{
	return !name.empty() && name.find_first_not_of(k_media_name_chars) == std::string::npos;
}

bool media_result_ok(const HTTPFetchResult &result)
{
	return result.succeeded && result.response_code < 400;
}

// "Referer: pelldorn://host:port", the host as the user typed it, in
// brackets when it is an IPv6 address.
std::string media_referer(Client *client)
{
	std::string host = client->getAddressName();
	if (host.find(':') != std::string::npos)
		host = "[" + host + "]";
	return "Referer: pelldorn://" + host + ":" + std::to_string(client->getServerAddress().getPort());
}

std::vector<std::string> deSerializeHashSet(const std::string &data)
{
	if (data.size() < k_hash_set_header_size ||
			data.size() % k_media_sha1_size != k_hash_set_header_size)
		throw SerializationError(
				"ClientMediaDownloader::deSerializeHashSet: invalid hash set file size");
	if (data.compare(0, 4, k_hash_set_signature) != 0)
		throw SerializationError(
				"ClientMediaDownloader::deSerializeHashSet: invalid hash set file signature");
	if (readU16((const u8 *)data.data() + 4) != k_hash_set_version)
		throw SerializationError(
				"ClientMediaDownloader::deSerializeHashSet: unsupported hash set file version");
	std::vector<std::string> result;
	for (size_t pos = k_hash_set_header_size; pos < data.size(); pos += k_media_sha1_size)
		result.push_back(data.substr(pos, k_media_sha1_size));
	std::sort(result.begin(), result.end());
	return result;
}

// A request names at most 65535 files (a u16 count); a longer list from a
// server that announced more goes out in several.
void media_request_in_batches(Client *client, const std::vector<std::string> &names)
{
	constexpr size_t k_request_limit = 0xFFFF;
	for (size_t at = 0; at < names.size(); at += k_request_limit) {
		const size_t end = std::min(names.size(), at + k_request_limit);
		client->requestMedia(std::vector<std::string>(names.begin() + at, names.begin() + end));
	}
}

} // namespace

std::string getMediaCacheDir()
{
	return porting::path_cache + "/media";
}

bool clientMediaUpdateCache(const std::string &raw_hash, const std::string &filedata)
{
	FileCache media_cache(getMediaCacheDir());
	const std::string name = hex_encode(raw_hash);
	if (media_cache.exists(name))
		return false;
	return media_cache.update(name, filedata);
}

bool clientMediaUpdateCacheCopy(const std::string &raw_hash, const std::string &path)
{
	FileCache media_cache(getMediaCacheDir());
	const std::string name = hex_encode(raw_hash);
	if (media_cache.exists(name))
		return false;
	return media_cache.updateCopyFile(name, path);
}

bool isAcceptableRemoteMediaURL(const std::string &baseurl)
{
	std::string lower = baseurl.substr(0, 8);
	std::transform(lower.begin(), lower.end(), lower.begin(),
			[](unsigned char c) { return (char)std::tolower(c); });
	return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

/*
	The gate both downloaders share
*/

IClientMediaDownloader::IClientMediaDownloader() :
		m_media_cache(getMediaCacheDir()), m_body_limit(ClientMediaDownloader::MEDIA_BODY_LIMIT)
{}

IClientMediaDownloader::GateResult IClientMediaDownloader::checkAndLoadResult(
		const std::string &name, const std::string &sha1, const std::string &data,
		bool is_from_cache, Client *client)
{
	const char *cached_or_received = is_from_cache ? "cached" : "received";
	const char *cached_or_received_uc = is_from_cache ? "Cached" : "Received";
	const std::string sha1_hex = hex_encode(sha1);

	const std::string actual = media_sha1_of(data);
	if (actual != sha1) {
		infostream << "Client: " << cached_or_received_uc << " media file " << sha1_hex
				<< " \"" << name << "\" mismatches actual checksum " << hex_encode(actual)
				<< std::endl;
		return GateResult::DigestMismatch;
	}

	if (!loadMedia(client, data, name)) {
		if (std::string why = client->takeMediaRefusal(); !why.empty()) {
			errorstream << "Client: refused media \"" << name << "\": " << why << std::endl;
			m_refusal = std::move(why);
			return GateResult::Refused;
		}
		infostream << "Client: Failed to load " << cached_or_received << " media: " << sha1_hex
				<< " \"" << name << "\"" << std::endl;
		return GateResult::LoadFailed;
	}

	verbosestream << "Client: Loaded " << cached_or_received << " media: " << sha1_hex << " \""
			<< name << "\"" << std::endl;
	m_loaded_bytes += data.size();

	if (!is_from_cache && m_write_to_cache)
		m_media_cache.update(sha1_hex, data);
	return GateResult::Loaded;
}

namespace
{

// An output stream buffer that appends to a string the caller owns: a
// cached file is read once into the string that is then checked and loaded,
// without the copy a string stream makes when asked for its contents.
class MediaStringSink : public std::streambuf
{
public:
	explicit MediaStringSink(std::string &out) : m_out(out) {}

protected:
	std::streamsize xsputn(const char *s, std::streamsize n) override
	{
		m_out.append(s, (size_t)n);
		return n;
	}
	int_type overflow(int_type c) override
	{
		if (!traits_type::eq_int_type(c, traits_type::eof()))
			m_out.push_back(traits_type::to_char_type(c));
		return traits_type::not_eof(c);
	}

private:
	std::string &m_out;
};

} // namespace

bool IClientMediaDownloader::tryLoadFromCache(const std::string &name, const std::string &sha1,
		Client *client)
{
	std::string data;
	MediaStringSink sink(data);
	std::ostream os(&sink);
	if (!m_media_cache.load(hex_encode(sha1), os))
		return false;
	return checkAndLoad(name, sha1, data, true, client);
}

/*
	The join-time downloader
*/

ClientMediaDownloader::ClientMediaDownloader(u64 body_limit)
{
	m_body_limit = body_limit;
}

ClientMediaDownloader::~ClientMediaDownloader()
{
	if (m_httpfetch_caller != 0)
		httpfetch_caller_free(m_httpfetch_caller);
}

bool ClientMediaDownloader::loadMedia(Client *client, const std::string &data,
		const std::string &name)
{
	return client->loadMedia(data, name, false);
}

void ClientMediaDownloader::addFile(const std::string &name, const std::string &sha1)
{
	sanity_check(!m_started);

	if (m_files.count(name) != 0) {
		errorstream << "Client: ignoring duplicate media announcement "
				<< "sent by server: \"" << name << "\"" << std::endl;
		return;
	}
	if (!media_name_allowed(name)) {
		errorstream << "Client: ignoring illegal file name "
				<< "sent by server: \"" << name << "\"" << std::endl;
		return;
	}
	if (sha1.size() != k_media_sha1_size) {
		errorstream << "Client: ignoring illegal SHA1 sent by server: " << hex_encode(sha1)
				<< " \"" << name << "\"" << std::endl;
		return;
	}

	auto status = std::make_unique<FileStatus>();
	status->sha1 = sha1;
	m_files.emplace(name, std::move(status));
}

void ClientMediaDownloader::addRemoteServer(const std::string &baseurl)
{
	sanity_check(!m_started);

	if (!is_yes(g_settings->get("enable_remote_media_server")))
		return;
	if (!isAcceptableRemoteMediaURL(baseurl)) {
		warningstream << "Client: ignoring remote media server \"" << baseurl
				<< "\": only http:// and https:// addresses are used" << std::endl;
		return;
	}

	infostream << "Client: Adding remote server \"" << baseurl << "\" for media download"
			<< std::endl;
	auto remote = std::make_unique<RemoteServerStatus>();
	remote->baseurl = baseurl;
	m_remotes.push_back(std::move(remote));
}

void ClientMediaDownloader::step(Client *client)
{
	if (!m_started) {
		initialStep(client);
		m_started = true;
	}

	if (!m_conventional_retries.empty()) {
		media_request_in_batches(client, m_conventional_retries);
		m_conventional_retries.clear();
	}

	if (m_httpfetch_active == 0)
		return;

	bool fetched_something = false;
	HTTPFetchResult result;
	while (httpfetch_async_get(m_httpfetch_caller, result)) {
		m_httpfetch_active--;
		fetched_something = true;
		const bool ok = media_result_ok(result);
		if (result.request_id < m_remotes.size())
			remoteHashSetReceived((s32)result.request_id, ok, result.data);
		else
			remoteMediaReceived(result.request_id, ok, result.data, client);
		result = HTTPFetchResult();
	}

	if (fetched_something)
		startRemoteMediaTransfers();

	if (m_httpfetch_active == 0) {
		if (m_uncached_received_count < m_uncached_count) {
			infostream << "Client: Failed to remote-fetch "
					<< (m_uncached_count - m_uncached_received_count) << " files. "
					<< "Requesting them the usual way." << std::endl;
		}
		startConventionalTransfers(client);
	}
}

void ClientMediaDownloader::initialStep(Client *client)
{
	const std::wstring text = wstrgettext("Media...");
	m_uncached_count = (s32)m_files.size();

	const u64 start_ms = client->clockMs();
	u64 last_draw_ms = start_ms;
	for (auto &it : m_files) {
		FileStatus &status = *it.second;
		if (tryLoadFromCache(it.first, status.sha1, client)) {
			status.received = true;
			m_uncached_count--;
		}
		// A large cache takes long to read: keep the window alive.
		const u64 now = client->clockMs();
		if (now - last_draw_ms >= k_cache_redraw_ms) {
			client->drawLoadScreen(text, (now - start_ms) / 1000.0f, k_cache_check_percent);
			last_draw_ms = now;
		}
	}

	if (m_uncached_count > 0 && !m_remotes.empty()) {
		m_httpfetch_caller = httpfetch_caller_alloc();
		m_httpfetch_active_limit =
				std::max(media_setting_integer("curl_parallel_limit"), k_min_remote_parallel);

		const std::string referer = media_referer(client);
		m_hash_set_charges.resize(m_remotes.size());
		for (size_t i = 0; i < m_remotes.size(); i++) {
			const auto &remote = m_remotes[i];
			if (m_transfer_account) {
				m_hash_set_charges[i] = HeldBytes::take(*m_transfer_account, m_body_limit);
				if (!m_hash_set_charges[i]) {
					// Request ids stay the remotes' indices.
					warningstream << "Client: not contacting remote server \"" << remote->baseurl
							<< "\": what the server made the client hold leaves no room for "
							<< "its transfer" << std::endl;
					m_httpfetch_next_id++;
					continue;
				}
			}
			actionstream << "Client: Contacting remote server \"" << remote->baseurl << "\""
					<< std::endl;
			HTTPFetchRequest fetch_request;
			fetch_request.url = remote->baseurl + "index.zmh";
			fetch_request.caller = m_httpfetch_caller;
			fetch_request.request_id = m_httpfetch_next_id;
			fetch_request.extra_headers.push_back(referer);
			fetch_request.web_only = true;
			fetch_request.max_body_size = m_body_limit;
			httpfetch_async(fetch_request);

			m_httpfetch_active++;
			m_httpfetch_next_id++;
			m_hash_sets_pending++;
		}
	}
	if (m_httpfetch_active == 0)
		startConventionalTransfers(client);
}

void ClientMediaDownloader::remoteHashSetReceived(s32 remote, bool ok, const std::string &body)
{
	m_hash_sets_pending--;
	if ((size_t)remote < m_hash_set_charges.size())
		m_hash_set_charges[remote].reset();
	if (!ok)
		return;

	std::vector<std::string> sha1_set;
	try {
		sha1_set = deSerializeHashSet(body);
	} catch (SerializationError &e) {
		infostream << "Client: Remote server \"" << m_remotes[remote]->baseurl
				<< "\" sent invalid hash set: " << e.what() << std::endl;
		return;
	}

	for (auto it = m_files.upper_bound(m_settled_bound); it != m_files.end(); ++it) {
		FileStatus &status = *it->second;
		if (!status.received &&
				std::binary_search(sha1_set.begin(), sha1_set.end(), status.sha1))
			status.available_remotes.push_back(remote);
	}
}

void ClientMediaDownloader::remoteMediaReceived(u64 request_id, bool ok,
		const std::string &body, Client *client)
{
	auto transfer = m_remote_transfers.find(request_id);
	// A result the caller id gave back is always one of ours.
	sanity_check(transfer != m_remote_transfers.end());
	// Its cap is given back before the file is charged as it is kept.
	const std::string name = transfer->second.name;
	m_remote_transfers.erase(transfer);

	sanity_check(m_files.count(name) != 0);
	FileStatus &status = *m_files[name];
	sanity_check(status.current_remote >= 0);

	m_remotes[status.current_remote]->active_count--;
	status.current_remote = -1;

	// The server sent the file unasked while this request ran: it is here
	// already, and this copy is not needed.
	if (status.received)
		return;

	if (ok && checkAndLoad(name, status.sha1, body, false, client)) {
		status.received = true;
		m_uncached_received_count++;
		m_remote_bytes_received += body.size();
	}
}

void ClientMediaDownloader::startRemoteMediaTransfers()
{
	bool changing_settled_bound = true;
	const s32 file_timeout = std::max(media_setting_integer("curl_file_download_timeout"),
			k_min_remote_file_timeout_ms);

	for (auto it = m_files.upper_bound(m_settled_bound); it != m_files.end(); ++it) {
		if (m_httpfetch_active >= m_httpfetch_active_limit)
			break;

		const std::string &name = it->first;
		FileStatus &status = *it->second;

		if (!status.received && status.current_remote < 0 &&
				!status.available_remotes.empty()) {
			// The least busy of the servers that list the file; the
			// earliest on a tie.
			auto best = status.available_remotes.begin();
			for (auto r = best + 1; r != status.available_remotes.end(); ++r)
				if (m_remotes[*r]->active_count < m_remotes[*best]->active_count)
					best = r;
			HeldBytes charge;
			if (m_transfer_account) {
				// What runs frees room when it ends; with nothing running,
				// the files left come over the connection.
				charge = HeldBytes::take(*m_transfer_account, m_body_limit);
				if (!charge)
					break;
			}
			const s32 remote_id = *best;
			status.available_remotes.erase(best);
			RemoteServerStatus &remote = *m_remotes[remote_id];

			const std::string url = remote.baseurl + hex_encode(status.sha1);
			verbosestream << "Client: "
					<< "Requesting remote media file \"" << name << "\" \"" << url << "\""
					<< std::endl;

			HTTPFetchRequest fetch_request;
			fetch_request.url = url;
			fetch_request.caller = m_httpfetch_caller;
			fetch_request.request_id = m_httpfetch_next_id;
			fetch_request.timeout = file_timeout;
			fetch_request.web_only = true;
			fetch_request.max_body_size = m_body_limit;
			httpfetch_async(fetch_request);

			m_remote_transfers.emplace(m_httpfetch_next_id, RemoteTransfer{name, std::move(charge)});
			status.current_remote = remote_id;
			remote.active_count++;
			m_httpfetch_active++;
			m_httpfetch_next_id++;
		}

		const bool settled = status.received ||
				(status.current_remote < 0 && m_hash_sets_pending == 0);
		if (settled && changing_settled_bound)
			m_settled_bound = name;
		else if (!settled)
			changing_settled_bound = false;
	}
}

void ClientMediaDownloader::startConventionalTransfers(Client *client)
{
	if (m_uncached_received_count == m_uncached_count)
		return;
	std::vector<std::string> file_requests;
	for (const auto &it : m_files)
		if (!it.second->received)
			file_requests.push_back(it.first);
	media_request_in_batches(client, file_requests);
}

bool ClientMediaDownloader::conventionalTransferDone(const std::string &name,
		const std::string &data, Client *client)
{
	auto it = m_files.find(name);
	if (it == m_files.end()) {
		errorstream << "Client: server sent media file that was "
				<< "not announced, ignoring it: \"" << name << "\"" << std::endl;
		return false;
	}
	FileStatus &status = *it->second;
	if (status.received) {
		errorstream << "Client: server sent media file that we already "
				<< "received, ignoring it: \"" << name << "\"" << std::endl;
		return true;
	}

	// A copy whose digest is wrong has not arrived: counting it would end
	// the join as if every file were there. One that arrived but does not
	// load is the client's matter and must not hold the join up.
	if (checkAndLoadResult(name, status.sha1, data, false, client) ==
			GateResult::DigestMismatch) {
		errorstream << "Client: media file \"" << name << "\" from the server "
				<< "did not pass its check and was not loaded" << std::endl;
		m_last_failed_check = name;
		if (!status.conventional_retried) {
			status.conventional_retried = true;
			m_conventional_retries.push_back(name);
		}
		return true;
	}
	status.received = true;
	m_uncached_received_count++;
	return true;
}

/*
	The downloader of one pushed file
*/

SingleMediaDownloader::SingleMediaDownloader(bool write_to_cache)
{
	m_write_to_cache = write_to_cache;
}

SingleMediaDownloader::~SingleMediaDownloader()
{
	if (m_httpfetch_caller != 0)
		httpfetch_caller_free(m_httpfetch_caller);
}

bool SingleMediaDownloader::loadMedia(Client *client, const std::string &data,
		const std::string &name)
{
	return client->loadMedia(data, name, true);
}

void SingleMediaDownloader::addFile(const std::string &name, const std::string &sha1)
{
	if (!m_file_name.empty())
		FATAL_ERROR("Cannot add a second file");
	m_file_name = name;
	m_file_sha1 = sha1;
}

void SingleMediaDownloader::addRemoteServer(const std::string &baseurl)
{
	sanity_check(m_stage == STAGE_INITIAL);
	if (!is_yes(g_settings->get("enable_remote_media_server")))
		return;
	if (!isAcceptableRemoteMediaURL(baseurl)) {
		warningstream << "Client: ignoring remote media server \"" << baseurl
				<< "\": only http:// and https:// addresses are used" << std::endl;
		return;
	}
	m_remotes.push_back(baseurl);
}

void SingleMediaDownloader::dropRemoteServers()
{
	sanity_check(m_stage == STAGE_INITIAL);
	m_remotes.clear();
}

void SingleMediaDownloader::step(Client *client)
{
	if (m_stage == STAGE_INITIAL) {
		m_stage = STAGE_STARTED;
		if (tryLoadFromCache(m_file_name, m_file_sha1, client) || !m_refusal.empty()) {
			m_stage = STAGE_DONE;
		} else if (!m_remotes.empty()) {
			m_httpfetch_caller = httpfetch_caller_alloc();
			m_current_remote = 0;
			startRemoteMediaTransfer();
		} else {
			client->queueMediaRequest(m_file_name);
		}
	}

	if (m_httpfetch_caller == 0)
		return;
	HTTPFetchResult result;
	while (httpfetch_async_get(m_httpfetch_caller, result)) {
		// Late: the file came over the connection while the request ran.
		if (m_stage < STAGE_DONE && m_current_remote >= 0)
			remoteMediaReceived(media_result_ok(result), result.data, client);
		result = HTTPFetchResult();
	}
}

void SingleMediaDownloader::remoteMediaReceived(bool ok, const std::string &body,
		Client *client)
{
	if (ok && checkAndLoad(m_file_name, m_file_sha1, body, false, client)) {
		m_stage = STAGE_DONE;
		return;
	}
	// Refused for a limit: no other copy would be taken either.
	if (!m_refusal.empty()) {
		m_stage = STAGE_DONE;
		return;
	}
	m_current_remote++;
	if (m_current_remote < (s32)m_remotes.size()) {
		startRemoteMediaTransfer();
		return;
	}
	infostream << "Client: Failed to remote-fetch \"" << m_file_name << "\". "
			<< "Requesting it the usual way." << std::endl;
	m_current_remote = -1;
	client->queueMediaRequest(m_file_name);
}

void SingleMediaDownloader::startRemoteMediaTransfer()
{
	const std::string url = m_remotes[m_current_remote] + hex_encode(m_file_sha1);
	verbosestream << "Client: Requesting remote media file \"" << m_file_name << "\" \"" << url
			<< "\"" << std::endl;

	HTTPFetchRequest fetch_request;
	fetch_request.url = url;
	fetch_request.caller = m_httpfetch_caller;
	fetch_request.request_id = m_httpfetch_next_id;
	fetch_request.timeout = media_setting_integer("curl_file_download_timeout");
	fetch_request.web_only = true;
	fetch_request.max_body_size = m_body_limit;
	httpfetch_async(fetch_request);
	m_httpfetch_next_id++;
}

bool SingleMediaDownloader::conventionalTransferDone(const std::string &name,
		const std::string &data, Client *client)
{
	if (name != m_file_name)
		return false;
	m_stage = STAGE_DONE;
	// The download ends either way, but a copy that fails the gate is not
	// acknowledged: the server must not believe the client holds it.
	if (!checkAndLoad(m_file_name, m_file_sha1, data, false, client) && m_refusal.empty()) {
		errorstream << "Client: pushed media file \"" << name << "\" from the server "
				<< "did not pass its check and was not loaded" << std::endl;
		m_connection_failed = true;
	}
	return true;
}
