// What a server may make the client hold and do. Players join servers they
// do not control: every count or size a message names is checked against
// these figures before the client allocates for it, and every compressed
// part inflates through decompressBounded with the most its content can
// legitimately hold.
//
// The shares together keep what a server can make the client hold within
// about 650 MiB (these shares with the chat console's and the HUD's own
// bounds some 440 MiB, the join's definitions some 200 MB) beyond the
// client's own working set and the one account of what it keeps (the
// map's blocks at the view range and their meshes are the working set,
// each bounded by its own reader; the account,
// k_session_held_bytes, holds 1.5 GiB over the session for the media
// files kept, pushed files in transfer, decoded images and textures, and
// decoded sounds).
#pragma once

#include <string>
#include <string_view>

#include "base/encoding/compression.h"
#include "base/math/constants.h"
#include "base/system/exceptions.h"
#include "base/system/types.h"

namespace server_limits
{

// A map block message: flags, lighting and widths, 4,096 nodes of at most
// four bytes, and the node metadata of the block.
constexpr u64 k_block_node_data = 5 + (u64)MAP_BLOCKSIZE * MAP_BLOCKSIZE * MAP_BLOCKSIZE * 4;
constexpr u64 k_block_metadata = 16ull << 20;
constexpr u64 k_block_inflate = k_block_node_data + k_block_metadata;

// The node metadata of one TOCLIENT_NODEMETA_CHANGED message (many blocks').
constexpr u64 k_nodemeta_inflate = 64ull << 20;
// Definitions, announced media names, one media file, a particle batch.
constexpr u64 k_definitions_inflate = 64ull << 20;
constexpr u64 k_media_inflate = 64ull << 20;
constexpr u64 k_particle_batch_inflate = 64ull << 20;

// Inventory slots. An empty slot costs some 200 bytes, and a list line of
// 20 bytes may ask for 65,535 of them. The player's inventory (held twice:
// the shown one and the server's last) and each detached one may have
// 65,536 slots in all their lists; the detached ones together 262,144,
// in at most 4,096 inventories. The node metadata of one block may have
// 16,384 (a chest of 32 in every eighth node), of one metadata message
// 65,536, of all the blocks the client holds 1,048,576.
constexpr u64 k_inventory_slots = 65536;
constexpr u64 k_detached_inventory_slots = 262144;
constexpr size_t k_detached_inventories = 4096;
constexpr u64 k_block_metadata_slots = 16384;
constexpr u64 k_nodemeta_message_slots = 65536;
// All held blocks' node metadata together: 1,048,576 slots (some 200 MB).
constexpr u64 k_map_metadata_slots = 1048576;

// Particle spawners: at most 4,096 live at once (each a few kilobytes), and
// together at most 262,144 emissions still to make (a timed spawner's
// remaining amount, an endless one's per second), so that no frame makes
// more attempts than that.
constexpr size_t k_particle_spawners = 4096;
constexpr u64 k_spawner_emissions = 262144;

// Active objects: at most 16,384 at once. A crowded view of a game has a
// few thousand; each object costs some kilobytes before its mesh, and ids
// alone would allow 65,535. Adds past the limit are refused and logged
// once per burst; the session goes on.
constexpr size_t k_active_objects = 16384;
// The collision work of all objects' moves in one frame, in the collision
// code's units (some 4 to 10 ns each): about 10 to 25 ms. The largest
// box an object may have (64 nodes each way) takes some 2 million falling
// through stone, a small object a few hundred, so hundreds of moving
// objects take a few per cent of it. Past it moves wait for a later frame,
// each object in its turn, their time carried; the local player's own
// move is never counted.
constexpr u64 k_object_collision_work = 2'500'000;

// The files of one join, as they arrive (images before their decoding):
// a game's media are a few hundred megabytes at most, and a server (or its
// remote media server) could announce thousands of 64 MiB files. Past it
// the join ends.
constexpr u64 k_join_media_bytes = 1ull << 30;
// What the server makes the client hold over a whole session, in one
// account: the media files the client keeps from the join and from pushes
// during the game (models, sounds, fonts and translations by their bytes),
// the pushed files' transfers in flight, each at its body's cap of 64 MiB
// from when it starts until it ends, the decoded images and textures (at
// most the image budget of 512 MiB of it), and the sounds decoded for
// playing. Before one account, media had 1 GiB and images their 512 MiB
// beside it. Past it the newest file or image is refused; pushes that find
// no room for their transfer wait for it; images kept only to save work
// give way.
constexpr u64 k_session_held_bytes = 3ull << 29;
// What pushes waiting for their turn hold: their names, digests and
// tokens (some hundreds of bytes each, so tens of thousands of pushes).
// There is no limit on their number: a push past this is refused.
constexpr u64 k_waiting_push_bytes = 16ull << 20;
constexpr u64 k_waiting_push_entry_bytes = 256;
constexpr u64 k_waiting_push_token_bytes = 16;
// Pushes started in one step: each looks in the media cache on disk and
// asks a remote server or the server for its file. A mod pushes some
// thousands at once; tens of thousands start over some frames instead of
// holding one.
constexpr size_t k_push_starts_per_step = 1024;
// One request for pushed files names at most this many bytes of names
// (and at most 65,535 names): far below the largest message a server
// takes, so a batch of long names is never refused whole.
constexpr size_t k_media_request_bytes = 1u << 20;

// Names in the player list: valid player names only (20 bytes at most), at
// most this many, some 6 MiB. Each message may add thousands and nothing
// else bounds the list.
constexpr size_t k_player_names = 65536;

// Chat lines waiting for the game to take them (nothing takes them while
// the join runs), by their characters: as many as the console keeps
// (ChatBuffer::k_held_units), some 16 MiB. Past it the oldest waiting line
// goes, as the console would drop it.
constexpr u64 k_waiting_chat_characters = 1u << 22;

// Times a server may send something beyond these limits before the session
// ends; each is refused and logged.
constexpr unsigned k_refusals_before_leaving = 8;

// Join-time data the game cannot start without (definitions, media): over
// its limit it is not refused and waited for again but ends the session at
// once, as broken data does.
inline std::string inflate_needed(std::string_view compressed, CompressionMethod method,
		u64 limit, std::string_view what)
{
	try {
		return decompressBounded(compressed, method, limit, what);
	} catch (const DataLimitError &e) {
		throw SerializationError(e.what());
	}
}

} // namespace server_limits
