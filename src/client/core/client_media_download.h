// Fetching the server's media. At join the server announces every file by
// name and SHA-1; ClientMediaDownloader then takes each file from the media
// cache on disk, else from the remote HTTP media servers that list it in
// their hash sets, else over the game connection, in that order and each
// stage only for what the one before left. During the game the server may
// push one more file; a SingleMediaDownloader fetches it the same ways.
//
// Every file passes checkAndLoad before the client takes it: its digest
// must be the announced one. Files that came over the network are written
// to the cache under their hexadecimal digest.
//
// Main thread only. HTTP transfers run on the fetch thread and come back
// through the downloader's caller id, read only inside step.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/system/held_bytes.h"
#include "base/system/types.h"
#include "client/core/file_cache.h"

class Client;

// The user's media cache folder.
std::string getMediaCacheDir();

// Write a file into the media cache unless it already holds that digest;
// true only when something was written.
bool clientMediaUpdateCache(const std::string &raw_hash, const std::string &filedata);
bool clientMediaUpdateCacheCopy(const std::string &raw_hash, const std::string &path);

// Only plain web addresses may name a remote media server: the base URL
// comes from the server, and other schemes would let it make the client
// read local files or reach hosts the user never chose.
bool isAcceptableRemoteMediaURL(const std::string &baseurl);

// Whether the server's content has stopped arriving while the client
// waits for it: a server may announce a file and send it only with a wrong
// digest, or a remote media server may stall, and the join must not wait
// forever. Progress is any growing count (definitions, files, bytes).
class ContentStallWatch
{
public:
	static constexpr f32 DEFAULT_TIMEOUT = 120.0f;
	explicit ContentStallWatch(f32 timeout_s = DEFAULT_TIMEOUT) : m_timeout(timeout_s) {}
	// True once progress has not changed for the time-out.
	bool update(f32 dtime, u64 progress)
	{
		if (progress != m_progress) {
			m_progress = progress;
			m_still = 0.0f;
			return false;
		}
		m_still += dtime;
		return m_still >= m_timeout;
	}
	f32 timeout() const { return m_timeout; }

private:
	f32 m_timeout;
	u64 m_progress = 0;
	f32 m_still = 0.0f;
};

class IClientMediaDownloader
{
public:
	IClientMediaDownloader();
	virtual ~IClientMediaDownloader() = default;

	virtual bool isStarted() const = 0;
	virtual bool isDone() const = 0;
	virtual void addFile(const std::string &name, const std::string &sha1) = 0;
	virtual void addRemoteServer(const std::string &baseurl) = 0;
	virtual void step(Client *client) = 0;
	// A file that arrived over the connection; true when it was this
	// downloader's (taken, or dropped as a repeat).
	virtual bool conventionalTransferDone(const std::string &name, const std::string &data,
			Client *client) = 0;
	// The bytes of the files loaded so far.
	u64 loadedBytes() const { return m_loaded_bytes; }
	// Why the client last refused a file of this downloader for a limit,
	// or "".
	const std::string &refusal() const { return m_refusal; }


protected:
	virtual bool loadMedia(Client *client, const std::string &data, const std::string &name) = 0;

	enum class GateResult
	{
		Loaded,
		DigestMismatch,
		LoadFailed,
		// The client refused the file for a limit (m_refusal says which).
		Refused,
	};

	// The digest gate: false, logged, when the data is not what was
	// announced or the client does not take it.
	bool checkAndLoad(const std::string &name, const std::string &sha1, const std::string &data,
			bool is_from_cache, Client *client)
	{
		return checkAndLoadResult(name, sha1, data, is_from_cache, client) == GateResult::Loaded;
	}
	// The same, saying which way it failed.
	GateResult checkAndLoadResult(const std::string &name, const std::string &sha1,
			const std::string &data, bool is_from_cache, Client *client);
	bool tryLoadFromCache(const std::string &name, const std::string &sha1, Client *client);

	FileCache m_media_cache;
	bool m_write_to_cache = true;
	std::string m_refusal;
	u64 m_loaded_bytes = 0;
	// Bodies above this many bytes count as failed requests: a remote
	// server cannot make the client hold more than one file's worth.
	u64 m_body_limit;
};

class ClientMediaDownloader : public IClientMediaDownloader
{
public:
	// Remote file and hash set bodies above this are refused.
	static constexpr u64 MEDIA_BODY_LIMIT = 64u << 20;

	explicit ClientMediaDownloader(u64 body_limit = MEDIA_BODY_LIMIT);
	~ClientMediaDownloader() override;
	ClientMediaDownloader(const ClientMediaDownloader &) = delete;
	ClientMediaDownloader &operator=(const ClientMediaDownloader &) = delete;

	bool isStarted() const override { return m_started; }
	// Every file the cache did not have has come.
	bool isDone() const override
	{
		return m_started && m_uncached_received_count == m_uncached_count;
	}
	// Before the first step only.
	void addFile(const std::string &name, const std::string &sha1) override;
	void addRemoteServer(const std::string &baseurl) override;
	void step(Client *client) override;
	bool conventionalTransferDone(const std::string &name, const std::string &data,
			Client *client) override;

