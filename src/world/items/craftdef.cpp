#include "world/items/craftdef.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>

#include "base/math/numeric.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "world/common/gamedef.h"
#include "world/common/itemgroup.h"
#include "world/items/itemdef.h"

namespace
{

constexpr u32 HASH_SEED = 0xdeadbeef;
// Shapeless recipes with more group entries never match: the matching
// works on 16-bit vertex indices and keeps 65535 for "unreached".
constexpr size_t MAX_SHAPELESS_GROUPS = 30000;
// A new tool has this many uses: every wear value from 0 to 65535.
constexpr s32 TOOL_USES = 65536;

bool isGroupRecipeStr(const std::string &rec_name)
{
	return rec_name.size() >= 6 && rec_name.compare(0, 6, "group:") == 0;
}

bool hasGroupItem(const std::vector<std::string> &names)
{
	return std::any_of(names.begin(), names.end(), isGroupRecipeStr);
}

// The name of the stack an entry describes, through the aliases.
std::string craftGetItemName(const std::string &entry, IGameDef *gamedef)
{
	ItemStack item;
	item.deSerialize(entry, gamedef->getItemDefManager());
	return item.name;
}

std::vector<std::string> craftGetItemNames(const std::vector<std::string> &entries,
		IGameDef *gamedef)
{
	std::vector<std::string> result;
	result.reserve(entries.size());
	for (const std::string &entry : entries)
		result.push_back(craftGetItemName(entry, gamedef));
	return result;
}

std::vector<std::string> craftGetItemNames(const std::vector<ItemStack> &items)
{
	std::vector<std::string> result;
	result.reserve(items.size());
	for (const ItemStack &item : items)
		result.push_back(item.name);
	return result;
}

std::vector<ItemStack> craftGetItems(const std::vector<std::string> &entries,
		IGameDef *gamedef)
{
	std::vector<ItemStack> result;
	result.reserve(entries.size());
	for (const std::string &entry : entries)
		result.emplace_back(entry, 1, 0, gamedef->getItemDefManager());
	return result;
}

// An item string the recipe will parse later (its output, an entry, a
// replacement): refused now, while the mod that wrote it is registering.
void checkItemString(const std::string &s)
{
	ItemStack item;
	item.deSerialize(s, nullptr);
}

void checkItemStrings(const std::vector<std::string> &strings)
{
	for (const std::string &s : strings)
		checkItemString(s);
}

void checkReplacements(const CraftReplacements &replacements)
{
	for (const auto &pair : replacements.pairs)
		checkItemString(pair.second);
}

// Exact names match; a "group:a,b" entry matches a known item rating every
// listed group non-zero (negative ratings count).
bool inputItemMatchesRecipe(const std::string &inp_name, const std::string &rec_name,
		IItemDefManager *idef)
{
	if (inp_name == rec_name)
		return true;
	if (!isGroupRecipeStr(rec_name) || !idef->isKnown(inp_name))
		return false;
	const ItemDefinition &def = idef->get(inp_name);
	size_t start = 6;
	for (;;) {
		size_t end = rec_name.find(',', start);
		if (end == std::string::npos)
			end = rec_name.size();
		if (itemgroup_get(def.groups, rec_name.substr(start, end - start)) == 0)
			return false;
		if (end == rec_name.size())
			return true;
		start = end + 1;
	}
}

// The bounding box of the non-empty names of a grid of that width.
struct GridBounds
{
	unsigned min_x, max_x, min_y, max_y;
};

bool craftGetBounds(const std::vector<std::string> &names, unsigned width, GridBounds &b)
{
	bool found = false;
	for (size_t i = 0; i < names.size(); i++) {
		if (names[i].empty())
			continue;
		const unsigned x = i % width;
		const unsigned y = i / width;
		if (!found) {
			b = {x, x, y, y};
			found = true;
		} else {
			b.min_x = std::min(b.min_x, x);
			b.max_x = std::max(b.max_x, x);
			b.min_y = std::min(b.min_y, y);
			b.max_y = std::max(b.max_y, y);
		}
	}
	return found;
}

// A grid is as if padded with empty cells to whole rows.
const std::string &cellName(const std::vector<std::string> &names, size_t i)
{
	static const std::string empty;
	return i < names.size() ? names[i] : empty;
}

// Consumes one item of every occupied cell; a cell matching a replacement
// pair leaves the pair's item behind (in the cell when it held one item,
// else in output_replacements). Each pair serves one cell per craft.
void craftDecrementOrReplaceInput(CraftInput &input, std::vector<ItemStack> &output_replacements,
		const CraftReplacements &replacements, IGameDef *gamedef)
{
	IItemDefManager *idef = gamedef->getItemDefManager();
	if (replacements.pairs.empty()) {
		for (ItemStack &item : input.items) {
			if (item.count > 0)
				item.remove(1);
		}
		return;
	}

	std::vector<std::pair<std::string, std::string>> pairs = replacements.pairs;
	for (ItemStack &item : input.items) {
		if (item.count == 0)
			continue;
		auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto &pair) {
			return inputItemMatchesRecipe(item.name, pair.first, idef);
		});
		if (it == pairs.end()) {
			item.remove(1);
			continue;
		}
		ItemStack replacement;
		replacement.deSerialize(it->second, idef);
		if (item.count == 1) {
			item = replacement;
		} else {
			output_replacements.push_back(replacement);
			item.remove(1);
		}
		pairs.erase(it);
	}
}

