-- Tests only. "/probe grant <priv>" and "/probe revoke <priv>" change the
-- sender's privileges.
core.register_chatcommand("probe", {
	params = "grant <priv> | revoke <priv>",
	func = function(name, param)
		local verb, priv = param:match("^(%a+)%s+(%S+)$")
		if verb ~= "grant" and verb ~= "revoke" then
			return false, "usage: /probe grant|revoke <priv>"
		end
		local privs = core.get_player_privs(name)
		privs[priv] = (verb == "grant") or nil
		core.set_player_privs(name, privs)
		core.log("action", "toggle_probe: " .. verb .. " " .. priv .. " for " .. name)
		return true, verb .. " " .. priv
	end,
})
