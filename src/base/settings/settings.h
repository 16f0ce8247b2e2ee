// The layered settings store.
//
// A Settings object maps names to entries; an entry is a value text or a
// nested group (itself a Settings object). Values are stored as text and
// converted by the typed getters and setters at each access.
//
// Stores stack in layers: a lookup that misses in one store continues in the
// nearest store below it in its hierarchy. The global stack, g_hierarchy,
// holds the built-in defaults (SL_BUILTIN), the selected game's settings
// (SL_GAME_CONFIG) and the user configuration (SL_GLOBAL), which is
// g_settings. Code that caches a setting registers a change callback and
// deregisters it, by its user data, when it goes away.
//
// Locks: every store has an entry lock (its entries) and a callback lock
// (its callback lists). A lookup holds one store's entry lock at a time and
// returns copies, so a concurrent writer never frees what a reader holds;
// groups are shared, never owned by two stores. Callbacks run with the
// callback lock held: they may read any setting but must not change,
// register or deregister anything on the same store.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/system/types.h"

class Settings;
struct FlagDesc;
struct NoiseParams;

// Command-line option kinds: a value option takes the next argument, a
// flag stands alone and is stored as "true".
enum ValueType : u8
{
	VALUE_STRING,
	VALUE_FLAG,
};

struct ValueSpec
{
	ValueSpec(ValueType a_type, const char *a_help = nullptr) :
		type(a_type), help(a_help)
	{}

	ValueType type;
	// Already translated; null prints no text.
	const char *help;
};

struct SettingsEntry
{
	SettingsEntry() = default;
	explicit SettingsEntry(const std::string &value_) : value(value_) {}
	explicit SettingsEntry(std::shared_ptr<Settings> group_) :
		group(std::move(group_)), is_group(true)
	{}

	std::string value;               // empty for a group
	std::shared_ptr<Settings> group; // null for a value
	bool is_group = false;
};

typedef std::unordered_map<std::string, SettingsEntry> SettingEntries;

typedef void (*ChangedCallbackFn)(const std::string &name, void *data);

enum SettingsLayer
{
	SL_BUILTIN,
	SL_GAME_CONFIG,
	SL_GLOBAL,
	SL_TOTAL_COUNT,
};

// What one line of settings text is (settings_file.cpp).
enum SettingsLineKind
{
	LINE_EMPTY = 0,
	LINE_INVALID = 1,
	LINE_COMMENT = 2,
	LINE_KEY_VALUE = 3,
	LINE_END = 4,
	LINE_GROUP_START = 5,
	LINE_MULTILINE_START = 6,
};

class SettingsHierarchy
{
public:
	// The given store (which may be null) becomes slot 0; a store of
	// another hierarchy there chains the two.
	SettingsHierarchy(Settings *fallback = nullptr);
	SettingsHierarchy(const SettingsHierarchy &) = delete;
	SettingsHierarchy &operator=(const SettingsHierarchy &) = delete;

	// Null for an empty slot; throws BaseException for an index outside
	// the list.
	Settings *getLayer(int layer) const;

private:
	friend class Settings;

	// The nearest non-empty slot below the index, or null.
	Settings *getParent(int layer) const;
	void onLayerCreated(int layer, Settings *obj);
	void onLayerRemoved(int layer);

	// Layers are entered and left while other threads may walk the list.
	mutable std::mutex m_mutex;
	std::vector<Settings *> m_layers;
};

class Settings
{
public:
	// A new store entered as that layer of g_hierarchy; the caller owns it.
	static Settings *createLayer(SettingsLayer sl, std::string_view end_tag = "");
	static Settings *getLayer(SettingsLayer sl);

	// A store outside any hierarchy.
	Settings(std::string_view end_tag = "");
	// A store entered into the hierarchy at the given layer; throws
	// BaseException when the layer is invalid or taken.
	Settings(std::string_view end_tag, SettingsHierarchy *h, int settings_layer);
	~Settings();

	Settings(const Settings &) = delete;
	// Copies the entries (groups deeply) and the callbacks of a store; both
	// stores must be outside any hierarchy, else the process stops.
	Settings &operator=(const Settings &other);

	// Fills the store from argv: "--name value", "--flag", bare arguments
	// as nonopt0, nonopt1 ... Returns false on the first bad argument after
	// writing one error line naming it.
	bool parseCommandLine(int argc, char *argv[],
			const std::map<std::string, ValueSpec> &allowed_options);

	// Lookups walk this store, then the layers below it. The getters throw
	// SettingNotFoundException when no layer has the name.
	SettingsEntry getEntry(const std::string &name) const;
	std::string get(const std::string &name) const;
	std::shared_ptr<Settings> getGroup(const std::string &name) const;
	bool exists(const std::string &name) const;
	// This store alone.
	bool existsLocal(const std::string &name) const;
	std::vector<std::string> getNames() const;

	bool getBool(const std::string &name) const;
	u16 getU16(const std::string &name) const;
	s16 getS16(const std::string &name) const;
	u32 getU32(const std::string &name) const;
	s32 getS32(const std::string &name) const;
	u64 getU64(const std::string &name) const;
	float getFloat(const std::string &name) const;
	// Clamped to [min, max]; a NaN stays NaN.
	float getFloat(const std::string &name, float min, float max) const;
	// Empty when the text is not three numbers.
	std::optional<v3f> getV3F(const std::string &name) const;
	// As getBool, but false instead of an exception for a missing name.
	bool getFlag(const std::string &name) const;

