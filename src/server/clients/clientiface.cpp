#include "server/clients/clientiface.h"
#include "net/protocol/toclient.h"
#include "server/clients/server_send_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <numbers>
#include <numeric>

#include "base/crypto/srp.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/transport.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"
#include "world/block/mapblock.h"
#include "world/common/gamedef.h"
#include "world/common/pointedthing.h"
#include "world/map/map.h"
#include "world/map/mapsector.h"
#include "world/nodes/nodedef.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

const char *const state_names[] = {"Invalid", "Disconnecting", "Denied", "Created",
		"HelloSent", "AwaitingInit2", "InitDone", "DefinitionsSent", "Active", "SudoMode"};
const char *const event_names[] = {"ServerHello", "AuthAccepted", "GotInit2", "SetDenied",
		"SetDefinitionsSent", "ClientReady", "SudoSuccess", "SudoLeave", "Disconnect"};

template <typename T>
void read_setting(const char *name, T &value)
{
	if (!g_settings || !g_settings->exists(name))
		return;
	if constexpr (std::is_same_v<T, bool>)
		value = g_settings->getBool(name);
	else if constexpr (std::is_same_v<T, f32>)
		value = g_settings->getFloat(name);
	else if constexpr (std::is_same_v<T, u32>)
		value = g_settings->getU32(name);
	else
		value = g_settings->getS16(name);
}

s16 chebyshev(v3s16 a, v3s16 b)
{
	return std::max({std::abs(a.X - b.X), std::abs(a.Y - b.Y), std::abs(a.Z - b.Z)});
}

// The walk's order within a shell: nearer (straight distance) first.
bool shell_order(v3s16 a, v3s16 b)
{
	const s32 la = a.X * a.X + a.Y * a.Y + a.Z * a.Z;
	const s32 lb = b.X * b.X + b.Y * b.Y + b.Z * b.Z;
	if (la != lb)
		return la < lb;
	if (a.Y != b.Y)
		return a.Y < b.Y;
	if (a.Z != b.Z)
		return a.Z < b.Z;
	return a.X < b.X;
}

// The blocks at Chebyshev distance d from the origin, in the walk's order.
std::vector<v3s16> make_shell(s16 r)
{
	std::vector<v3s16> list;
	for (s16 y = -r; y <= r; y++)
		for (s16 z = -r; z <= r; z++)
			for (s16 x = -r; x <= r; x++)
				if (std::max({std::abs(x), std::abs(y), std::abs(z)}) == r)
					list.emplace_back(x, y, z);
	std::sort(list.begin(), list.end(), shell_order);
	return list;
}

// Shells up to this distance (about a million positions in all) are made
// once and kept: the walk asks for the same ones on every call. Farther
// ones, for unusually large send distances, are made when asked for (and
// walked whole). The largest kept shell has fewer than 65,536 positions.
constexpr s16 KEPT_SHELLS = 48;

// How far, in radians, a view may stray (turn, move its eye, widen) from
// the one that set positions aside before they must be looked at again.
// A wider margin holds longer but sets fewer aside: the band of this
// width beyond the view's edge stays open. A walking player's eye stays
// within it for about a second in the nearest shells, longer farther out;
// a slow turn for several steps.
constexpr f64 ASIDE_MARGIN = 0.1;
// Beyond the margin, for the rounding of the walk's single-precision view
// test (far below this).
constexpr f64 ASIDE_ROUNDING = 1e-3;
// World units from a block's middle to the next block's.
constexpr f64 BLOCK_UNITS = MAP_BLOCKSIZE * 10.0;

const std::vector<v3s16> &shell(s16 d)
{
	if (d > KEPT_SHELLS) {
		thread_local std::vector<v3s16> far;
		far = make_shell(d);
		return far;
	}
	static std::mutex mutex;
	static std::deque<std::vector<v3s16>> shells;
	std::lock_guard<std::mutex> lock(mutex);
	while ((s16)shells.size() <= d)
		shells.push_back(make_shell((s16)shells.size()));
	return shells[d];
}

} // namespace

const char *client_state_name(ClientState state)
{
	return (unsigned)state < std::size(state_names) ? state_names[state] : "?";
}

const char *client_state_event_name(ClientStateEvent event)
{
	return (unsigned)event < std::size(event_names) ? event_names[event] : "?";
}