std::string craftDumpMatrix(const std::vector<std::string> &entries, unsigned width)
{
	std::ostringstream os;
	os << "{ ";
	for (size_t i = 0; i < entries.size(); i++) {
		// A width of 0 (a recipe that never matches) prints as one row.
		if (i != 0)
			os << ((width != 0 && i % width == 0) ? "; " : ",");
		os << '"' << entries[i] << '"';
	}
	os << " }";
	return os.str();
}

// Empty when the two stacks are not one kind of repairable tool or the
// repair would wear the tool out.
ItemStack craftToolRepair(const ItemStack &item1, const ItemStack &item2,
		float additional_wear, IGameDef *gamedef)
{
	IItemDefManager *idef = gamedef->getItemDefManager();
	if (item1.count != 1 || item2.count != 1 || item1.name != item2.name)
		return ItemStack();
	const ItemDefinition &def = idef->get(item1.name);
	if (def.type != ITEM_TOOL || itemgroup_get(def.groups, "disable_repair") == 1)
		return ItemStack();

	// Uses left add up: (65536 - wear1) + (65536 - wear2) - extra, as wear.
	const s32 overlap = (s32)item1.wear + (s32)item2.wear - TOOL_USES;
	const float new_wear = std::floor(additional_wear * 65536.0f + 0.5f) + (float)overlap;
	// Also refuses NaN, and huge values that no integer holds.
	if (!(new_wear < (float)TOOL_USES))
		return ItemStack();
	ItemStack repaired = item1;
	repaired.wear = new_wear < 0.0f ? 0 : (u16)(s32)new_wear;
	return repaired;
}

// The first two stacks holding items, in grid order; false when there are
// fewer, or (with refuse_third) more.
bool getToolRepairPair(const CraftInput &input, bool refuse_third,
		const ItemStack *&item1, const ItemStack *&item2)
{
	item1 = item2 = nullptr;
	for (const ItemStack &item : input.items) {
		if (item.count == 0)
			continue;
		if (!item1) {
			item1 = &item;
		} else if (!item2) {
			item2 = &item;
		} else if (refuse_third) {
			return false;
		} else {
			break;
		}
	}
	return item2 != nullptr;
}

// The one item of a cooking or fuel input, if there is exactly one.
bool getSingleItemName(const CraftInput &input, std::string &name)
{
	size_t found = 0;
	for (const ItemStack &item : input.items) {
		if (item.name.empty())
			continue;
		name = item.name;
		found++;
	}
	return found == 1;
}

} // namespace

/*
	Records
*/

bool CraftInput::empty() const
{
	return std::all_of(items.begin(), items.end(),
			[](const ItemStack &item) { return item.count == 0; });
}

std::string CraftReplacements::dump() const
{
	std::ostringstream os;
	os << "{";
	for (size_t i = 0; i < pairs.size(); i++) {
		if (i != 0)
			os << ",";
		os << '"' << pairs[i].first << "\"=>\"" << pairs[i].second << '"';
	}
	os << "}";
	return os.str();
}

