// Crafting recipes and the manager that picks the winning one.
//
// A recipe (CraftDefinition) is one of five kinds: a shaped grid, a
// shapeless list, tool repair, cooking and fuel. Each kind knows whether a
// CraftInput matches it, what it produces (CraftOutput), how one craft
// consumes the input and leaves replacement items behind, and a lookup
// hash. Recipe entries are item strings (only the name counts) or group
// requirements, "group:" followed by group names joined with ",".
//
// The manager owns every recipe. While the mods load, recipes sit in one
// unhashed bucket and every lookup tries all of them; once loading is done
// the server hashes them, so exact recipes are found by the hash of their
// sorted item names and recipes with groups by their number of items, and
// a lookup only checks the few recipes in three buckets. When several
// recipes match, the highest priority wins (exact beats groups, shaped
// beats shapeless), and among equals the most recently registered one.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "world/items/inventory.h"

class IGameDef;

enum CraftMethod : u32
{
	// Grid crafting.
	CRAFT_METHOD_NORMAL = 0,
	CRAFT_METHOD_COOKING = 1,
	CRAFT_METHOD_FUEL = 2,
};

enum CraftHashType : u32
{
	// Bucketed by the hash of the sorted item names.
	CRAFT_HASH_ITEM_NAMES = 0,
	// Bucketed by the number of items.
	CRAFT_HASH_COUNT = 1,
	// Not bucketed; also where every recipe waits before hashing.
	CRAFT_HASH_UNHASHED = 2,
};
constexpr u32 CRAFT_HASH_TYPE_COUNT = CRAFT_HASH_UNHASHED + 1;

// The higher priority wins when several recipes match.
enum CraftPriority : u32
{
	CRAFT_PRIORITY_NONE = 0,
	CRAFT_PRIORITY_TOOL_REPAIR = 1,
	CRAFT_PRIORITY_SHAPELESS_GROUPS = 2,
	CRAFT_PRIORITY_SHAPELESS = 3,
	CRAFT_PRIORITY_SHAPED_GROUPS = 4,
	CRAFT_PRIORITY_SHAPED = 5,
};

// What is laid out for crafting: the grid row by row, or the one stack of a
// cooking or fuel slot.
struct CraftInput
{
	CraftInput() = default;
	CraftInput(CraftMethod method_, unsigned int width_, const std::vector<ItemStack> &items_) :
		method(method_), width(width_), items(items_)
	{}

	// Every stack has count 0.
	bool empty() const;

	CraftMethod method = CRAFT_METHOD_NORMAL;
	// 0 where no grid applies.
	unsigned int width = 0;
	std::vector<ItemStack> items;
};

// Input items that leave another item behind when a craft consumes them:
// pairs of (input entry, replacement item string), tried in order.
struct CraftReplacements
{
	CraftReplacements() = default;
	CraftReplacements(std::initializer_list<std::pair<std::string, std::string>> pairs_) :
		pairs(pairs_)
	{}

	std::string dump() const;

	std::vector<std::pair<std::string, std::string>> pairs;
};

// A recipe's answer: the product's item string ("" for fuel), the cooking
// or burning time in seconds and the recipe's replacements.
struct CraftOutput
{
	CraftOutput() = default;
	CraftOutput(const std::string &item_, float time_,
			const CraftReplacements &replacements_ = CraftReplacements()) :
		item(item_), time(time_), replacements(replacements_)
	{}

	std::string dump() const;

	std::string item;
	float time = 0.0f;
	CraftReplacements replacements;
};

class CraftDefinition
{
public:
	CraftDefinition() = default;
	virtual ~CraftDefinition() = default;
	CraftDefinition(const CraftDefinition &) = delete;
	CraftDefinition &operator=(const CraftDefinition &) = delete;

	// "shaped", "shapeless", "toolrepair", "cooking" or "fuel".
	virtual std::string getName() const = 0;
	// Whether the input matches this recipe.
	virtual bool check(const CraftInput &input, IGameDef *gamedef) const = 0;
	virtual CraftOutput getOutput(const CraftInput &input, IGameDef *gamedef) const = 0;
	// A representative input, for showing the recipe.
	virtual CraftInput getInput(const CraftOutput &output, IGameDef *gamedef) const = 0;
	// Consumes one craft's worth of the input in place; replacement stacks
	// that do not stay in the grid are appended to output_replacements.
	virtual void decrementInput(CraftInput &input,
			std::vector<ItemStack> &output_replacements, IGameDef *gamedef) const = 0;

	CraftHashType getHashType() const { return hash_type; }
	CraftPriority getPriority() const { return priority; }
	virtual u64 getHash(CraftHashType type) const = 0;
	// Resolves the recipe's names once (aliases registered later no longer
	// apply) and chooses the hash type. Throws what parsing an entry throws.
	virtual void initHash(IGameDef *gamedef) = 0;