ClientState client_state_after(ClientState state, ClientStateEvent event)
{
	if (state == CS_Disconnecting)
		return state;
	if (event == CSE_Disconnect)
		return CS_Disconnecting;
	if (event == CSE_SetDenied && state >= CS_Denied)
		return CS_Denied;
	struct Step
	{
		ClientState from;
		ClientStateEvent event;
		ClientState to;
	};
	static constexpr Step steps[] = {
		{CS_Created, CSE_ServerHello, CS_HelloSent},
		{CS_HelloSent, CSE_AuthAccepted, CS_AwaitingInit2},
		{CS_AwaitingInit2, CSE_GotInit2, CS_InitDone},
		{CS_InitDone, CSE_SetDefinitionsSent, CS_DefinitionsSent},
		{CS_DefinitionsSent, CSE_ClientReady, CS_Active},
		{CS_Active, CSE_SudoSuccess, CS_SudoMode},
		{CS_SudoMode, CSE_SudoLeave, CS_Active},
	};
	for (const Step &s : steps)
		if (s.from == state && s.event == event)
			return s.to;
	throw ClientStateError(std::string("ClientStateError: event ") +
			client_state_event_name(event) + " not allowed in state " + client_state_name(state));
}

BlockSendLimits BlockSendLimits::fromSettings()
{
	BlockSendLimits l;
	read_setting("max_block_send_distance", l.max_send_distance);
	read_setting("block_send_optimize_distance", l.send_optimize_distance);
	read_setting("max_block_generate_distance", l.max_generate_distance);
	read_setting("block_cull_optimize_distance", l.cull_optimize_distance);
	read_setting("server_side_occlusion_culling", l.occlusion_culling);
	read_setting("full_block_send_enable_min_time_from_building",
			l.full_send_min_time_from_building);
	read_setting("max_simultaneous_block_sends_per_client", l.max_simultaneous_sends);
	read_setting("mapgen_limit", l.mapgen_limit);
	// Negative distances would make the walk run backwards; a client
	// cannot want more than 255 blocks, and the limit keeps block
	// positions far from overflowing.
	l.max_send_distance = std::clamp<s16>(l.max_send_distance, 0, 255);
	l.send_optimize_distance = std::max<s16>(l.send_optimize_distance, 0);
	l.max_generate_distance = std::max<s16>(l.max_generate_distance, 0);
	l.mapgen_limit = std::clamp<s16>(l.mapgen_limit, 0, 31007);
	return l;
}

/*
	RemoteClient
*/

RemoteClient::RemoteClient(session_t peer_id, const BlockSendLimits &limits) :
		m_peer_id(peer_id), m_limits(limits), m_near_sent(limits.max_send_distance),
		m_near_known(limits.max_send_distance), m_near_hidden(limits.max_send_distance),
		m_near_made(limits.max_send_distance), m_near_absent(limits.max_send_distance)
{
}

void RemoteClient::notifyEvent(ClientStateEvent event)
{
	const ClientState next = client_state_after(m_state, event);
	if (event == CSE_AuthAccepted && m_state != CS_Disconnecting)
		m_serialization_version = m_pending_serialization_version;
	if (next != m_state)
		m_time_in_state = 0.0f;
	m_state = next;
}

void RemoteClient::GetNextBlocks(ServerEnvironment *env, EmergeManager *emerge, float dtime,
		std::vector<PrioritySortedBlockTransfer> &dest, WalkOcclusionBlocks *crossed)
{
	RemotePlayer *player = env->getPlayer(m_peer_id);
	PlayerSAO *sao = player ? player->getPlayerSAO() : nullptr;
	if (!sao)
		return;
	ClientView view;
	view.eye = sao->getEyePosition();
	view.dir = sao->getLookDir();
	if (sao->getCameraInverted())
		view.dir = -view.dir;
	view.fov = sao->getFov();
	view.wanted_range = sao->getWantedRange();
	selectBlocks(view, env->getMap(), emerge, dtime, dest, crossed);
}

