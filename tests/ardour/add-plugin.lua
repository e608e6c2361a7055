-- SPDX-License-Identifier: AGPL-3.0-or-later
-- In a fresh ardour7-lua: the plug-in by its URI on the session's track, the test's values
-- set through Ardour's own controls, and the session saved.
--
-- usage: ardour7-lua add-plugin.lua COMMON_LUA SESSION_DIR URI
local common = dofile (arg[1])
local dir, uri = arg[2], arg[3]

do
	local track = common.load (dir)
	local plugin = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
	assert (not plugin:isnil (), "Ardour does not find the LV2 " .. uri)
	assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "Ardour did not add the plug-in to the track")

	local insert = plugin:to_insert ()
	for _, setting in ipairs (common) do
		local port = common.port (insert:plugin (0), setting)
		if not ARDOUR.LuaAPI.set_processor_param (plugin, setting.which, setting.value) then
			error (string.format ("Ardour refused %s = %g", setting.name, setting.value))
		end
		print (string.format ("%s (port %d) set to %g", setting.name, port, common.control (insert, port):get_value ()))
	end

	assert (Session:save_state ("", false, false, false, false, false) == 0, "Ardour could not save the session")
end
common.close ()