std::string CraftOutput::dump() const
{
	std::ostringstream os;
	os << "(item=\"" << item << "\", time=" << time
	   << ", replacements=" << replacements.dump() << ")";
	return os.str();
}

u64 getHashForGrid(CraftHashType type, const std::vector<std::string> &grid_names)
{
	switch (type) {
	case CRAFT_HASH_ITEM_NAMES: {
		std::string joined;
		for (const std::string &name : grid_names) {
			if (name.empty())
				continue;
			if (!joined.empty())
				joined += '\n';
			joined += name;
		}
		return murmur_hash_64_ua(joined.data(), joined.size(), HASH_SEED);
	}
	case CRAFT_HASH_COUNT:
		return std::count_if(grid_names.begin(), grid_names.end(),
				[](const std::string &name) { return !name.empty(); });
	case CRAFT_HASH_UNHASHED:
		return 0;
	}
	FATAL_ERROR("Unknown craft hash type");
}

bool hopcroft_karp_can_match_all(const std::vector<std::vector<u16>> &graph)
{
	constexpr u16 UNREACHED = 65535;
	const size_t n_size = graph.size();
	if (n_size == 0)
		return true;
	sanity_check(n_size < UNREACHED);
	// n is the "free" mark and the sink of the layered search.
	const u16 n = (u16)n_size;

	std::vector<u16> pair_u(n + 1, n), pair_v(n + 1, n), dist(n + 1);
	std::vector<u16> queue;
	queue.reserve(n);
	// Per vertex, the next edge to try in this phase: an edge that led
	// nowhere stays useless until the layers are rebuilt.
	std::vector<u32> next_edge(n);
	std::vector<u16> path;
	size_t matched = 0;

	// Depth-first along the layers from a free left vertex; an explicit
	// stack, as paths can be thousands of vertices long.
	auto augment = [&](u16 root) {
		path.clear();
		path.push_back(root);
		while (!path.empty()) {
			const u16 u = path.back();
			if (u == n) {
				// Flip the matching along the path.
				for (size_t k = path.size() - 1; k-- > 0;) {
					const u16 pu = path[k];
					const u16 v = graph[pu][next_edge[pu]];
					pair_v[v] = pu;
					pair_u[pu] = v;
				}
				return true;
			}
			const std::vector<u16> &adj = graph[u];
			bool descended = false;
			while (next_edge[u] < adj.size()) {
				const u16 w = pair_v[adj[next_edge[u]]];
				if (dist[w] == dist[u] + 1) {
					path.push_back(w);
					descended = true;
					break;
				}
				next_edge[u]++;
			}
			if (!descended) {
				dist[u] = UNREACHED;
				path.pop_back();
				if (!path.empty())
					next_edge[path.back()]++;
			}
		}
		return false;
	};

	for (;;) {
		// Layers by breadth-first search from the free left vertices.
		queue.clear();
		for (u16 u = 0; u < n; u++) {
			if (pair_u[u] == n) {
				dist[u] = 0;
				queue.push_back(u);
			} else {
				dist[u] = UNREACHED;
			}
		}
		dist[n] = UNREACHED;
		for (size_t qi = 0; qi < queue.size(); qi++) {
			const u16 u = queue[qi];
			if (dist[u] >= dist[n])
				continue;
			for (u16 v : graph[u]) {
				const u16 w = pair_v[v];
				if (dist[w] == UNREACHED) {
					dist[w] = dist[u] + 1;
					if (w != n)
						queue.push_back(w);
				}
			}
		}
		if (dist[n] == UNREACHED)
			break;

		std::fill(next_edge.begin(), next_edge.end(), 0);
		for (u16 u = 0; u < n; u++) {
			if (pair_u[u] == n && augment(u))
				matched++;
		}
	}
	return matched == n;
}

/*
	Shaped
*/

CraftDefinitionShaped::CraftDefinitionShaped(const std::string &output_, unsigned int width_,
		const std::vector<std::string> &recipe_, const CraftReplacements &replacements_) :
	output(output_), width(width_), recipe(recipe_), replacements(replacements_)
{
	checkItemString(output);
	checkItemStrings(recipe);
	checkReplacements(replacements);
	priority = hasGroupItem(recipe) ? CRAFT_PRIORITY_SHAPED_GROUPS : CRAFT_PRIORITY_SHAPED;
}

