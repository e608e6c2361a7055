-- SPDX-License-Identifier: AGPL-3.0-or-later
-- In a fresh ardour7-lua: the saved session loaded, Ardour's controls checked to hold the
-- values add-plugin.lua set, and the track rendered (common.bounce).
--
-- usage: ardour7-lua check-session.lua COMMON_LUA SESSION_DIR FRAMES FOLDER
local common = dofile (arg[1])
local dir, frames, folder = arg[2], math.tointeger (tonumber (arg[3])), arg[4]

do
	local track = common.load (dir)
	local plugin = track:nth_plugin (0)
	assert (not plugin:isnil (), "the saved session's track has no plug-in")
	local insert = plugin:to_insert ()

	local wrong = {}
	for _, setting in ipairs (common) do
		local port = common.port (insert:plugin (0), setting)
		local shown = common.control (insert, port):get_value ()
		local read = ARDOUR.LuaAPI.get_processor_param (plugin, setting.which, false)
		print (string.format ("%s (port %d): control %g, parameter %g", setting.name, port, shown, read))
		if shown ~= setting.value or read ~= setting.value then
			wrong[#wrong + 1] = string.format ("%s is %g, not %g", setting.name, shown, setting.value)
		end
	end
	if #wrong > 0 then
		error ("the loaded session's controls lost their values: " .. table.concat (wrong, "; "))
	end

	common.bounce (track, folder, "saved", frames)
end
common.close ()
