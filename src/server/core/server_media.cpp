// Media: the join announcement, the requested files in bunches, and files
// pushed while the game runs.
#include <filesystem>
#include <sstream>

#include "base/crypto/hashing.h"
#include "base/encoding/base64.h"
#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "server/core/server.h"
#include "server/core/server_send_util.h"
#include "server/world/serverenvironment.h"
#include "world/objects/remoteplayer.h"

namespace
{

constexpr size_t MEDIA_BUNCH_BYTES = 64 * 1024;
// Unknown files named one by one in the log per media request.
constexpr size_t MEDIA_UNKNOWN_LOGGED = 10;

// "name.de.tr" is German; a media file that is not a translation has no
// language ("").
std::string translation_language(const std::string &filename)
{
	for (const char *ext : {".tr", ".po", ".mo"}) {
		const std::string e = ext;
		if (filename.size() <= e.size() ||
				filename.compare(filename.size() - e.size(), e.size(), e) != 0)
			continue;
		const std::string stem = filename.substr(0, filename.size() - e.size());
		const size_t dot = stem.rfind('.');
		return dot == std::string::npos ? std::string() : stem.substr(dot + 1);
	}
	return "";
}

size_t file_size_or_zero(const std::string &path)
{
	std::error_code ec;
	const auto n = std::filesystem::file_size(path, ec);
	return ec ? 0 : (size_t)n;
}

bool is_translation(const std::string &filename)
{
	for (const char *ext : {".tr", ".po", ".mo"}) {
		const size_t n = std::string(ext).size();
		if (filename.size() > n && filename.compare(filename.size() - n, n, ext) == 0)
			return true;
	}
	return false;
}

} // namespace

void Server::sendMediaAnnouncement(session_t peer_id, const std::string &lang_code)
{
	std::vector<const std::pair<const std::string, MediaInfo> *> files;
	for (const auto &entry : m_media) {
		if (entry.second.no_announce)
			continue;
		if (is_translation(entry.first) &&
				(lang_code.empty() || translation_language(entry.first) != lang_code))
			continue;
		files.push_back(&entry);
	}

	NetworkPacket pkt(TOCLIENT_ANNOUNCE_MEDIA, 0, peer_id);
	const u16 count = checked_count16(pkt, "files", files.size());
	if (getProtocolVersion(peer_id) >= 48) {
		std::ostringstream names(std::ios::binary);
		writeU32(names, (u32)files.size());
		for (const auto *f : files)
			writeU16(names, (u16)f->first.size());
		for (const auto *f : files)
			names << f->first;
		std::ostringstream compressed(std::ios::binary);
		compressZstd(names.str(), compressed);
		put_long_string(pkt, "names", compressed.str());
		for (const auto *f : files)
			pkt.putRawString(f->second.sha1_digest);
	} else {
		pkt << count;
		for (const auto *f : files) {
			pkt << f->first;
			pkt << base64_encode(f->second.sha1_digest);
		}
	}
	put_string16(pkt, "remote_media", g_settings->get("remote_media"));
	verbosestream << "Server: Announcing files to id(" << peer_id << "): count=" << files.size()
		      << " size=" << pkt.getSize() << std::endl;
	m_clients->send(peer_id, &pkt);
}

void Server::sendRequestedMedia(session_t peer_id, const std::vector<std::string> &tosend)
{
	const u16 proto = getProtocolVersion(peer_id);
	std::string player_name;
	if (m_env)
		if (RemotePlayer *player = m_env->getPlayer(peer_id))
			player_name = player->getName();

	// Only names in the table reach the disk: a request is never a path.
	struct File
	{
		const std::string *name;
		const std::string *path;
		size_t size;
	};
	std::vector<std::vector<File>> bunches(1);
	size_t bunch_bytes = 0;
	// One request may name tens of thousands of files: a few lines show
	// what was asked, a count stands for the rest, so a client cannot fill
	// the log.
	size_t unknown = 0;
	for (const std::string &name : tosend) {
		auto it = m_media.find(name);
		if (it == m_media.end() || (!it->second.allowed_player.empty() &&
						   it->second.allowed_player != player_name)) {
			if (++unknown <= MEDIA_UNKNOWN_LOGGED) {
				errorstream << "Server::sendRequestedMedia(): Client asked for unknown "
					       "file \"" << name << "\"" << std::endl;
			}
			continue;
		}
		const size_t size = file_size_or_zero(it->second.path);
		if (!bunches.back().empty() && bunch_bytes + size > MEDIA_BUNCH_BYTES) {
			bunches.emplace_back();
			bunch_bytes = 0;
		}
		bunches.back().push_back({&it->first, &it->second.path, size});
		bunch_bytes += size;
	}
	if (bunches.back().empty())
		bunches.pop_back();
	if (unknown > MEDIA_UNKNOWN_LOGGED) {
		errorstream << "Server::sendRequestedMedia(): Client asked for "
			    << unknown - MEDIA_UNKNOWN_LOGGED << " more unknown files" << std::endl;
	}

	const u16 total = (u16)bunches.size();
	for (u16 i = 0; i < total; i++) {
		std::vector<std::pair<const std::string *, std::string>> files;
		for (const File &f : bunches[i]) {
			std::string data;
			if (!fs::ReadFile(*f.path, data)) {
				errorstream << "Server::sendRequestedMedia(): Failed to read \"" << *f.path
					    << "\"" << std::endl;
				continue;
			}
			if (proto >= 48) {
				std::ostringstream os(std::ios::binary);
				compressZstd(data, os);
				data = os.str();
			}
			files.emplace_back(f.name, std::move(data));
		}
		NetworkPacket pkt(TOCLIENT_MEDIA, 0, peer_id);
		pkt << total << i << (u32)files.size();
		size_t bytes = 0;
		for (const auto &[name, data] : files) {
			pkt << *name;
			put_long_string(pkt, "data", data);
			bytes += data.size();
		}
		infostream << "Server::sendRequestedMedia(): bunch " << i << "/" << total
			   << " files=" << files.size() << " size=" << bytes << std::endl;
		m_clients->send(peer_id, &pkt);
	}
}