bool CraftDefinitionShaped::check(const CraftInput &input, IGameDef *gamedef) const
{
	if (input.method != CRAFT_METHOD_NORMAL)
		return false;

	const std::vector<std::string> inp_names = craftGetItemNames(input.items);
	const unsigned inp_width = input.width;
	if (inp_width == 0)
		return false;
	GridBounds inp;
	if (!craftGetBounds(inp_names, inp_width, inp))
		return false;

	std::vector<std::string> resolved;
	if (!hash_inited)
		resolved = craftGetItemNames(recipe, gamedef);
	const std::vector<std::string> &rec_names = hash_inited ? recipe_names : resolved;
	const unsigned rec_width = width;
	if (rec_width == 0)
		return false;
	GridBounds rec;
	if (!craftGetBounds(rec_names, rec_width, rec))
		return false;

	if (inp.max_x - inp.min_x != rec.max_x - rec.min_x ||
			inp.max_y - inp.min_y != rec.max_y - rec.min_y)
		return false;

	IItemDefManager *idef = gamedef->getItemDefManager();
	const unsigned box_w = inp.max_x - inp.min_x + 1;
	const unsigned box_h = inp.max_y - inp.min_y + 1;
	for (unsigned dy = 0; dy < box_h; dy++) {
		for (unsigned dx = 0; dx < box_w; dx++) {
			const size_t i = (size_t)(inp.min_y + dy) * inp_width + inp.min_x + dx;
			const size_t r = (size_t)(rec.min_y + dy) * rec_width + rec.min_x + dx;
			if (!inputItemMatchesRecipe(cellName(inp_names, i), cellName(rec_names, r), idef))
				return false;
		}
	}
	return true;
}

CraftOutput CraftDefinitionShaped::getOutput(const CraftInput &input, IGameDef *gamedef) const
{
	return CraftOutput(output, 0, replacements);
}

CraftInput CraftDefinitionShaped::getInput(const CraftOutput &output, IGameDef *gamedef) const
{
	return CraftInput(CRAFT_METHOD_NORMAL, width, craftGetItems(recipe, gamedef));
}

void CraftDefinitionShaped::decrementInput(CraftInput &input,
		std::vector<ItemStack> &output_replacements, IGameDef *gamedef) const
{
	craftDecrementOrReplaceInput(input, output_replacements, replacements, gamedef);
}

u64 CraftDefinitionShaped::getHash(CraftHashType type) const
{
	std::vector<std::string> sorted = recipe_names;
	std::sort(sorted.begin(), sorted.end());
	return getHashForGrid(type, sorted);
}

void CraftDefinitionShaped::initHash(IGameDef *gamedef)
{
	if (hash_inited)
		return;
	recipe_names = craftGetItemNames(recipe, gamedef);
	hash_type = hasGroupItem(recipe_names) ? CRAFT_HASH_COUNT : CRAFT_HASH_ITEM_NAMES;
	hash_inited = true;
}

std::string CraftDefinitionShaped::dump() const
{
	std::ostringstream os;
	os << "(shaped, output=\"" << output << "\", recipe=" << craftDumpMatrix(recipe, width)
	   << ", replacements=" << replacements.dump() << ")";
	return os.str();
}

/*
	Shapeless
*/

CraftDefinitionShapeless::CraftDefinitionShapeless(const std::string &output_,
		const std::vector<std::string> &recipe_, const CraftReplacements &replacements_) :
	output(output_), recipe(recipe_), replacements(replacements_)
{
	checkItemString(output);
	checkItemStrings(recipe);
	checkReplacements(replacements);
	priority = hasGroupItem(recipe) ? CRAFT_PRIORITY_SHAPELESS_GROUPS : CRAFT_PRIORITY_SHAPELESS;
}

