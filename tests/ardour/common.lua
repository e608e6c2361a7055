-- SPDX-License-Identifier: AGPL-3.0-or-later
-- Shared by the Ardour test's scripts, each run in a fresh ardour7-lua: the values set on
-- the plug-in and how Ardour's Lua finds each control, loading and closing the session, and
-- rendering the track.
--
-- ARDOUR.LuaAPI counts a plug-in's parameters from 0 over its LV2 control ports only (inputs
-- and outputs alike, audio and atom ports skipped), so the LV2's port 4 (timeFree) is
-- parameter 0. Ardour's automation controls are keyed by the port index itself.
local settings = {
	{ which = 0, name = "Time Free", value = 300 },
	{ which = 1, name = "Time BPM", value = 11 }, -- "1/8 D"
	{ which = 2, name = "Sync", value = 0 },
	{ which = 3, name = "Filter", value = 2000 },
	{ which = 4, name = "Mix", value = 50 },
}

-- The control port behind parameter `which`, checked by its name: an LV2 without control
-- ports for its parameters (only lv2:Parameter properties) leaves Ardour nothing to set.
function settings.port (plugin, setting)
	local port, args = plugin:nth_parameter (setting.which, false)
	if not args[2] then
		error (string.format ("Ardour finds no parameter %d for %s", setting.which, setting.name))
	end
	local label = plugin:parameter_label (port)
	if label ~= setting.name or not plugin:parameter_is_input (port) then
		local found = {}
		for i = 0, plugin:parameter_count () - 1 do
			local p, a = plugin:nth_parameter (i, false)
			if a[2] then found[#found + 1] = plugin:parameter_label (p) end
		end
		error (string.format ("Ardour's parameter %d is '%s', not the input '%s': the controls Ardour offers are: %s",
			setting.which, label, setting.name, table.concat (found, ", ")))
	end
	return port
end

function settings.control (insert, port)
	return insert:to_automatable ():automation_control (
		Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
end

-- Loads the session in this fresh ardour7-lua, on Ardour's dummy backend (no sound card);
-- gives its track.
function settings.load (dir)
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "Ardour has no dummy backend")
	assert (load_session (dir, settings.sessionName), "Ardour could not load the session in " .. dir)
	local track = Session:route_by_name (settings.trackName)
	assert (not track:isnil (), "the saved session has no track " .. settings.trackName)
	return track
end

-- Closes the session once Lua holds nothing of it: a track or plug-in that a Lua variable
-- still holds would otherwise be destroyed after its session, when ardour7-lua ends.
function settings.close ()
	collectgarbage ()
	collectgarbage ()
	close_session ()
end

-- Renders frames [0, frames) of the track as Ardour's "bounce with processing" does: the
-- region played from disk through the track's processors (the plug-in and its automation, the
-- trim and the fader at 0 dB), up to the track's outputs, into a new region named NAME. Ardour
-- writes one file per channel; their paths go into FOLDER/NAME.txt, a line each.
--
-- Not an export: Ardour 7.3's export (Session:simple_export ():run_export ()) gives the same
-- audio, but with any plug-in on the track (Ardour's own a-Delay, and this one) about one
-- ardour7-lua in nine then found its heap corrupted and died by a signal, in the export or
-- when the session closed (a double free in ~PortExportChannel, or malloc's own checks; never
-- under valgrind, whose threads take turns). A bounce runs in this thread while Ardour holds
-- its engine's processing: no such death in some fifty runs.
function settings.bounce (track, folder, name, frames)
	local region = track:to_track ():bounce_range (0, frames, ARDOUR.InterThreadInfo (), track:main_outs (), false, name)
	assert (not region:isnil () and region:length ():samples () == frames, "Ardour's bounce of " .. name .. " failed")
	local files = assert (io.open (folder .. "/" .. name .. ".txt", "w"))
	for c = 0, region:to_audioregion ():n_channels () - 1 do
		files:write (region:source (c):to_filesource ():path (), "\n")
	end
	files:close ()
	return region
end

settings.sampleRate = 48000
settings.trackName = "Osmira"
settings.sessionName = "osmira"

return settings