void RemoteClient::selectBlocks(const ClientView &view, Map &map, EmergeManager *emerge,
		float dtime, std::vector<PrioritySortedBlockTransfer> &dest,
		WalkOcclusionBlocks *crossed)
{
	m_last_walk = WalkStats{};
	if (m_nothing_to_send_pause_timer > 0.0f) {
		m_nothing_to_send_pause_timer -= dtime;
		return;
	}
	m_time_from_building += dtime;

	// A client that never acknowledges must not hold its blocks forever.
	std::vector<v3s16> expired;
	for (auto &[pos, age] : m_blocks_sending) {
		age += dtime;
		if (age > BLOCK_ACK_TIMEOUT)
			expired.push_back(pos);
	}
	for (v3s16 pos : expired) {
		verbosestream << "RemoteClient: block (" << pos.X << "," << pos.Y << "," << pos.Z
				<< ") not acknowledged by peer " << m_peer_id << ", sending again"
				<< std::endl;
		SetBlockNotSent(pos, false);
	}

	const u32 max_sends = m_limits.max_simultaneous_sends;
	if (m_blocks_sending.size() >= max_sends)
		return;

	// Positions a client reports are untrusted: keep the arithmetic finite.
	v3f eye = view.eye;
	for (f32 *c : {&eye.X, &eye.Y, &eye.Z})
		if (!std::isfinite(*c))
			*c = 0.0f;
		else
			*c = std::clamp(*c, -400000.0f, 400000.0f);
	v3f dir = view.dir;
	const bool have_dir = std::isfinite(dir.X) && std::isfinite(dir.Y) && std::isfinite(dir.Z) &&
			dir.getLengthSQ() > 1e-6f;
	if (have_dir)
		dir.normalize();
	f32 fov = view.fov;
	if (!std::isfinite(fov) || fov <= 0.0f)
		fov = 72.0f * std::numbers::pi_v<f32> / 180.0f;
	const f32 max_angle = std::min(fov, std::numbers::pi_v<f32> * 2) / 2.0f +
			std::numbers::pi_v<f32> / 4.0f;
	const f32 cos_max_angle = std::cos(max_angle);
	const f32 cos_sq_low = cos_max_angle * cos_max_angle * (1.0f - 1e-4f);
	const f32 cos_sq_high = cos_max_angle * cos_max_angle * (1.0f + 1e-4f);

	const v3s16 eye_node((s16)std::floor(eye.X / 10.0f + 0.5f),
			(s16)std::floor(eye.Y / 10.0f + 0.5f), (s16)std::floor(eye.Z / 10.0f + 0.5f));
	const v3s16 center = getNodeBlockPos(eye_node);
	if (center != m_last_center) {
		m_nearest_unsent_d = 0;
		m_last_center = center;
		m_near_sent.moveCentre(center);
		m_near_known.moveCentre(center);
		m_near_hidden.moveCentre(center);
		m_near_made.moveCentre(center);
		m_near_absent.moveCentre(center);
		forgetFarBlocks();
		for (OpenShell &open : m_open_shells)
			open.valid = false;
	}

	const s16 wanted = view.wanted_range == 0 ? m_limits.max_send_distance
			: (s16)view.wanted_range;
	s16 d_max = std::min(m_limits.max_send_distance, wanted);
	const s16 d_opt = std::min(m_limits.send_optimize_distance, d_max);
	const s16 d_gen = std::min(m_limits.max_generate_distance, d_max);
	if (m_time_from_building < m_limits.full_send_min_time_from_building)
		d_max = d_opt;
	const s16 generate_d = emerge ? d_gen : -1;
	if (generate_d > m_last_generate_d)
		for (OpenShell &open : m_open_shells)
			open.valid = false;
	m_last_generate_d = generate_d;

	const s32 limit_blocks = std::min<s32>(MAX_MAP_GENERATION_LIMIT_BLOCKS,
			m_limits.mapgen_limit / MAP_BLOCKSIZE);
	size_t added = 0;
	s16 stopped_d = -1;
	s16 first_emerge_d = -1;
	const s16 d_start = std::max<s16>(m_nearest_unsent_d, 0);

	const bool culling = m_limits.occlusion_culling;
	// The blocks the walk's rays crossed, kept across its traces: they
	// leave the same eye through the same blocks, and a lookup per block
	// per trace went to the map's table and the block, mostly cache misses.
	// The map does not change during the walk (its lock is held). Without
	// the caller's table the thread's is forgotten at every walk: too big
	// to clear or to keep per client, it stays in the processor's cache
	// from one walk to the next.
	static thread_local std::unique_ptr<WalkOcclusionBlocks> walk_blocks;
	WalkOcclusionBlocks *ray_blocks = crossed;
	// What looking at one position of shell d found: whether the walk
	// must look at it again (Open) or may pass it until it is marked not
	// sent or the centre moves (Done), or whether the walk stops there.
	enum class Seen { Open, Done, Stop, Aside };
	// Positions outside the view by more than this (as a cosine) in the
	// shell being walked are kept aside; below -1 none are.
	f32 cos_aside = -2.0f;
	// Inlined into both walks below: a call per position kept the walk's
	// state in memory.
	const auto look = [&](s16 d, v3s16 offset) __attribute__((always_inline)) {
		const v3s16 p = center + offset;
		// Nothing beyond the map's edge is ever sent: a client at the edge
		// would otherwise pass half its view range again on every walk.
		if (std::abs(p.X) > limit_blocks || std::abs(p.Y) > limit_blocks ||
				std::abs(p.Z) > limit_blocks)
			return Seen::Done;
		// Sent or on its way, wherever the view is: the walk passes it
		// until it is marked not sent or the centre moves.
		if (m_near_sent.has(p))
			return Seen::Done;

		if (d >= 2 && have_dir) {
			const v3f block_center = (v3f(p.X, p.Y, p.Z) * MAP_BLOCKSIZE +
					v3f(MAP_BLOCKSIZE / 2.0f - 0.5f)) * 10.0f;
			v3f to_block = block_center - eye;
			const f32 len_sq = to_block.getLengthSQ();
			const f32 dot = dir.dotProduct(to_block);
			// Most positions are far outside the view or well inside it:
			// the squares tell without the root and the division, with a
			// margin far above their rounding. Near the edge of the view
			// the exact test decides.
			bool outside;
			if (cos_max_angle > 0.0f && dot <= 0.0f && len_sq > 0.0f) {
				outside = true;
			} else if (cos_max_angle > 0.0f && dot * dot < cos_sq_low * len_sq) {
				outside = true;
			} else if (cos_max_angle > 0.0f && dot * dot > cos_sq_high * len_sq) {
				outside = false;
			} else {
				const f32 len = to_block.getLength();
				outside = len > 0.0f && dot / len < cos_max_angle;
			}
			if (outside) {
				if (cos_aside >= -1.0f && dot < cos_aside * std::sqrt(len_sq))
					return Seen::Aside;
				return Seen::Open;
			}
		}

		// Hidden positions within reach are kept in the cube alone.
		u8 state = m_near_hidden.has(p) ? BlockStateTable::OCCLUDED : 0;
		if (!m_near_known.has(p)) {
			state |= m_block_states.get(p);
			m_near_known.set(p);
			if (state & (BlockStateTable::SENT | BlockStateTable::SENDING)) {
				m_near_sent.set(p);
				return Seen::Done;
			}
		}

		if (!m_near_made.has(p)) {
			const bool may_emerge = d <= d_gen && emerge;
			if (!may_emerge && m_near_absent.has(p))
				return Seen::Done;
			MapBlock *block = map.getBlockNoCreateNoEx(p);
			if (!block || !block->isGenerated()) {
				if (may_emerge) {
					if (!emerge->enqueueBlockEmerge(m_peer_id, p, true, false)) {
						stopped_d = d;
						return Seen::Stop;
					}
					if (first_emerge_d < 0)
						first_emerge_d = d;
				} else if (m_near_absent.set(p)) {
					return Seen::Done;
				}
				return Seen::Open;
			}
			m_near_made.set(p);
		}

		// Tracing the rays is the dearest part of the walk, and a
		// walking player's walk passes the same hidden blocks every
		// step: their verdict holds until the centre moves.
		if (culling && d > d_opt) {
			if (state & BlockStateTable::OCCLUDED)
				return Seen::Done;
			if (m_last_walk.occlusion_checks >= m_limits.max_occlusion_checks) {
				stopped_d = d;
				return Seen::Stop;
			}
			m_last_walk.occlusion_checks++;
			if (!ray_blocks) {
				if (!walk_blocks)
					walk_blocks = std::make_unique<WalkOcclusionBlocks>(map,
							map.getNodeDefManager());
				else
					walk_blocks->forget(map, map.getNodeDefManager());
				ray_blocks = walk_blocks.get();
			}
			if (map.isBlockOccluded(p * MAP_BLOCKSIZE, eye_node, false, *ray_blocks)) {
				if (!m_near_hidden.set(p))
					m_block_states.set(p, BlockStateTable::OCCLUDED);
				return Seen::Done;
			}
		}

		dest.emplace_back((float)d, p, m_peer_id);
		added++;
		if (m_blocks_sending.size() + added >= max_sends) {
			stopped_d = d;
			return Seen::Stop;
		}
		return Seen::Open;
	};

	// The view as a shell's aside positions remember it, and how far the
	// present one strayed from such a view, from the blocks of shell d: the
	// turn of the direction, the angle the eye's move makes at the nearest
	// block, and any widening.
	const f64 half_angle = std::acos(std::clamp<f64>(cos_max_angle, -1.0, 1.0));
	AsideView view_now;
	view_now.eye = eye;
	view_now.dir = dir;
	view_now.half_angle = half_angle;
	{
		const v3f middle = (v3f(center.X, center.Y, center.Z) * MAP_BLOCKSIZE +
				v3f(MAP_BLOCKSIZE / 2.0f - 0.5f)) * 10.0f;
		const v3f off = middle - eye;
		view_now.eye_offset = std::max({std::abs((f64)off.X), std::abs((f64)off.Y),
				std::abs((f64)off.Z)});
	}
	const auto strayed = [&](const AsideView &from, s16 d) {
		// Every block of the shell is at least this far from the eye the
		// positions were judged from, along the axis of its distance.
		const f64 nearest = BLOCK_UNITS * d - from.eye_offset;
		const f64 moved = v3d(eye.X - from.eye.X, eye.Y - from.eye.Y, eye.Z - from.eye.Z)
				.getLength();
		if (!(moved < nearest))
			return std::numbers::pi;
		const f64 cos_turn = (f64)dir.X * from.dir.X + (f64)dir.Y * from.dir.Y +
				(f64)dir.Z * from.dir.Z;
		return std::acos(std::clamp(cos_turn, -1.0, 1.0)) + std::asin(moved / nearest) +
				std::max(0.0, half_angle - from.half_angle);
	};

	for (s16 d = d_start; d <= d_max && stopped_d < 0; d++) {
		const std::vector<v3s16> &positions = shell(d);
		// Hidden blocks are passed only beyond the optimise distance.
		const bool hidden_passed = culling && d > d_opt;
		cos_aside = -2.0f;
		if (d > KEPT_SHELLS) {
			for (v3s16 offset : positions) {
				m_last_walk.visited++;
				if (look(d, offset) == Seen::Stop)
					break;
			}
			continue;
		}
		if ((size_t)d >= m_open_shells.size())
			m_open_shells.resize(d + 1);
		OpenShell &open = m_open_shells[d];
		const size_t words = (positions.size() + 63) / 64;
		if (!open.valid || (!hidden_passed && open.without_hidden)) {
			// The whole shell, in order; what turns out done leaves.
			open.open.assign(words, ~(u64)0);
			if (positions.size() % 64)
				open.open.back() = ((u64)1 << (positions.size() % 64)) - 1;
			open.aside.assign(words, 0);
			open.has_aside = false;
			open.valid = true;
			open.without_hidden = hidden_passed;
		}
		if (d >= 2 && have_dir) {
			// Positions set aside now must stay outside every view the
			// aside is kept for: those within the margin of its first view,
			// up to twice the margin from this one.
			f64 strayed_now = 0.0;
			if (open.has_aside) {
				strayed_now = strayed(open.aside_from, d);
				if (strayed_now >= ASIDE_MARGIN) {
					for (size_t w = 0; w < words; w++)
						open.open[w] |= open.aside[w];
					std::fill(open.aside.begin(), open.aside.end(), 0);
					open.has_aside = false;
					strayed_now = 0.0;
				}
			}
			if (!open.has_aside)
				open.aside_from = view_now;
			const f64 aside_angle = std::max(half_angle, open.aside_from.half_angle) +
					ASIDE_MARGIN + strayed_now + ASIDE_ROUNDING;
			if (aside_angle < std::numbers::pi)
				cos_aside = (f32)std::cos(aside_angle);
		} else if (open.has_aside) {
			// No view test here: whatever was outside may be wanted.
			for (size_t w = 0; w < words; w++)
				open.open[w] |= open.aside[w];
			std::fill(open.aside.begin(), open.aside.end(), 0);
			open.has_aside = false;
		}
		// What may still need sending, in the shell's order; the part
		// after a stop was not looked at and stays as it is.
		for (size_t w = 0; w < words && stopped_d < 0; w++) {
			for (u64 bits = open.open[w]; bits != 0; bits &= bits - 1) {
				const int b = std::countr_zero(bits);
				m_last_walk.visited++;
				const Seen seen = look(d, positions[w * 64 + b]);
				if (seen == Seen::Stop)
					break;
				if (seen == Seen::Open)
					continue;
				open.open[w] &= ~((u64)1 << b);
				if (seen == Seen::Aside) {
					open.aside[w] |= (u64)1 << b;
					open.has_aside = true;
				}
			}
		}
	}

	// Resume where the walk stopped, or at a block still being made: once
	// made it was never sent, so nothing else would bring the walk back.
	s16 resume = 0;
	if (stopped_d >= 0 && first_emerge_d >= 0)
		resume = std::min(stopped_d, first_emerge_d);
	else if (stopped_d >= 0)
		resume = stopped_d;
	else if (first_emerge_d >= 0)
		resume = first_emerge_d;
	m_nearest_unsent_d = resume;

	if (added == 0 && first_emerge_d < 0 && stopped_d < 0)
		m_nothing_to_send_pause_timer = NOTHING_TO_SEND_PAUSE;
}