	// The recipe's one-line text form.
	virtual std::string dump() const = 0;

protected:
	CraftHashType hash_type = CRAFT_HASH_UNHASHED;
	CraftPriority priority = CRAFT_PRIORITY_NONE;
};

// The constructors below throw SerializationError when the output, an
// entry or a replacement is not a readable item string, so that the error
// reaches the mod that wrote the recipe instead of the first player who
// crafts.

// A grid of entries, matched wherever it sits in the input grid, never
// mirrored.
class CraftDefinitionShaped : public CraftDefinition
{
public:
	CraftDefinitionShaped(const std::string &output, unsigned int width,
			const std::vector<std::string> &recipe,
			const CraftReplacements &replacements);

	std::string getName() const override { return "shaped"; }
	bool check(const CraftInput &input, IGameDef *gamedef) const override;
	CraftOutput getOutput(const CraftInput &input, IGameDef *gamedef) const override;
	CraftInput getInput(const CraftOutput &output, IGameDef *gamedef) const override;
	void decrementInput(CraftInput &input, std::vector<ItemStack> &output_replacements,
			IGameDef *gamedef) const override;
	u64 getHash(CraftHashType type) const override;
	void initHash(IGameDef *gamedef) override;
	std::string dump() const override;

private:
	std::string output;
	unsigned int width;
	std::vector<std::string> recipe;
	// recipe resolved by initHash.
	std::vector<std::string> recipe_names;
	bool hash_inited = false;
	CraftReplacements replacements;
};

// A list of entries, matched in any cells of the grid. Group entries are
// assigned to items by maximum bipartite matching, not greedily.
class CraftDefinitionShapeless : public CraftDefinition
{
public:
	CraftDefinitionShapeless(const std::string &output,
			const std::vector<std::string> &recipe,
			const CraftReplacements &replacements);

	std::string getName() const override { return "shapeless"; }
	bool check(const CraftInput &input, IGameDef *gamedef) const override;
	CraftOutput getOutput(const CraftInput &input, IGameDef *gamedef) const override;
	CraftInput getInput(const CraftOutput &output, IGameDef *gamedef) const override;
	void decrementInput(CraftInput &input, std::vector<ItemStack> &output_replacements,
			IGameDef *gamedef) const override;
	u64 getHash(CraftHashType type) const override;
	void initHash(IGameDef *gamedef) override;
	std::string dump() const override;

private:
	std::string output;
	std::vector<std::string> recipe;
	// recipe resolved by initHash, sorted.
	std::vector<std::string> recipe_names;
	bool hash_inited = false;
	CraftReplacements replacements;
};

// Two worn tools of one kind make one tool with the uses of both, less
// additional_wear (a fraction of a new tool's uses; negative adds uses).
class CraftDefinitionToolRepair : public CraftDefinition
{
public:
	explicit CraftDefinitionToolRepair(float additional_wear);

	std::string getName() const override { return "toolrepair"; }
	bool check(const CraftInput &input, IGameDef *gamedef) const override;
	CraftOutput getOutput(const CraftInput &input, IGameDef *gamedef) const override;
	CraftInput getInput(const CraftOutput &output, IGameDef *gamedef) const override;
	void decrementInput(CraftInput &input, std::vector<ItemStack> &output_replacements,
			IGameDef *gamedef) const override;
	u64 getHash(CraftHashType type) const override;
	void initHash(IGameDef *gamedef) override;
	std::string dump() const override;

private:
	float additional_wear;
};

// One item cooked into another in cooktime seconds.
class CraftDefinitionCooking : public CraftDefinition
{
public:
	CraftDefinitionCooking(const std::string &output, const std::string &recipe,
			float cooktime, const CraftReplacements &replacements);

	std::string getName() const override { return "cooking"; }
	bool check(const CraftInput &input, IGameDef *gamedef) const override;
	CraftOutput getOutput(const CraftInput &input, IGameDef *gamedef) const override;
	CraftInput getInput(const CraftOutput &output, IGameDef *gamedef) const override;
	void decrementInput(CraftInput &input, std::vector<ItemStack> &output_replacements,
			IGameDef *gamedef) const override;
	u64 getHash(CraftHashType type) const override;
	void initHash(IGameDef *gamedef) override;
	std::string dump() const override;

private:
	std::string output;
	std::string recipe;
	std::string recipe_name;
	bool hash_inited = false;
	float cooktime;
	CraftReplacements replacements;
};

// One item that burns for burntime seconds; its output item is "".
class CraftDefinitionFuel : public CraftDefinition
{
public:
	CraftDefinitionFuel(const std::string &recipe, float burntime,
			const CraftReplacements &replacements);

