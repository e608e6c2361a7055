-- SPDX-License-Identifier: AGPL-3.0-or-later
-- In a fresh ardour7-lua: Mix written on its automation lane in the saved session (0 % until
-- SWITCH_FRAME, 100 % from there), the lane set to play, and the track rendered
-- (common.bounce).
--
-- usage: ardour7-lua automate-mix.lua COMMON_LUA SESSION_DIR FRAMES FOLDER SWITCH_FRAME
local common = dofile (arg[1])
local dir, frames, folder = arg[2], math.tointeger (tonumber (arg[3])), arg[4]
local switchFrame = math.tointeger (tonumber (arg[5]))

do
	local track = common.load (dir)
	local plugin = track:nth_plugin (0)
	assert (not plugin:isnil (), "the saved session's track has no plug-in")
	local insert = plugin:to_insert ()

	-- Mix is the last setting. A discrete lane holds each point's value until the next.
	local mix = common[#common]
	local port = common.port (insert:plugin (0), mix)
	local list, controlList = ARDOUR.LuaAPI.plugin_automation (plugin, mix.which)
	assert (not list:isnil (), "Ardour gives Mix no automation lane")
	controlList:set_interpolation (Evoral.InterpolationStyle.Discrete)
	controlList:add (Temporal.timepos_t (0), 0, false, false)
	controlList:add (Temporal.timepos_t (switchFrame), 100, false, false)
	local control = common.control (insert, port)
	control:set_automation_state (ARDOUR.AutoState.Play)
	assert (control:automation_state () == ARDOUR.AutoState.Play, "Mix's lane does not play")
	-- The lane keeps its points in music time, in ticks of 1/1920 beat (12.5 samples at the
	-- session's 120 BPM and 48 kHz): a switch between two ticks would move to the one before.
	local before = controlList:eval (Temporal.timepos_t (switchFrame - 1))
	local after = controlList:eval (Temporal.timepos_t (switchFrame))
	print (string.format ("Mix lane: %d points, %g until frame %d, %g from there", controlList:size (), before,
		switchFrame, after))
	assert (before == 0 and after == 100, "Mix's lane does not switch at frame " .. switchFrame)

	common.bounce (track, folder, "automated", frames)
end
common.close ()