bool CraftDefinitionShapeless::check(const CraftInput &input, IGameDef *gamedef) const
{
	if (input.method != CRAFT_METHOD_NORMAL)
		return false;

	std::vector<std::string> input_filtered;
	for (const ItemStack &item : input.items) {
		if (!item.name.empty())
			input_filtered.push_back(item.name);
	}
	if (input_filtered.size() != recipe.size())
		return false;
	std::sort(input_filtered.begin(), input_filtered.end());

	std::vector<std::string> resolved;
	if (!hash_inited) {
		resolved = craftGetItemNames(recipe, gamedef);
		std::sort(resolved.begin(), resolved.end());
	}
	const std::vector<std::string> &rec = hash_inited ? recipe_names : resolved;

	std::vector<std::string> plain, groups;
	for (const std::string &name : rec)
		(isGroupRecipeStr(name) ? groups : plain).push_back(name);

	// Every plain entry takes one equal input item.
	std::vector<std::string> remaining;
	std::set_difference(input_filtered.begin(), input_filtered.end(), plain.begin(),
			plain.end(), std::back_inserter(remaining));
	if (input_filtered.size() != remaining.size() + plain.size())
		return false;

	if (groups.size() > MAX_SHAPELESS_GROUPS) {
		errorstream << "Too many groups in shapless craft." << std::endl;
		return false;
	}

	// The rest go to the group entries. Equal items and equal entries sit
	// next to each other (both are sorted), so each distinct pair is
	// matched once and the answer copied to its whole block of edges.
	IItemDefManager *idef = gamedef->getItemDefManager();
	std::vector<std::vector<u16>> graph(remaining.size());
	for (size_t u = 0; u < remaining.size(); u++) {
		if (u > 0 && remaining[u] == remaining[u - 1]) {
			graph[u] = graph[u - 1];
			continue;
		}
		for (size_t v = 0; v < groups.size();) {
			size_t run_end = v + 1;
			while (run_end < groups.size() && groups[run_end] == groups[v])
				run_end++;
			if (inputItemMatchesRecipe(remaining[u], groups[v], idef)) {
				for (size_t k = v; k < run_end; k++)
					graph[u].push_back((u16)k);
			}
			v = run_end;
		}
	}
	return hopcroft_karp_can_match_all(graph);
}

CraftOutput CraftDefinitionShapeless::getOutput(const CraftInput &input, IGameDef *gamedef) const
{
	return CraftOutput(output, 0, replacements);
}

CraftInput CraftDefinitionShapeless::getInput(const CraftOutput &output, IGameDef *gamedef) const
{
	return CraftInput(CRAFT_METHOD_NORMAL, 0, craftGetItems(recipe, gamedef));
}

void CraftDefinitionShapeless::decrementInput(CraftInput &input,
		std::vector<ItemStack> &output_replacements, IGameDef *gamedef) const
{
	craftDecrementOrReplaceInput(input, output_replacements, replacements, gamedef);
}

u64 CraftDefinitionShapeless::getHash(CraftHashType type) const
{
	return getHashForGrid(type, recipe_names);
}

void CraftDefinitionShapeless::initHash(IGameDef *gamedef)
{
	if (hash_inited)
		return;
	recipe_names = craftGetItemNames(recipe, gamedef);
	std::sort(recipe_names.begin(), recipe_names.end());
	hash_type = hasGroupItem(recipe_names) ? CRAFT_HASH_COUNT : CRAFT_HASH_ITEM_NAMES;
	hash_inited = true;
}

std::string CraftDefinitionShapeless::dump() const
{
	std::ostringstream os;
	os << "(shapeless, output=\"" << output
	   << "\", recipe=" << craftDumpMatrix(recipe, recipe.size())
	   << ", replacements=" << replacements.dump() << ")";
	return os.str();
}

/*
	Tool repair
*/

CraftDefinitionToolRepair::CraftDefinitionToolRepair(float additional_wear_) :
	additional_wear(additional_wear_)
{
	priority = CRAFT_PRIORITY_TOOL_REPAIR;
}

bool CraftDefinitionToolRepair::check(const CraftInput &input, IGameDef *gamedef) const
{
	if (input.method != CRAFT_METHOD_NORMAL)
		return false;
	const ItemStack *item1, *item2;
	if (!getToolRepairPair(input, true, item1, item2))
		return false;
	return !craftToolRepair(*item1, *item2, additional_wear, gamedef).empty();
}

CraftOutput CraftDefinitionToolRepair::getOutput(const CraftInput &input, IGameDef *gamedef) const
{
	const ItemStack *item1, *item2;
	if (!getToolRepairPair(input, false, item1, item2))
		return CraftOutput("", 0);
	const ItemStack repaired = craftToolRepair(*item1, *item2, additional_wear, gamedef);
	return CraftOutput(repaired.getItemString(true), 0);
}

