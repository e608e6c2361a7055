// SPDX-License-Identifier: AGPL-3.0-or-later
// One side of a session in a real LV2 host that is not built from JUCE: jalv runs the plug-in
// as a JACK client; this program feeds it a rising ramp, records what comes back, and is the
// transport's timebase master at a tempo other than 120 BPM. jalv reports the transport to
// the plug-in only when it changes, as LV2 hosts do. Run by tests/lv2/jalv-session.sh.
//
// usage: osmira_jack_session PLUGIN_CLIENT BPM
#include "ReversedSegments.h"

#include <jack/jack.h>
#include <jack/transport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr float rampStep = 1.0f / 480000.0f; // the input rises by this much per sample

/** What the two clients share: the ramp goes out through one, the plug-in's output comes in
    through the other, in the same JACK cycle (no loop in the graph, so no cycle of delay). */
struct Session
{
    double bpm = 90.0;
    jack_client_t* source = nullptr;
    jack_client_t* sink = nullptr;
    jack_port_t* outputs[2] {};
    jack_port_t* inputs[2] {};
    jack_nframes_t firstFrame = 0;
    std::atomic<bool> started { false };

    // Indexed by frame since firstFrame; written by the sink's process thread only.
    std::vector<float> left, right, sent;
    std::vector<char> rolling;
    std::atomic<long> recorded { 0 };
};

float rampAt (jack_nframes_t frame) { return (float) (frame % 4800000u) * rampStep; }

int processSource (jack_nframes_t frames, void* arg)
{
    auto& session = *static_cast<Session*> (arg);
    const auto frame = jack_last_frame_time (session.source);

    for (auto* port : session.outputs)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (port, frames));

        for (jack_nframes_t i = 0; i < frames; ++i)
            out[i] = rampAt (frame + i);
    }

    return 0;
}

int processSink (jack_nframes_t frames, void* arg)
{
    auto& session = *static_cast<Session*> (arg);

    if (! session.started.load())
        return 0;

    const auto frame = jack_last_frame_time (session.sink);
    const bool isRolling = jack_transport_query (session.sink, nullptr) == JackTransportRolling;
    const auto* l = static_cast<const float*> (jack_port_get_buffer (session.inputs[0], frames));
    const auto* r = static_cast<const float*> (jack_port_get_buffer (session.inputs[1], frames));

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const long at = (long) (frame + i) - (long) session.firstFrame;

        if (at < 0 || at >= (long) session.left.size())
            continue;

        session.left[(size_t) at] = l[i];
        session.right[(size_t) at] = r[i];
        session.sent[(size_t) at] = rampAt (frame + i);
        session.rolling[(size_t) at] = isRolling ? 1 : 0;
        session.recorded.store (at + 1);
    }

    return 0;
}

/** Bars and beats at the session's tempo in 4/4, for every client that asks. */
void timebase (jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int, void* arg)
{
    const auto& session = *static_cast<const Session*> (arg);
    const double beats = (double) pos->frame / pos->frame_rate * session.bpm / 60.0;
    pos->valid = JackPositionBBT;
    pos->beats_per_bar = 4.0f;
    pos->beat_type = 4.0f;
    pos->ticks_per_beat = 1920.0;
    pos->beats_per_minute = session.bpm;
    pos->bar = (int32_t) (beats / 4.0) + 1;
    pos->beat = (int32_t) std::fmod (beats, 4.0) + 1;
    pos->tick = (int32_t) ((beats - std::floor (beats)) * pos->ticks_per_beat);
    pos->bar_start_tick = (double) (pos->bar - 1) * 4.0 * pos->ticks_per_beat;
}

bool connectTo (jack_client_t* client, const std::string& pluginClient, jack_port_t* const ours[2], bool toPlugin)
{
    const auto pattern = "^" + pluginClient + ":";
    const char** names = jack_get_ports (client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, toPlugin ? JackPortIsInput : JackPortIsOutput);

    if (names == nullptr)
        return false;

    int connected = 0;

    for (int i = 0; names[i] != nullptr && i < 2; ++i)
    {
        const char* from = toPlugin ? jack_port_name (ours[i]) : names[i];
        const char* to = toPlugin ? names[i] : jack_port_name (ours[i]);
        std::printf ("connecting %s -> %s\n", from, to);
        connected += jack_connect (client, from, to) == 0 ? 1 : 0;
    }

    jack_free (names);
    return connected == 2;
}

