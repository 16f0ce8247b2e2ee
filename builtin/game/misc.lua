-- What the engine reads of the game layer besides callbacks.

-- The engine keeps the functions of media added at run time here, under
-- numeric tokens.
core.dynamic_media_callbacks = {}

-- The chat line sent for a player's message.
function core.format_chat_message(name, message)
	local fmt = "<@name> @message"
	if core.settings then
		fmt = core.settings:get("chat_message_format") or fmt
	end
	local replacements = {
		["@name"] = name,
		["@message"] = message,
		["@timestamp"] = os.date("%H:%M:%S"),
	}
	return (fmt:gsub("@%a+", function(word)
		return replacements[word]
	end))
end

-- Closes a player's form of that name; an empty name closes whichever form
-- the player has open. The client treats an empty form text as "close".
function core.close_formspec(player_name, formname)
	return core.show_formspec(player_name, formname, "")
end

-- A copy of a value without functions and userdata; tables met twice stay
-- shared in the copy.
local function plain_copy(value, copies)
	local t = type(value)
	if t == "function" or t == "userdata" or t == "thread" then
		return nil
	elseif t ~= "table" then
		return value
	end
	if copies[value] then
		return copies[value]
	end
	local copy = {}
	copies[value] = copy
	for k, v in pairs(value) do
		local ck, cv = plain_copy(k, copies), plain_copy(v, copies)
		if ck ~= nil and cv ~= nil then
			copy[ck] = cv
		end
	end
	return copy
end

-- Called once after the mods loaded; what it returns reaches every async
-- worker as core.transferred_globals.
function core.get_globals_to_transfer()
	local copies = {}
	return {
		registered_items = plain_copy(core.registered_items, copies),
		registered_nodes = plain_copy(core.registered_nodes, copies),
		registered_craftitems = plain_copy(core.registered_craftitems, copies),
		registered_tools = plain_copy(core.registered_tools, copies),
		registered_aliases = plain_copy(core.registered_aliases, copies),
	}
end