CraftInput CraftDefinitionToolRepair::getInput(const CraftOutput &output, IGameDef *gamedef) const
{
	return CraftInput(CRAFT_METHOD_NORMAL, 0, {ItemStack()});
}

void CraftDefinitionToolRepair::decrementInput(CraftInput &input,
		std::vector<ItemStack> &output_replacements, IGameDef *gamedef) const
{
	craftDecrementOrReplaceInput(input, output_replacements, CraftReplacements(), gamedef);
}

u64 CraftDefinitionToolRepair::getHash(CraftHashType type) const
{
	// Two tools: found in the count bucket 2.
	return 2;
}

void CraftDefinitionToolRepair::initHash(IGameDef *gamedef)
{
	hash_type = CRAFT_HASH_COUNT;
}

std::string CraftDefinitionToolRepair::dump() const
{
	std::ostringstream os;
	os << "(toolrepair, additional_wear=" << additional_wear << ")";
	return os.str();
}

/*
	Cooking and fuel
*/

namespace
{

// Cooking and fuel recipes have one entry, resolved at every check so that
// aliases keep applying after hashing.
bool checkSingleEntry(const CraftInput &input, CraftMethod method, const std::string &recipe,
		IGameDef *gamedef)
{
	if (input.method != method)
		return false;
	std::string name;
	if (!getSingleItemName(input, name))
		return false;
	return inputItemMatchesRecipe(name, craftGetItemName(recipe, gamedef),
			gamedef->getItemDefManager());
}

u64 singleEntryHash(CraftHashType type, const std::string &recipe_name)
{
	switch (type) {
	case CRAFT_HASH_ITEM_NAMES:
		return getHashForGrid(type, {recipe_name});
	case CRAFT_HASH_COUNT:
		return 1;
	case CRAFT_HASH_UNHASHED:
		return 0;
	}
	FATAL_ERROR("Unknown craft hash type");
}

CraftHashType singleEntryHashType(const std::string &recipe_name)
{
	return isGroupRecipeStr(recipe_name) ? CRAFT_HASH_COUNT : CRAFT_HASH_ITEM_NAMES;
}

CraftPriority singleEntryPriority(const std::string &recipe)
{
	return isGroupRecipeStr(recipe) ? CRAFT_PRIORITY_SHAPELESS_GROUPS : CRAFT_PRIORITY_SHAPELESS;
}

} // namespace

CraftDefinitionCooking::CraftDefinitionCooking(const std::string &output_,
		const std::string &recipe_, float cooktime_, const CraftReplacements &replacements_) :
	output(output_), recipe(recipe_), cooktime(cooktime_), replacements(replacements_)
{
	checkItemString(output);
	checkItemString(recipe);
	checkReplacements(replacements);
	priority = singleEntryPriority(recipe);
}

bool CraftDefinitionCooking::check(const CraftInput &input, IGameDef *gamedef) const
{
	return checkSingleEntry(input, CRAFT_METHOD_COOKING, recipe, gamedef);
}

CraftOutput CraftDefinitionCooking::getOutput(const CraftInput &input, IGameDef *gamedef) const
{
	return CraftOutput(output, cooktime, replacements);
}

CraftInput CraftDefinitionCooking::getInput(const CraftOutput &output, IGameDef *gamedef) const
{
	return CraftInput(CRAFT_METHOD_COOKING, 0, craftGetItems({recipe}, gamedef));
}

void CraftDefinitionCooking::decrementInput(CraftInput &input,
		std::vector<ItemStack> &output_replacements, IGameDef *gamedef) const
{
	craftDecrementOrReplaceInput(input, output_replacements, replacements, gamedef);
}

u64 CraftDefinitionCooking::getHash(CraftHashType type) const
{
	return singleEntryHash(type, recipe_name);
}

void CraftDefinitionCooking::initHash(IGameDef *gamedef)
{
	if (hash_inited)
		return;
	recipe_name = craftGetItemName(recipe, gamedef);
	hash_type = singleEntryHashType(recipe_name);
	hash_inited = true;
}

std::string CraftDefinitionCooking::dump() const
{
	std::ostringstream os;
	os << "(cooking, output=\"" << output << "\", recipe=\"" << recipe
	   << "\", cooktime=" << cooktime << ")"
	   << ", replacements=" << replacements.dump() << ")";
	return os.str();
}