bool Server::dynamicAddMedia(const DynamicMediaArgs &args)
{
	std::string filename = args.filename;
	std::string filepath;
	bool server_written = false;

	if (args.data) {
		filepath = fs::CreateTempFile();
		if (filepath.empty() || !fs::safeWriteToFile(filepath, *args.data)) {
			errorstream << "Server: failed to write media \"" << filename
				    << "\" to a temporary file" << std::endl;
			return false;
		}
		server_written = true;
	} else if (args.filepath) {
		filepath = *args.filepath;
		if (filename.empty()) {
			const size_t slash = filepath.find_last_of("/\\");
			filename = slash == std::string::npos ? filepath : filepath.substr(slash + 1);
		}
	}
	auto discard = [&] {
		if (server_written)
			fs::DeleteSingleFileOrEmptyDirectory(filepath);
	};

	if (!m_env) {
		if (args.ephemeral || !args.to_player.empty()) {
			errorstream << "Server: adding ephemeral or player-specific media at startup "
				       "is nonsense"
				    << std::endl;
			discard();
			return false;
		}
		// Before the game runs a file simply joins the announcement.
		const bool ok = addMediaFile(filename, filepath);
		if (ok)
			m_media[filename].delete_at_shutdown = server_written;
		else
			discard();
		// A table a mod already asked for lacks the new file.
		if (ok && is_translation(filename))
			dropTranslationTables();
		return ok;
	}

	if (is_translation(filename)) {
		errorstream << "Server: translation files cannot be pushed: \"" << filename << "\""
			    << std::endl;
		discard();
		return false;
	}

	// Who gets it is settled first: a refusal leaves the table as it was.
	std::vector<session_t> targets;
	if (!args.to_player.empty()) {
		RemotePlayer *player = m_env->getPlayer(args.to_player);
		if (!player || player->getPeerId() == PEER_ID_INEXISTENT) {
			discard();
			return false;
		}
		targets.push_back(player->getPeerId());
	} else {
		targets = m_clients->getClientIDs(CS_DefinitionsSent);
	}

	// A clash must not replace the file other clients already have.
	const auto previous = m_media.find(filename);
	std::optional<MediaInfo> old;
	if (previous != m_media.end())
		old = previous->second;
	std::string filedata, digest;
	if (!addMediaFile(filename, filepath, &filedata, &digest)) {
		if (old)
			m_media[filename] = *old;
		discard();
		return false;
	}
	if (old && old->sha1_digest != digest) {
		errorstream << "Server: media \"" << filename << "\" already exists" << std::endl;
		m_media[filename] = *old;
		discard();
		return false;
	}
	MediaInfo &info = m_media[filename];
	if (old) {
		// The same file again: the one the table has is kept.
		info = *old;
		if (info.path != filepath)
			discard();
	} else {
		info.no_announce = args.ephemeral;
		info.allowed_player = args.to_player;
		info.delete_at_shutdown = server_written;
	}


	PendingDynamicMediaCallback pending;
	if (args.ephemeral)
		pending.filename = filename;
	std::vector<std::string> received_now;
	for (session_t peer_id : targets) {
		const u16 proto = getProtocolVersion(peer_id);
		NetworkPacket pkt(TOCLIENT_MEDIA_PUSH, 0, peer_id);
		pkt << digest << filename << (u8)args.client_cache;
		if (proto >= 40) {
			pkt << args.token;
			pending.waiting_players.insert(peer_id);
		} else {
			put_long_string(pkt, "data", filedata);
			// Old clients never confirm: they have the file once it is sent.
			if (RemotePlayer *player = m_env->getPlayer(peer_id))
				received_now.push_back(player->getName());
		}
		m_clients->send(peer_id, &pkt);
	}
	m_pending_dyn_media[args.token] = std::move(pending);
	if (m_dynamic_media_callback)
		for (const std::string &name : received_now)
			m_dynamic_media_callback(args.token, name);
	return true;
}

std::unordered_map<std::string, std::string> Server::getMediaList()
{
	std::lock_guard<std::mutex> env_lock(m_env_mutex);
	std::unordered_map<std::string, std::string> list;
	for (const auto &[name, info] : m_media) {
		if (!info.no_announce)
			list.emplace(info.sha1_digest, info.path);
	}
	return list;
}
