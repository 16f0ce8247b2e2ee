-- Forceloading kept across restarts: the blocks a mod forceloads (by block
-- position) are written to the world folder and forceloaded again when the
-- server starts, at most max_forceloaded_blocks of them. Transient ones
-- last until the server stops. Before the world exists the engine's own
-- functions answer, which refuse.
local raw_forceload = core.forceload_block
local raw_free = core.forceload_free_block

local FILE_NAME = "forceloaded_blocks.txt"

-- Block key -> true, for kept and for transient blocks.
local kept, transient = {}, {}
local held = 0
local world_ready = false

-- The block the engine takes the position for: each coordinate rounded.
local function block_of(pos)
	return {x = math.floor(pos.x + 0.5), y = math.floor(pos.y + 0.5), z = math.floor(pos.z + 0.5)}
end

local function key_of(block)
	return block.x .. "," .. block.y .. "," .. block.z
end

local function block_of_key(key)
	local x, y, z = key:match("^(%-?%d+),(%-?%d+),(%-?%d+)$")
	return x and {x = tonumber(x), y = tonumber(y), z = tonumber(z)}
end

local function default_limit()
	return tonumber(core.settings:get("max_forceloaded_blocks")) or 16
end

local function save()
	local path = core.get_worldpath() .. "/" .. FILE_NAME
	if not core.safe_file_write(path, core.serialize(kept)) then
		core.log("error", "Could not write the forceloaded blocks to " .. path)
	end
end

-- limit: how many blocks may be forceloaded at most (negative: no limit);
-- max_forceloaded_blocks when not given. False when the limit is reached.
function core.forceload_block(blockpos, is_transient, limit, ...)
	if not world_ready then
		return raw_forceload(blockpos, is_transient, limit, ...)
	end
	-- The engine checks the position and refuses what is not one.
	local block = block_of(blockpos)
	local key = key_of(block)
	if kept[key] or transient[key] then
		if not is_transient and not kept[key] then
			kept[key], transient[key] = true, nil
			save()
		end
		return true
	end
	limit = limit or default_limit()
	if limit >= 0 and held >= limit then
		return false
	end
	raw_forceload(blockpos)
	held = held + 1
	if is_transient then
		transient[key] = true
	else
		kept[key] = true
		save()
	end
	return true
end

function core.forceload_free_block(blockpos, ...)
	if not world_ready then
		return raw_free(blockpos, ...)
	end
	raw_free(blockpos)
	local key = key_of(block_of(blockpos))
	if kept[key] or transient[key] then
		held = held - 1
		transient[key] = nil
		if kept[key] then
			kept[key] = nil
			save()
		end
	end
end

-- Once the world is there: what was kept at the last run, up to the limit.
core.after(0, function()
	world_ready = true
	local path = core.get_worldpath() .. "/" .. FILE_NAME
	local file = io.open(path, "r")
	if not file then
		return
	end
	local text = file:read("*a")
	file:close()
	local stored = core.deserialize(text, true)
	if type(stored) ~= "table" then
		core.log("error", path .. " does not hold a table of blocks; no block is forceloaded")
		return
	end
	local keys = {}
	for key in pairs(stored) do
		if type(key) == "string" and block_of_key(key) then
			keys[#keys + 1] = key
		end
	end
	table.sort(keys)
	local limit = default_limit()
	for _, key in ipairs(keys) do
		if not kept[key] then
			if limit >= 0 and held >= limit then
				core.log("warning", "More blocks were forceloaded than max_forceloaded_blocks (" ..
					limit .. ") allows; the rest are let go")
				break
			end
			if not transient[key] then
				raw_forceload(block_of_key(key))
				held = held + 1
			end
			kept[key], transient[key] = true, nil
		end
	end
	save()
end)