CraftDefinitionFuel::CraftDefinitionFuel(const std::string &recipe_, float burntime_,
		const CraftReplacements &replacements_) :
	recipe(recipe_), burntime(burntime_), replacements(replacements_)
{
	checkItemString(recipe);
	checkReplacements(replacements);
	priority = singleEntryPriority(recipe);
}

bool CraftDefinitionFuel::check(const CraftInput &input, IGameDef *gamedef) const
{
	return checkSingleEntry(input, CRAFT_METHOD_FUEL, recipe, gamedef);
}

CraftOutput CraftDefinitionFuel::getOutput(const CraftInput &input, IGameDef *gamedef) const
{
	return CraftOutput("", burntime, replacements);
}

CraftInput CraftDefinitionFuel::getInput(const CraftOutput &output, IGameDef *gamedef) const
{
	return CraftInput(CRAFT_METHOD_FUEL, 0, craftGetItems({recipe}, gamedef));
}

void CraftDefinitionFuel::decrementInput(CraftInput &input,
		std::vector<ItemStack> &output_replacements, IGameDef *gamedef) const
{
	craftDecrementOrReplaceInput(input, output_replacements, replacements, gamedef);
}

u64 CraftDefinitionFuel::getHash(CraftHashType type) const
{
	return singleEntryHash(type, recipe_name);
}

void CraftDefinitionFuel::initHash(IGameDef *gamedef)
{
	if (hash_inited)
		return;
	recipe_name = craftGetItemName(recipe, gamedef);
	hash_type = singleEntryHashType(recipe_name);
	hash_inited = true;
}

std::string CraftDefinitionFuel::dump() const
{
	std::ostringstream os;
	os << "(fuel, recipe=\"" << recipe << "\", burntime=" << burntime << ")"
	   << ", replacements=" << replacements.dump() << ")";
	return os.str();
}

/*
	Manager
*/

CCraftDefManager::~CCraftDefManager()
{
	clear();
}

bool CCraftDefManager::getCraftResult(CraftInput &input, CraftOutput &output,
		std::vector<ItemStack> &output_replacements, bool decrementInput,
		IGameDef *gamedef) const
{
	if (input.empty())
		return false;

	std::vector<std::string> names = craftGetItemNames(input.items);
	std::sort(names.begin(), names.end());

	IItemDefManager *idef = gamedef->getItemDefManager();
	CraftPriority best_priority = CRAFT_PRIORITY_NONE;
	const CraftDefinition *best = nullptr;
	for (u32 type = 0; type < CRAFT_HASH_TYPE_COUNT; type++) {
		const u64 hash = getHashForGrid((CraftHashType)type, names);
		const auto bucket = m_defs_by_hash[type].find(hash);
		if (bucket == m_defs_by_hash[type].end())
			continue;
		// Newest first: a recipe registered later overrides an equal one.
		const auto &defs = bucket->second;
		for (auto it = defs.rbegin(); it != defs.rend(); ++it) {
			const CraftDefinition *def = it->get();
			// Only a recipe that would beat the best so far is checked.
			if (def->getPriority() <= best_priority || !def->check(input, gamedef))
				continue;
			CraftOutput out = def->getOutput(input, gamedef);
			ItemStack product;
			product.deSerialize(out.item, idef);
			if (!idef->isKnown(product.name)) {
				warningstream << "Trying to craft non-existent \"" << out.item
						<< "\", ignoring recipe" << std::endl;
				continue;
			}
			output = std::move(out);
			best_priority = def->getPriority();
			best = def;
		}
	}
	if (!best)
		return false;
	if (decrementInput)
		best->decrementInput(input, output_replacements, gamedef);
	return true;
}

std::vector<CraftDefinition *> CCraftDefManager::getCraftRecipes(const CraftOutput &output,
		IGameDef *gamedef, unsigned limit) const
{
	std::vector<CraftDefinition *> result;
	const auto it = m_defs_by_output.find(output.item);
	if (it == m_defs_by_output.end())
		return result;
	const std::vector<CraftDefinition *> &defs = it->second;
	for (auto d = defs.rbegin(); d != defs.rend(); ++d) {
		if (limit != 0 && result.size() >= limit)
			break;
		result.push_back(*d);
	}
	return result;
}