	// True and the value when the getter above succeeds; false and the
	// out-parameter untouched when the name is missing (or of the other kind).
	bool getNoEx(const std::string &name, std::string &val) const;
	bool getGroupNoEx(const std::string &name, std::shared_ptr<Settings> &val) const;
	bool getFloatNoEx(const std::string &name, float &val) const;
	bool getU16NoEx(const std::string &name, u16 &val) const;
	bool getS16NoEx(const std::string &name, s16 &val) const;
	// True whenever the name exists, even when the text is malformed.
	bool getV3FNoEx(const std::string &name, std::optional<v3f> &val) const;

	// The common store step; data is a std::string for a value or a
	// Settings (copied deeply) for a group. Runs no callbacks. False, with
	// one error line, when the name or value breaks the rules.
	bool setEntry(const std::string &name, const void *data, bool set_group);
	// Setters run the name's change callbacks after a successful store.
	bool set(const std::string &name, const std::string &value);
	bool setBool(const std::string &name, bool value);
	bool setS16(const std::string &name, s16 value);
	bool setU16(const std::string &name, u16 value);
	bool setS32(const std::string &name, s32 value);
	bool setU64(const std::string &name, u64 value);
	bool setFloat(const std::string &name, float value);
	bool setV3F(const std::string &name, v3f value);
	// Stores a copy of the group. Runs no callbacks.
	bool setGroup(const std::string &name, const Settings &group);
	// Stores into the defaults layer of g_hierarchy and runs that layer's
	// callbacks; stops the process on a store outside g_hierarchy.
	bool setDefault(const std::string &name, const std::string &value);
	// This store's own entry only; runs the callbacks when there was one.
	bool remove(const std::string &name);
	// Removes (and logs) every own name beginning with "secure.".
	void removeSecureSettings();

	void registerChangedCallback(const std::string &name, ChangedCallbackFn cbf,
			void *userdata = nullptr);
	// Returns how many registrations with this user data were removed.
	size_t deregisterAllChangedCallbacks(const void *userdata);

	static bool checkNameValid(std::string_view name);
	static bool checkValueValid(std::string_view value);

	// Settings text (settings_file.cpp). Reading adds to the store and runs
	// no callbacks; it stops after the end-tag line, leaving the rest of the
	// stream to the caller. False, with an info line, on text that ends
	// early; what was read before stays.
	bool readConfigFile(const char *filename);
	bool parseConfigLines(std::istream &is, std::string_view filename = "");
	// The whole store, names sorted, then the end-tag line.
	void writeLines(std::ostream &os, u32 tab_depth = 0) const;
	// Rewrites the file so that it holds the store while its comments,
	// order and spacing stay; writes nothing when nothing changed. False
	// when the write failed.
	bool updateConfigFile(const char *filename);
	// Copies the old text to os, updated to the store; true when the
	// content differs. Takes no lock of its own.
	bool updateConfigObject(std::istream &is, std::ostream &os, u32 tab_depth = 0);
	SettingsLineKind parseConfigObject(const std::string &line,
			std::string &name, std::string &value) const;
	// The lines of a multi-line value up to its closing quotes; the count
	// of lines read, or 0 when the value never closed.
	static std::string getMultiline(std::istream &is, size_t *num_lines = nullptr);
	static void printEntry(std::ostream &os, const std::string &name,
			const SettingsEntry &entry, u32 tab_depth = 0);

	// Flag settings (settings_flags.cpp): an upper layer overrides exactly
	// the flags its text mentions; a number replaces them all. A null table
	// means the one recorded for the name by the flag form of setDefault.
	u32 getFlagStr(const std::string &name, const FlagDesc *flagdesc,
			u32 *flagmask) const;
	bool getFlagStrNoEx(const std::string &name, u32 &val,
			const FlagDesc *flagdesc = nullptr) const;
	const FlagDesc *getFlagDescFallback(const std::string &name) const;
	bool setFlagStr(const std::string &name, u32 flags,
			const FlagDesc *flagdesc = nullptr, u32 flagmask = UINT32_MAX);
	// Records the table for the name and stores every row's name, with
	// "no" before those whose bit is clear, as the default.
	void setDefault(const std::string &name, const FlagDesc *flagdesc, u32 flags);

	// Noise parameters, as a group of named values or as one line
	// "offset, scale, (x, y, z), seed, octaves, persistence[, lacunarity]".
	// Fields whose keys are missing keep the caller's values.
	bool getNoiseParams(const std::string &name, NoiseParams &np) const;
	bool getNoiseParamsFromValue(const std::string &name, NoiseParams &np) const;
	bool getNoiseParamsFromGroup(const std::string &name, NoiseParams &np) const;
	// Stores a group; runs no callbacks.
	bool setNoiseParams(const std::string &name, const NoiseParams &np);

private:
	// Flag tables recorded by setDefault; written during start-up only.
	static std::unordered_map<std::string, const FlagDesc *> s_flags;

	typedef std::vector<std::pair<ChangedCallbackFn, void *>> CallbackList;

	// Calls use(entry) under the entry lock of the first store, walking
	// down the layers, that has the name; false when none has it.
	template <typename F>
	bool findEntry(const std::string &name, F &&use) const;
	std::string getValueText(const std::string &name) const;
	void doCallbacks(const std::string &name) const;
	// Copies the other store's entries into this one's; both locked.
	void copyEntriesFrom(const Settings &other);

	SettingEntries m_settings;
	std::unordered_map<std::string, CallbackList> m_callbacks;
	std::string m_end_tag;

	mutable std::mutex m_callback_mutex;
	// Guards m_settings; never held across layers or while callbacks run.
	mutable std::mutex m_mutex;

	SettingsHierarchy *m_hierarchy = nullptr;
	int m_settingslayer = -1;
};

extern SettingsHierarchy g_hierarchy;
// The user configuration; null before it is created and after it is gone.
extern Settings *g_settings;
// The main configuration file, written back after the client role.
extern std::string g_settings_path;