void RemoteClient::forgetFarBlocks()
{
	// Which blocks were found hidden depends on where the eye was.
	// A client that never says which blocks it dropped would otherwise
	// leave a record of every block it was ever sent: past a few view
	// volumes, the blocks well out of range are forgotten too and sent
	// again should the player come back.
	const s32 side = 2 * (s32)m_limits.max_send_distance + 5;
	const size_t most = std::max<size_t>(4096, (size_t)side * side * side);
	m_near_hidden.clearAll();
	if (m_block_states.size() <= most) {
		m_block_states.clearAll(BlockStateTable::OCCLUDED);
		return;
	}
	const s16 keep_d = m_limits.max_send_distance + 2;
	size_t sent_left = 0;
	m_block_states.rebuild([&](v3s16 p, u8 flags) {
		flags &= (u8)~BlockStateTable::OCCLUDED;
		if ((flags & BlockStateTable::SENT) && chebyshev(p, m_last_center) > keep_d)
			flags &= (u8)~BlockStateTable::SENT;
		sent_left += (flags & BlockStateTable::SENT) != 0;
		return flags;
	});
	m_sent_count = sent_left;
}

u8 RemoteClient::dropSentAndSending(v3s16 p)
{
	const u8 dropped =
			m_block_states.clear(p, BlockStateTable::SENT | BlockStateTable::SENDING);
	if (!dropped)
		return 0;
	m_near_sent.clear(p);
	m_near_known.clear(p);
	if (dropped & BlockStateTable::SENDING)
		dropFromSending(p);
	if (dropped & BlockStateTable::SENT)
		m_sent_count--;
	return dropped;
}