std::string CCraftDefManager::dump() const
{
	std::ostringstream os;
	os << "Crafting definitions:\n";
	for (u32 type = 0; type < CRAFT_HASH_TYPE_COUNT; type++) {
		for (const auto &bucket : m_defs_by_hash[type]) {
			for (const auto &def : bucket.second) {
				os << "type " << type << " hash " << bucket.first << " def "
				   << def->dump() << "\n";
			}
		}
	}
	return os.str();
}

void CCraftDefManager::checkNotHashed() const
{
	// Mods may call this at any time; refusing keeps the server running
	// and the buckets intact.
	if (m_hashed)
		throw BaseException("Tried to modify craft recipes after hashing");
}

bool CCraftDefManager::clearCraftsByOutput(const CraftOutput &output, IGameDef *gamedef)
{
	const auto it = m_defs_by_output.find(output.item);
	if (it == m_defs_by_output.end())
		return false;
	checkNotHashed();

	auto &defs = unhashed();
	for (CraftDefinition *doomed : it->second) {
		defs.erase(std::remove_if(defs.begin(), defs.end(),
				[doomed](const auto &def) { return def.get() == doomed; }),
				defs.end());
	}
	m_defs_by_output.erase(it);
	return true;
}

bool CCraftDefManager::clearCraftsByInput(const CraftInput &input, IGameDef *gamedef)
{
	if (input.empty())
		return false;
	checkNotHashed();

	// Decide for every recipe first: a check that throws changes nothing.
	auto &defs = unhashed();
	std::vector<bool> doomed(defs.size());
	bool any = false;
	for (size_t i = 0; i < defs.size(); i++) {
		doomed[i] = defs[i]->check(input, gamedef);
		any = any || doomed[i];
	}
	if (!any)
		return false;

	std::vector<std::unique_ptr<CraftDefinition>> kept;
	std::vector<std::unique_ptr<CraftDefinition>> deleted;
	for (size_t i = 0; i < defs.size(); i++)
		(doomed[i] ? deleted : kept).push_back(std::move(defs[i]));
	for (auto &by_output : m_defs_by_output) {
		std::vector<CraftDefinition *> &list = by_output.second;
		list.erase(std::remove_if(list.begin(), list.end(),
				[&](CraftDefinition *def) {
					return std::any_of(deleted.begin(), deleted.end(),
							[def](const auto &d) { return d.get() == def; });
				}),
				list.end());
	}
	defs = std::move(kept);
	return true;
}

void CCraftDefManager::registerCraft(std::unique_ptr<CraftDefinition> def, IGameDef *gamedef)
{
	if (g_logger.hasOutput(LL_TRACE)) {
		tracestream << "registerCraft: registering craft definition: " << def->dump()
				<< std::endl;
	}
	// Resolved first: a recipe whose output does not parse is not kept.
	const std::string output_name =
			craftGetItemName(def->getOutput(CraftInput(), gamedef).item, gamedef);
	CraftDefinition *raw = def.get();
	unhashed().push_back(std::move(def));
	m_defs_by_output[output_name].push_back(raw);
}

void CCraftDefManager::clear()
{
	m_defs_by_output.clear();
	for (Buckets &buckets : m_defs_by_hash)
		buckets.clear();
	m_hashed = false;
}

void CCraftDefManager::initHashes(IGameDef *gamedef)
{
	auto &defs = unhashed();
	// Every recipe resolves its names before any moves, so a recipe whose
	// entry does not parse leaves the manager as it was.
	std::vector<std::pair<CraftHashType, u64>> places;
	places.reserve(defs.size());
	for (const auto &def : defs) {
		def->initHash(gamedef);
		const CraftHashType type = def->getHashType();
		places.emplace_back(type, def->getHash(type));
	}
	std::vector<std::unique_ptr<CraftDefinition>> pending;
	pending.swap(defs);
	for (size_t i = 0; i < pending.size(); i++)
		m_defs_by_hash[places[i].first][places[i].second].push_back(std::move(pending[i]));
	m_hashed = true;
}

std::unique_ptr<IWritableCraftDefManager> createCraftDefManager()
{
	return std::make_unique<CCraftDefManager>();
}
