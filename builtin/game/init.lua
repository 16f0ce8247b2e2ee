-- The game layer of the server's state: what mods register with, and the
-- functions and tables the engine calls.
local source = debug.getinfo(1, "S").source
local game_dir = source:sub(2):match("^(.*)[/\\]") or "."

dofile(game_dir .. "/constants.lua")
dofile(game_dir .. "/register.lua")
dofile(game_dir .. "/world.lua")
dofile(game_dir .. "/callbacks.lua")
dofile(game_dir .. "/item.lua")
dofile(game_dir .. "/misc_s.lua")
dofile(game_dir .. "/privileges.lua")
dofile(game_dir .. "/misc.lua")
dofile(game_dir .. "/detached_inventory.lua")
dofile(game_dir .. "/item_entity.lua")
dofile(game_dir .. "/falling.lua")
dofile(game_dir .. "/knockback.lua")
dofile(game_dir .. "/spawn.lua")
dofile(game_dir .. "/forceloading.lua")
dofile(game_dir .. "/hud.lua")
dofile(game_dir .. "/death_screen.lua")
dofile(game_dir .. "/voxelarea.lua")
dofile(game_dir .. "/auth.lua")
dofile(game_dir .. "/async.lua")
dofile(game_dir .. "/http.lua")
dofile(game_dir .. "/chat.lua")
dofile(game_dir .. "/../common/information_formspecs.lua")
dofile(game_dir .. "/features.lua")
dofile(game_dir .. "/deprecated.lua")

-- Last: from here on, globals a mod reads without declaring are reported.
dofile(game_dir .. "/../common/strict.lua")