	s32 getUncachedCount() const { return m_uncached_count; }
	s32 getUncachedReceivedCount() const { return m_uncached_received_count; }
	u64 getRemoteBytesReceived() const { return m_remote_bytes_received; }
	size_t getFileCount() const { return m_files.size(); }
	s32 getActiveLimit() const { return m_httpfetch_active_limit; }
	// The last file whose copy from the server failed its check, or "".
	const std::string &lastFailedCheck() const { return m_last_failed_check; }
	// Each remote transfer (a hash set or a file) holds its body's cap in
	// account (not owned, outliving this) while it runs; one that finds no
	// room waits for the others, and with none running the files left come
	// over the connection. Before the first step only.
	void chargeTransfersTo(HeldBytesAccount *account) { m_transfer_account = account; }

protected:
	bool loadMedia(Client *client, const std::string &data, const std::string &name) override;

private:
	struct FileStatus
	{
		bool received = false;
		std::string sha1;
		s32 current_remote = -1;
		std::vector<s32> available_remotes;
		// Asked for over the connection a second time after a copy that
		// failed the gate; never a third.
		bool conventional_retried = false;
	};

	std::string m_last_failed_check;

	struct RemoteServerStatus
	{
		std::string baseurl;
		s32 active_count = 0;
	};

	void initialStep(Client *client);
	void remoteHashSetReceived(s32 remote, bool ok, const std::string &body);
	void remoteMediaReceived(u64 request_id, bool ok, const std::string &body, Client *client);
	void startRemoteMediaTransfers();
	void startConventionalTransfers(Client *client);

	std::map<std::string, std::unique_ptr<FileStatus>> m_files;
	std::vector<std::unique_ptr<RemoteServerStatus>> m_remotes;
	bool m_started = false;
	s32 m_uncached_count = 0;
	s32 m_uncached_received_count = 0;
	u64 m_remote_bytes_received = 0;

	u64 m_httpfetch_caller = 0;
	u64 m_httpfetch_next_id = 0;
	s32 m_httpfetch_active = 0;
	s32 m_httpfetch_active_limit = 0;
	s32 m_hash_sets_pending = 0;
	struct RemoteTransfer
	{
		std::string name;
		HeldBytes charge;
	};
	std::unordered_map<u64, RemoteTransfer> m_remote_transfers;
	HeldBytesAccount *m_transfer_account = nullptr;
	// The hash sets' transfers by remote server, while they run.
	std::vector<HeldBytes> m_hash_set_charges;
	// Every file whose name sorts at or before this one is settled:
	// received, or certain not to come from a remote server.
	std::string m_settled_bound;

	// Files whose copy over the connection failed the gate, asked for once
	// more by the next step.
	std::vector<std::string> m_conventional_retries;
};

// One file the server pushes during the game: the cache, then each remote
// server in turn, then the connection once (the client sends the names
// its pushes ask for together at the end of its step).
class SingleMediaDownloader : public IClientMediaDownloader
{
public:
	explicit SingleMediaDownloader(bool write_to_cache);
	~SingleMediaDownloader() override;
	SingleMediaDownloader(const SingleMediaDownloader &) = delete;
	SingleMediaDownloader &operator=(const SingleMediaDownloader &) = delete;

	bool isStarted() const override { return m_stage > STAGE_INITIAL; }
	bool isDone() const override { return m_stage >= STAGE_DONE; }
	// Exactly once per downloader.
	void addFile(const std::string &name, const std::string &sha1) override;
	void addRemoteServer(const std::string &baseurl) override;
	void step(Client *client) override;
	bool conventionalTransferDone(const std::string &name, const std::string &data,
			Client *client) override;

	const std::string &getFileName() const { return m_file_name; }
	const std::string &getFileSHA1() const { return m_file_sha1; }
	// The copy that came over the connection failed the gate: the push
	// must not be acknowledged.
	bool failedOverConnection() const { return m_connection_failed; }
	size_t remoteServerCount() const { return m_remotes.size(); }
	// Before the first step: the file comes over the connection only.
	void dropRemoteServers();
	// A request to a remote server may be running or its body waiting.
	bool remoteInFlight() const { return m_stage == STAGE_STARTED && m_current_remote >= 0; }

protected:
	bool loadMedia(Client *client, const std::string &data, const std::string &name) override;

private:
	enum Stage : s32
	{
		STAGE_INITIAL = 0,
		STAGE_STARTED = 1,
		STAGE_DONE = 2,
	};

	void startRemoteMediaTransfer();
	void remoteMediaReceived(bool ok, const std::string &body, Client *client);

	std::string m_file_name;
	std::string m_file_sha1;
	s32 m_current_remote = -1;
	std::vector<std::string> m_remotes;
	s32 m_stage = STAGE_INITIAL;
	u64 m_httpfetch_caller = 0;
	u64 m_httpfetch_next_id = 0;
	bool m_connection_failed = false;
};