	std::string getName() const override { return "fuel"; }
	bool check(const CraftInput &input, IGameDef *gamedef) const override;
	CraftOutput getOutput(const CraftInput &input, IGameDef *gamedef) const override;
	CraftInput getInput(const CraftOutput &output, IGameDef *gamedef) const override;
	void decrementInput(CraftInput &input, std::vector<ItemStack> &output_replacements,
			IGameDef *gamedef) const override;
	u64 getHash(CraftHashType type) const override;
	void initHash(IGameDef *gamedef) override;
	std::string dump() const override;

private:
	std::string recipe;
	std::string recipe_name;
	bool hash_inited = false;
	float burntime;
	CraftReplacements replacements;
};

// The read side, which crafting and the scripts' look-ups use.
class ICraftDefManager
{
public:
	ICraftDefManager() = default;
	virtual ~ICraftDefManager() = default;
	ICraftDefManager(const ICraftDefManager &) = delete;
	ICraftDefManager &operator=(const ICraftDefManager &) = delete;

	// Finds the winning recipe. On success sets output and, with
	// decrementInput, consumes the input in place and appends replacement
	// stacks that left the grid. Without a winner nothing changes.
	virtual bool getCraftResult(CraftInput &input, CraftOutput &output,
			std::vector<ItemStack> &output_replacements, bool decrementInput,
			IGameDef *gamedef) const = 0;
	// The recipes whose output is exactly output.item (no alias resolved),
	// newest first; at most limit of them unless limit is 0.
	virtual std::vector<CraftDefinition *> getCraftRecipes(const CraftOutput &output,
			IGameDef *gamedef, unsigned limit = 0) const = 0;
	virtual std::string dump() const = 0;
};

// The writing side, used while the mods load.
class IWritableCraftDefManager : public ICraftDefManager
{
public:
	// Delete recipes; true when anything was deleted. Once the recipes are
	// hashed, deleting one throws BaseException and deletes nothing.
	virtual bool clearCraftsByOutput(const CraftOutput &output, IGameDef *gamedef) = 0;
	virtual bool clearCraftsByInput(const CraftInput &input, IGameDef *gamedef) = 0;
	// Files a recipe; accepted at any time. Throws what resolving its
	// output throws, and then the recipe is not kept.
	virtual void registerCraft(std::unique_ptr<CraftDefinition> def, IGameDef *gamedef) = 0;
	// Deletes every recipe and returns to the unhashed state.
	virtual void clear() = 0;
	// Buckets every unhashed recipe; once, after the mods are loaded. When
	// a recipe's entry does not parse the error passes and nothing moves.
	virtual void initHashes(IGameDef *gamedef) = 0;
};

class CCraftDefManager : public IWritableCraftDefManager
{
public:
	CCraftDefManager() = default;
	~CCraftDefManager() override;

	bool getCraftResult(CraftInput &input, CraftOutput &output,
			std::vector<ItemStack> &output_replacements, bool decrementInput,
			IGameDef *gamedef) const override;
	std::vector<CraftDefinition *> getCraftRecipes(const CraftOutput &output,
			IGameDef *gamedef, unsigned limit = 0) const override;
	std::string dump() const override;

	bool clearCraftsByOutput(const CraftOutput &output, IGameDef *gamedef) override;
	bool clearCraftsByInput(const CraftInput &input, IGameDef *gamedef) override;
	void registerCraft(std::unique_ptr<CraftDefinition> def, IGameDef *gamedef) override;
	void clear() override;
	void initHashes(IGameDef *gamedef) override;

private:
	typedef std::unordered_map<u64, std::vector<std::unique_ptr<CraftDefinition>>> Buckets;

	// Throws once the recipes are hashed.
	void checkNotHashed() const;
	std::vector<std::unique_ptr<CraftDefinition>> &unhashed()
	{
		return m_defs_by_hash[CRAFT_HASH_UNHASHED][0];
	}

	bool m_hashed = false;
	// Per hash type; each bucket in the order of entry. Owns every recipe.
	Buckets m_defs_by_hash[CRAFT_HASH_TYPE_COUNT];
	// Resolved output name to the recipes making it, in registration order.
	std::unordered_map<std::string, std::vector<CraftDefinition *>> m_defs_by_output;
};

std::unique_ptr<IWritableCraftDefManager> createCraftDefManager();

// The lookup hash of a list of names; callers pass sorted names so that a
// grid and a recipe with the same items hash alike.
u64 getHashForGrid(CraftHashType type, const std::vector<std::string> &grid_names);

// Maximum bipartite matching (Hopcroft-Karp): whether every left vertex u
// can get its own right vertex among graph[u] (ascending right indices).
// Both sides have graph.size() vertices, at most 65534.
bool hopcroft_karp_can_match_all(const std::vector<std::vector<u16>> &graph);