void RemoteClient::dropFromSending(v3s16 p)
{
	for (size_t i = 0; i < m_blocks_sending.size(); i++) {
		if (m_blocks_sending[i].first == p) {
			m_blocks_sending[i] = m_blocks_sending.back();
			m_blocks_sending.pop_back();
			break;
		}
	}
}

void RemoteClient::SentBlock(v3s16 p)
{
	// Setting the flag again changes nothing: one probe asks and sets.
	if (m_block_states.set(p, BlockStateTable::SENDING) & BlockStateTable::SENDING) {
		warningstream << "RemoteClient::SentBlock(): Sent block already in m_blocks_sending"
				<< std::endl;
		return;
	}
	m_near_sent.set(p);
	m_blocks_sending.emplace_back(p, 0.0f);
}

void RemoteClient::GotBlock(v3s16 p)
{
	const u8 had = m_block_states.replace(p, BlockStateTable::SENDING, BlockStateTable::SENT);
	if (!(had & BlockStateTable::SENDING)) {
		m_excess_gotblocks++;
		return;
	}
	dropFromSending(p);
	if (!(had & BlockStateTable::SENT))
		m_sent_count++;
	// The walk knows it sent from m_near_sent; what else the table holds
	// of p it asks again.
	m_near_known.clear(p);
	m_near_sent.set(p);
}