bool open (Session& session, const std::string& pluginClient)
{
    session.source = jack_client_open ("osmira-source", JackNoStartServer, nullptr);
    session.sink = jack_client_open ("osmira-sink", JackNoStartServer, nullptr);

    if (session.source == nullptr || session.sink == nullptr)
        return false;

    const char* names[] = { "1", "2" };

    for (int c = 0; c < 2; ++c)
    {
        session.outputs[c] = jack_port_register (session.source, names[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        session.inputs[c] = jack_port_register (session.sink, names[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    const auto length = (size_t) jack_get_sample_rate (session.source) * 8;
    session.left.assign (length, 0.0f);
    session.right.assign (length, 0.0f);
    session.sent.assign (length, 0.0f);
    session.rolling.assign (length, 0);

    return jack_set_process_callback (session.source, processSource, &session) == 0
        && jack_set_process_callback (session.sink, processSink, &session) == 0
        && jack_set_timebase_callback (session.source, 0, timebase, &session) == 0
        && jack_activate (session.source) == 0
        && jack_activate (session.sink) == 0
        && connectTo (session.source, pluginClient, session.outputs, true)
        && connectTo (session.sink, pluginClient, session.inputs, false);
}

/** Waits until the sink has recorded this many samples (a loaded machine may run the dummy
    driver slower than the wall clock, so the session counts samples, not seconds). */
bool waitForRecorded (const Session& session, long samples)
{
    for (int i = 0; i < 6000 && session.recorded.load() < samples; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    return session.recorded.load() >= samples;
}

bool runTransport (Session& session, long stoppedSamples, long rollingSamples)
{
    jack_transport_stop (session.source);
    jack_transport_locate (session.source, 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // connections settle

    session.firstFrame = jack_frame_time (session.sink) + 4096;
    session.started = true;
    const bool stopped = waitForRecorded (session, stoppedSamples);
    jack_transport_start (session.source);
    const bool rolled = waitForRecorded (session, stoppedSamples + rollingSamples);
    jack_transport_stop (session.source);
    const bool after = waitForRecorded (session, stoppedSamples + rollingSamples + 4096);
    session.started = false;
    return stopped && rolled && after;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: osmira_jack_session PLUGIN_CLIENT BPM\n");
        return 2;
    }

    Session session;
    session.bpm = std::atof (argv[2]);

    if (! open (session, argv[1]))
    {
        std::fprintf (stderr, "could not open the JACK clients or connect them to %s\n", argv[1]);
        return 1;
    }

    // The plug-in's default: synced quarter notes. Stopped for one, rolling for four and a half.
    const auto rate = jack_get_sample_rate (session.source);
    const auto quarter = (long) ((double) rate * 60.0 / session.bpm);
    const bool ran = runTransport (session, quarter, quarter * 9 / 2);
    jack_client_close (session.sink);
    jack_client_close (session.source);

    std::printf ("%ld samples recorded at %u Hz; a quarter note at %.2f BPM is %ld samples\n",
                 session.recorded.load(), rate, session.bpm, quarter);

    if (! ran)
    {
        std::fprintf (stderr, "the JACK server stopped running the session\n");
        return 1;
    }

    const auto recorded = (size_t) session.recorded.load();
    const osmira::test::Recording recording { { session.left.begin(), session.left.begin() + (long) recorded },
                                              { session.sent.begin(), session.sent.begin() + (long) recorded },
                                              { session.rolling.begin(), session.rolling.begin() + (long) recorded } };
    const auto problems = osmira::test::checkReversedSegments (recording, quarter, (long) rate / 100);

    for (const auto& problem : problems)
        std::printf ("FAIL: %s\n", problem.c_str());

    std::printf ("%s\n", problems.empty() ? "reversed segments of the right length, dry while stopped" : "");
    return problems.empty() ? 0 : 1;
}
