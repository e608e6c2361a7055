-- SPDX-License-Identifier: AGPL-3.0-or-later
-- The Ardour test's session, made in a fresh ardour7-lua: a stereo track that plays a region
-- of the test signal, which Ardour bounces into files of its own (their paths go into
-- FOLDER/input.txt: osmira-render reads the same audio).
--
-- usage: ardour7-lua make-input.lua COMMON_LUA SESSION_DIR FRAMES FOLDER
local common = dofile (arg[1])
local dir, frames, folder = arg[2], math.tointeger (tonumber (arg[3])), arg[4]

do
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "Ardour has no dummy backend")
	assert (create_session (dir, common.sessionName, common.sampleRate), "Ardour could not create the session")
	assert (Session:nominal_sample_rate () == common.sampleRate, "the session does not run at the rate asked for")

	local tracks = Session:new_audio_track (2, 2, nil, 1, common.trackName,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	assert (tracks:size () == 1, "Ardour did not add the track")
	local track = tracks:front ()

	local signal = ARDOUR.LuaAPI.new_luaproc (Session, "Osmira Test Signal")
	assert (not signal:isnil (), "Ardour does not find the test signal's DSP script")
	assert (track:add_processor_by_index (signal, 0, nil, true) == 0, "Ardour did not add the test signal")
	local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), signal, true, "input")
	assert (not region:isnil () and region:length ():samples () == frames, "Ardour's bounce of the test signal failed")
	assert (track:remove_processor (signal, nil, true) == 0, "Ardour did not remove the test signal")

	-- A region fades in and out over 64 samples by default: without its fades the track
	-- plays the files unchanged.
	local audioRegion = region:to_audioregion ()
	audioRegion:set_fade_in_active (false)
	audioRegion:set_fade_out_active (false)
	track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)

	local files = assert (io.open (folder .. "/input.txt", "w"))
	for c = 0, audioRegion:n_channels () - 1 do
		files:write (region:source (c):to_filesource ():path (), "\n")
	end
	files:close ()

	assert (Session:save_state ("", false, false, false, false, false) == 0, "Ardour could not save the session")
end
common.close ()