void RemoteClient::SetBlockNotSent(v3s16 p, bool low_priority)
{
	m_nothing_to_send_pause_timer = 0.0f;
	if (!m_block_states.mayHave(p))
		return;
	// Near the centre the cubes often know it was neither sent nor sending.
	if (m_near_known.has(p) && !m_near_sent.has(p))
		return;
	if (!dropSentAndSending(p))
		return;
	reopen(p);
	const s16 d = chebyshev(p, m_last_center);
	if (low_priority && d >= m_limits.cull_optimize_distance)
		return;
	if (d < m_nearest_unsent_d)
		m_nearest_unsent_d = d;
}

void RemoteClient::SetBlocksNotSent(const std::vector<v3s16> &blocks, bool low_priority)
{
	for (v3s16 p : blocks)
		SetBlockNotSent(p, low_priority);
}

void RemoteClient::fixupNodePrediction(InteractAction action, const PointedThing &pointed,
		bool only_if_sending)
{
	if (pointed.type != POINTEDTHING_NODE)
		return;
	if (action != INTERACT_DIGGING_COMPLETED && action != INTERACT_PLACE)
		return;
	auto mark = [&](v3s16 node) {
		const v3s16 bp = getNodeBlockPos(node);
		if (only_if_sending && !isBlockSending(bp))
			return;
		SetBlockNotSent(bp);
	};
	const v3s16 under = getNodeBlockPos(pointed.node_undersurface);
	mark(pointed.node_undersurface);
	if (action == INTERACT_PLACE && getNodeBlockPos(pointed.node_abovesurface) != under)
		mark(pointed.node_abovesurface);
}

void RemoteClient::ForgetBlock(v3s16 p)
{
	if (dropSentAndSending(p))
		reopen(p);
}

