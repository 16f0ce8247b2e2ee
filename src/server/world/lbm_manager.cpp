#include "server/world/lbm_manager.h"

#include <algorithm>
#include <sstream>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "server/world/serverenvironment.h"
#include "world/block/mapblock.h"
#include "world/common/gamedef.h"
#include "world/nodes/nodedef.h"

namespace
{

bool is_valid_lbm_name(const std::string &name)
{
	if (name.empty())
		return false;
	return std::all_of(name.begin(), name.end(), [](char c) {
		return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
	});
}

// "name~time;" entries; text after the last ";" is not an entry. A name
// given twice keeps its later time. Names are returned in the order they
// first appear.
std::unordered_map<std::string, u32> parse_introduction_times(const std::string &times,
		std::vector<std::string> &order)
{
	std::unordered_map<std::string, u32> result;
	size_t pos = 0;
	for (size_t end; (end = times.find(';', pos)) != std::string::npos; pos = end + 1) {
		const std::string entry = times.substr(pos, end - pos);
		std::vector<std::string> parts = str_split(entry, '~');
		if (parts.size() != 2) {
			throw SerializationError("Introduction times entry \"" + entry +
					"\" requires exactly one '~'!");
		}
		std::string &name = parts[0];
		if (name.empty())
			throw SerializationError("LBM name is empty");
		if (name[0] == ':')
			name.erase(0, 1);
		// As a stream reads it: not a number is 0, too large the largest.
		u32 time = 0;
		std::istringstream(parts[1]) >> time;
		if (result.find(name) == result.end())
			order.push_back(name);
		result[name] = time;
	}
	return result;
}

} // namespace

/*
	LBMContentMapping
*/

void LBMContentMapping::addLBM(LoadingBlockModifierDef *lbm_def, IGameDef *gamedef)
{
	for (const auto &def : m_defs) {
		if (def.get() == lbm_def)
			FATAL_ERROR("Same LBM registered twice");
	}
	m_defs.emplace_back(lbm_def);

	const NodeDefManager *ndef = gamedef->getNodeDefManager();
	std::vector<content_t> ids;
	for (const std::string &name : lbm_def->trigger_contents) {
		if (ndef->getIds(name, ids))
			continue;
		const content_t c = gamedef->allocateUnknownNodeId(name);
		if (c == CONTENT_IGNORE) {
			warningstream << "Could not internalize node name \"" << name
					<< "\" while loading LBM \"" << lbm_def->name << "\"." << std::endl;
			continue;
		}
		ids.push_back(c);
	}
	std::sort(ids.begin(), ids.end());
	ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
	for (content_t c : ids)
		m_by_content[c].push_back(lbm_def);
}

const LBMContentMapping::LBMList *LBMContentMapping::lookup(content_t c) const
{
	auto it = m_by_content.find(c);
	return it == m_by_content.end() ? nullptr : &it->second;
}

/*
	LBMManager
*/

void LBMManager::addLBMDef(LoadingBlockModifierDef *lbm_def)
{
	std::unique_ptr<LoadingBlockModifierDef> def(lbm_def);
	if (m_ready_for_queries)
		FATAL_ERROR("attempted to modify LBMManager in query mode");

	if (!def->name.empty() && def->name[0] == ':')
		def->name.erase(0, 1);
	if (!is_valid_lbm_name(def->name)) {
		throw ModError("Error adding LBM \"" + def->name +
				"\": Does not follow naming conventions: "
				"Only characters [a-z0-9_:] are allowed.");
	}

	auto it = m_defs_by_name.find(def->name);
	if (it != m_defs_by_name.end()) {
		m_defs[it->second] = std::move(def);
		return;
	}
	m_defs_by_name.emplace(def->name, m_defs.size());
	m_defs.push_back(std::move(def));
}

