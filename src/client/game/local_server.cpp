#include "client/game/local_server.h"

#include "base/crypto/hashing.h"
#include "base/encoding/hex.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "client/core/file_cache.h"
#include "server/core/server.h"

size_t start_local_server(Server &server, FileCache &media_cache)
{
	server.start();

	size_t copied = 0;
	for (const auto &[digest, path] : server.getMediaList()) {
		const std::string name = hex_encode(digest);
		if (media_cache.exists(name))
			continue;
		// Read and checked rather than copied blind: a file changed since
		// the server listed it would sit in the cache under a digest it
		// does not have.
		std::string data;
		if (!fs::ReadFile(path, data)) {
			warningstream << "Media file \"" << path
					<< "\" could not be read for the client cache" << std::endl;
			continue;
		}
		if (hashing::sha1(data) != digest) {
			warningstream << "Media file \"" << path
					<< "\" changed since the server listed it; not cached" << std::endl;
			continue;
		}
		if (!media_cache.update(name, data)) {
			warningstream << "Media file \"" << path << "\" could not be written to "
					<< media_cache.getDir() << std::endl;
			continue;
		}
		++copied;
	}
	infostream << "Copied " << copied << " files directly from server to client cache"
			<< std::endl;
	return copied;
}

void stop_local_server(Server *&server)
{
	delete server;
	server = nullptr;
}