void RemoteClient::blocksLeftMap(const std::vector<v3s16> &positions, bool complete)
{
	if (!complete) {
		// Which ones is not known: the next walk looks at every position.
		for (OpenShell &open : m_open_shells)
			open.valid = false;
		m_near_made.clearAll();
		return;
	}
	// Most blocks that leave are far from this client: the distance and
	// the shell's list tell without probing the table.
	for (v3s16 p : positions) {
		m_near_made.clear(p);
		const s16 d = chebyshev(p, m_last_center);
		if ((size_t)d >= m_open_shells.size() || !m_open_shells[d].valid)
			continue;
		if (m_near_hidden.covers(p) ? m_near_hidden.has(p) :
				m_block_states.has(p, BlockStateTable::OCCLUDED))
			reopen(p);
	}
}

void RemoteClient::blocksMade(const std::vector<v3s16> &positions, bool complete)
{
	if (!complete) {
		m_near_absent.clearAll();
		for (OpenShell &open : m_open_shells)
			open.valid = false;
		return;
	}
	for (v3s16 p : positions) {
		if (m_near_absent.has(p)) {
			m_near_absent.clear(p);
			reopen(p);
		}
	}
}

void RemoteClient::reopen(v3s16 p)
{
	const s16 d = chebyshev(p, m_last_center);
	if ((size_t)d >= m_open_shells.size() || !m_open_shells[d].valid)
		return;
	const std::vector<v3s16> &positions = shell(d);
	const auto at = std::lower_bound(positions.begin(), positions.end(), p - m_last_center,
			shell_order);
	if (at == positions.end() || *at != p - m_last_center)
		return;
	const size_t index = (size_t)(at - positions.begin());
	OpenShell &open = m_open_shells[d];
	const u64 bit = (u64)1 << (index % 64);
	open.open[index / 64] |= bit;
	open.aside[index / 64] &= ~bit;
}

/*
	ClientInterface
*/

ClientInterface::ClientInterface(std::shared_ptr<con::IConnection> con) : m_con(std::move(con))
{
}

ClientInterface::~ClientInterface()
{
	std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
	m_client_of_peer.clear();
	m_clients.clear();
}

RemoteClient *ClientInterface::getClientNoEx(session_t peer_id, ClientState min_state)
{
	std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
	return lockedGetClientNoEx(peer_id, min_state);
}

RemoteClient *ClientInterface::lockedFind(session_t peer_id) const
{
	auto it = m_client_of_peer.find(peer_id);
	return it == m_client_of_peer.end() ? nullptr : it->second;
}

RemoteClient *ClientInterface::lockedGetClientNoEx(session_t peer_id, ClientState min_state)
{
	RemoteClient *client = lockedFind(peer_id);
	if (!client || client->getState() < min_state)
		return nullptr;
	return client;
}

ClientState ClientInterface::getClientState(session_t peer_id)
{
	std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
	RemoteClient *client = lockedFind(peer_id);
	return client ? client->getState() : CS_Invalid;
}

u16 ClientInterface::getProtocolVersion(session_t peer_id)
{
	std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
	RemoteClient *client = lockedFind(peer_id);
	return client ? client->getProtocolVersion() : 0;
}

std::vector<session_t> ClientInterface::getClientIDs(ClientState min_state)
{
	std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
	std::vector<session_t> ids;
	for (const auto &[id, client] : m_clients)
		if (client->getState() >= min_state)
			ids.push_back(id);
	return ids;
}

void ClientInterface::event(session_t peer_id, ClientStateEvent event)
{
	{
		std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
		RemoteClient *client = lockedFind(peer_id);
		if (!client)
			throw ClientNotFoundException("Client not found");
		client->notifyEvent(event);
	}
	if (event == CSE_ClientReady || event == CSE_SetDenied || event == CSE_Disconnect)
		UpdatePlayerList();
}

void ClientInterface::messageChannel(u16 command, u8 *channel, bool *reliable)
{
	// Bulk data (blocks, media files) has a channel of its own in the table
	// so that it cannot hold up chat, HUD and position corrections.
	if (command < TOCLIENT_NUM_MSG_TYPES && clientCommandFactoryTable[command].name) {
		*channel = clientCommandFactoryTable[command].channel;
		*reliable = clientCommandFactoryTable[command].reliable;
	} else {
		*channel = 0;
		*reliable = true;
	}
}