void LBMManager::loadIntroductionTimes(const std::string &times, IGameDef *gamedef, u32 now)
{
	// Parsed whole first: a bad string leaves the manager as it was.
	std::vector<std::string> stored_order;
	const std::unordered_map<std::string, u32> stored =
			parse_introduction_times(times, stored_order);
	m_ready_for_queries = true;

	for (const std::string &name : stored_order) {
		if (m_defs_by_name.find(name) == m_defs_by_name.end()) {
			infostream << "LBMManager: LBM " << name << " is not registered. Discarding it."
					<< std::endl;
		}
	}

	for (std::unique_ptr<LoadingBlockModifierDef> &def : m_defs) {
		u32 time = now;
		if (def->run_at_every_load) {
			time = EVERY_LOAD;
		} else if (auto it = stored.find(def->name); it != stored.end()) {
			if (it->second > now) {
				warningstream << "LBMManager: LBM " << def->name
						<< " was introduced in the future. Pretending it's new." << std::endl;
			} else {
				time = it->second;
			}
		}
		m_mappings_by_time[time].addLBM(def.release(), gamedef);
	}
	m_defs.clear();
	m_defs_by_name.clear();

	infostream << "LBMManager: " << m_mappings_by_time.size()
			<< " unique times in lookup table" << std::endl;
}

std::string LBMManager::createIntroductionTimesString()
{
	if (!m_ready_for_queries)
		FATAL_ERROR("attempted to query on non fully set up LBMManager");

	std::ostringstream os;
	for (const auto &[time, mapping] : m_mappings_by_time) {
		for (const auto &def : mapping.getDefs()) {
			if (def->run_at_every_load)
				continue;
			os << def->name << '~' << time << ';';
		}
	}
	return os.str();
}

void LBMManager::applyLBMs(ServerEnvironment *env, MapBlock *block, u32 stamp, float dtime_s)
{
	if (!m_ready_for_queries)
		FATAL_ERROR("attempted to query on non fully set up LBMManager");

	// For each content: where it is in the block and the rules to run on
	// it, older introductions first, each rule once.
	struct Run
	{
		// Every mapping that knows the content finds the same nodes: only
		// the first one collects them, in a list that is cheap to grow.
		int collected_by = -1;
		std::vector<v3s16> collected;
		std::unordered_set<v3s16> positions;
		LBMContentMapping::LBMList lbms;
	};
	std::map<content_t, Run> runs;

	int mapping_index = 0;
	for (auto it = m_mappings_by_time.lower_bound(stamp); it != m_mappings_by_time.end();
			++it, ++mapping_index) {
		const LBMContentMapping &mapping = it->second;
		// Looked up once per stretch of equal contents.
		bool have_previous = false;
		content_t previous = CONTENT_IGNORE;
		Run *current = nullptr;
		for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
		for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
		for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
			const content_t c = block->getNodeNoCheck(x, y, z).getContent();
			if (!have_previous || c != previous) {
				have_previous = true;
				previous = c;
				current = nullptr;
				if (const LBMContentMapping::LBMList *lbms = mapping.lookup(c)) {
					Run &run = runs[c];
					for (LoadingBlockModifierDef *lbm : *lbms) {
						if (std::find(run.lbms.begin(), run.lbms.end(), lbm) == run.lbms.end())
							run.lbms.push_back(lbm);
					}
					if (run.collected_by < 0)
						run.collected_by = mapping_index;
					if (run.collected_by == mapping_index)
						current = &run;
				}
			}
			if (current)
				current->collected.emplace_back(x, y, z);
		}
	}
	if (runs.empty())
		return;

	const NodeDefManager *ndef = env->getGameDef()->getNodeDefManager();
	bool first_call = true;
	for (auto &[c, run] : runs) {
		run.positions.reserve(run.collected.size());
		run.positions.insert(run.collected.begin(), run.collected.end());
		if (g_logger.hasOutput(LL_TRACE)) {
			tracestream << "Running " << run.lbms.size() << " LBMs for node "
					<< ndef->get(c).name << " (" << run.positions.size() << "x) in block "
					<< block->getBlockPos() << std::endl;
		}
		for (LoadingBlockModifierDef *lbm : run.lbms) {
			// Earlier actions may have replaced nodes: they are not this
			// rule's any more.
			if (!first_call) {
				std::erase_if(run.positions, [&, c = c](const v3s16 &p) {
					return block->getNodeNoCheck(p).getContent() != c;
				});
			}
			if (run.positions.empty())
				break;
			lbm->trigger(env, block, run.positions, dtime_s);
			first_call = false;
			if (block->isOrphan())
				return;
		}
	}
}

std::vector<const LoadingBlockModifierDef *> LBMManager::getDefs() const
{
	std::vector<const LoadingBlockModifierDef *> defs;
	for (const auto &def : m_defs) {
		if (def)
			defs.push_back(def.get());
	}
	for (const auto &[time, mapping] : m_mappings_by_time) {
		for (const auto &def : mapping.getDefs())
			defs.push_back(def.get());
	}
	return defs;
}
