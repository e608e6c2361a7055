-- SPDX-License-Identifier: AGPL-3.0-or-later
-- The input of the Ardour test, as a DSP script of Ardour's own: Ardour bounces it into the
-- track's region, so the session plays a file that Ardour itself wrote. Noise with a saw-tooth
-- envelope, from its own seed on each channel: reversed segments, a swapped channel or a shift
-- by a single sample all show. Never zero, so that no signed zero can tell two paths apart.
ardour {
	["type"]    = "dsp",
	name        = "Osmira Test Signal",
	category    = "Utility",
	license     = "AGPL-3.0-or-later",
	author      = "Dalmor",
	description = [[Deterministic stereo noise with a saw-tooth envelope, for the Ardour test]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local seeds = { 12345, 67890 }
local position = 0

function dsp_run (ins, outs, n_samples)
	for c = 1, 2 do
		local out = outs[c]:array ()
		local x = seeds[c]
		for i = 1, n_samples do
			x = (x * 1103515245 + 12345) & 0x7fffffff
			local envelope = ((position + i - 1) % 9600 + 1) / 9600
			out[i] = ((x + 0.5) / 0x80000000 - 0.5) * envelope
		end
		seeds[c] = x
	end
	position = position + n_samples
end