void ClientInterface::send(session_t peer_id, NetworkPacket *pkt)
{
	if (!m_con)
		return;
	u8 channel;
	bool reliable;
	messageChannel(pkt->getCommand(), &channel, &reliable);
	// Every datagram leaves from the transport's send thread: the step
	// only queues. A reliable send on the step's own thread cost it a
	// sendto per message (position corrections, object messages, HUD),
	// and a slow step made the next one slower. The transport keeps each
	// channel in the order of these calls.
	m_con->SendFromSendThread(peer_id, channel, pkt, reliable);
}

void ClientInterface::sendWithSharedTail(session_t peer_id, u16 command,
		std::string_view head, const std::shared_ptr<const std::string> &tail)
{
	u8 channel;
	bool reliable;
	messageChannel(command, &channel, &reliable);
	if (m_con) {
		m_con->SendWithSharedTail(peer_id, channel, command, head, tail, reliable);
		return;
	}
	// Without a connection, a whole message through send, which a
	// subclass may serve otherwise.
	NetworkPacket pkt(command, (u32)(head.size() + tail->size()), peer_id);
	pkt.putRawString(head);
	pkt.putRawString(*tail);
	send(peer_id, &pkt);
}

void ClientInterface::sendToAll(NetworkPacket *pkt, ClientState min_state)
{
	std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
	for (const auto &[id, client] : m_clients)
		if (client->getState() >= min_state)
			send(id, pkt);
}

bool ClientInterface::CreateClient(session_t peer_id)
{
	std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
	if (m_clients.count(peer_id)) {
		errorstream << "ClientInterface::CreateClient(): peer " << peer_id
				<< " already has a record" << std::endl;
		return false;
	}
	auto &client = m_clients[peer_id];
	client = std::make_unique<RemoteClient>(peer_id);
	m_client_of_peer[peer_id] = client.get();
	return true;
}

void ClientInterface::DeleteClient(session_t peer_id)
{
	{
		std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
		auto it = m_clients.find(peer_id);
		if (it == m_clients.end())
			return;
		it->second->notifyEvent(CSE_Disconnect);
		m_client_of_peer.erase(peer_id);
		m_clients.erase(it);
	}
	UpdatePlayerList();
}

void ClientInterface::markBlocksNotSent(const std::vector<v3s16> &blocks, bool low_priority)
{
	std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
	for (const auto &[id, client] : m_clients)
		if (client->getState() >= CS_Active)
			client->SetBlocksNotSent(blocks, low_priority);
}

std::vector<session_t> ClientInterface::step(float dtime)
{
	std::vector<session_t> stalled;
	std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
	m_print_info_timer += dtime;
	const bool print = m_print_info_timer >= 30.0f;
	if (print)
		m_print_info_timer = 0.0f;
	for (const auto &[id, client] : m_clients) {
		client->addTime(dtime);
		if (print) {
			verbosestream << "Client " << id << ": state=" << client_state_name(client->getState())
					<< " name=\"" << client->getName() << "\" uptime="
					<< (u32)client->getUptime() << "s" << std::endl;
		}
		const ClientState state = client->getState();
		if (state >= CS_Created && state <= CS_AwaitingInit2 &&
				client->getUptime() > HANDSHAKE_TIMEOUT)
			stalled.push_back(id);
	}
	return stalled;
}

std::vector<std::string> ClientInterface::getPlayerNames()
{
	std::lock_guard<std::mutex> lock(m_names_mutex);
	return m_clients_names;
}

void ClientInterface::UpdatePlayerList()
{
	std::vector<std::string> names;
	{
		std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
		for (const auto &[id, client] : m_clients)
			if (client->getState() >= CS_Active && !client->getName().empty())
				names.push_back(client->getName());
	}
	std::lock_guard<std::mutex> lock(m_names_mutex);
	m_clients_names = std::move(names);
}

bool ClientInterface::isUserLimitReached()
{
	u32 max_users = 15;
	if (g_settings && g_settings->exists("max_users"))
		max_users = g_settings->getU32("max_users");
	std::lock_guard<std::recursive_mutex> lock(m_clients_mutex);
	u32 count = 0;
	for (const auto &[id, client] : m_clients)
		if (client->getState() >= CS_Active)
			count++;
	return count >= max_users;
}

RemoteClient::~RemoteClient()
{
	resetChosenMech();
}

void RemoteClient::resetChosenMech()
{
	if (auth_data) {
		srp_verifier_delete(auth_data);
		auth_data = nullptr;
	}
	chosen_mech = AUTH_MECHANISM_NONE;
}

void RemoteClient::setEncryptedPassword(const std::string &pwd)
{
	if (pwd.rfind("#1#", 0) != 0)
		FATAL_ERROR("must be srp");
	enc_pwd = pwd;
	allowed_auth_mechs = AUTH_MECHANISM_SRP;
}
