// SPDX-License-Identifier: AGPL-3.0-or-later
// One side of a session in a real LV2 host that is not built from JUCE: jalv runs the plug-in
// as a JACK client; this program feeds it a ramp on each channel, records what comes back, and
// is the transport's timebase master at a tempo other than 120 BPM. jalv reports the transport
// to the plug-in only when it changes, as LV2 hosts do. Run by tests/lv2/jalv-session.sh.
//
// The server freewheels through the session: it then runs every client in every cycle, in the
// graph's order, however busy the machine is, and the session counts cycles, not seconds.
//
// With "relocate", the transport is also relocated to another frame while it rolls, in the
// middle of a segment, as a DAW relocates or returns to a loop's start (JACK passes through its
// Starting state for a cycle there, which jalv reports as a stop): the segments start afresh.
//
// usage: osmira_jack_session PLUGIN_CLIENT BPM [relocate]
#include "ReversedSegments.h"

#include <jack/jack.h>
#include <jack/transport.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** What goes into the plug-in, n samples after the session began: a rising ramp on the left
    and a falling one on the right, so that a swapped or shared channel shows. */
float signalAt (int channel, jack_nframes_t n)
{
    constexpr float rampStep = 1.0f / 480000.0f;
    const float ramp = (float) (n % 4800000u) * rampStep;
    return channel == 0 ? ramp : -ramp;
}

/** Raised by a process thread, which neither waits nor locks for it, and waited on by the
    main thread up to a deadline that only guards against a server that stopped running. */
class Signal
{
public:
    Signal() { sem_init (&semaphore, 0, 0); }
    ~Signal() { sem_destroy (&semaphore); }
    Signal (const Signal&) = delete;
    Signal& operator= (const Signal&) = delete;

    void raise() noexcept { sem_post (&semaphore); }

    bool wait (std::chrono::seconds deadline)
    {
        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        until.tv_sec += (time_t) deadline.count();
        int result = 0;

        while ((result = sem_timedwait (&semaphore, &until)) != 0 && errno == EINTR)
        {
        }

        return result == 0;
    }

private:
    sem_t semaphore {};
};

struct ClientCloser
{
    void operator() (jack_client_t* client) const { jack_client_close (client); }
};

using Client = std::unique_ptr<jack_client_t, ClientCloser>;

/** The session in process cycles, counted from its first freewheeling cycle. */
struct Plan
{
    long startAt = 0, stopAt = 0, cycles = 0;
    long relocateAt = -1;             // the cycle in which the transport is relocated, if any
    jack_nframes_t relocateTo = 0;    // to this frame
};

/** What the two clients share: the signal goes out through the source, the plug-in's output
    comes in through the sink, in the same cycle (no loop in the graph, so no cycle of delay). */
struct Session
{
    double bpm = 90.0;
    jack_nframes_t period = 0;
    Plan plan;
    jack_port_t* outputs[2] {};
    jack_port_t* inputs[2] {};

    std::atomic<bool> freewheeling { false };
    std::atomic<bool> recording { false };
    std::atomic<jack_nframes_t> origin { 0 }; // the frame at which the recording begins
    long cycle = 0;                           // the source's count of the session's cycles

    // The sink's: whether the plug-in handed the signal back before the session, the next
    // sample it expects, and where a cycle came out of step (-1 while none did).
    bool heardSignal = false, done = false;
    long nextAt = 0;
    std::atomic<long> recorded { 0 }, outOfStepAt { -1 };
    Signal heard, finished;

    // Written by the sink's process thread until it raises `finished`.
    std::vector<float> output[2], input[2];
    std::vector<char> rolling;                  // for each sample
    std::vector<jack_transport_state_t> states; // for each cycle, as jack_transport_query gave it
    std::vector<jack_nframes_t> frames;         // for each cycle, the transport's frame

    // Last, so that both clients are closed before anything their threads use goes.
    Client source, sink;
};

int processSource (jack_nframes_t frames, void* arg)
{
    auto& session = *static_cast<Session*> (arg);
    const auto frame = jack_last_frame_time (session.source.get());

    // Once freewheeling, no client misses a cycle: a count here is a count for all of them.
    if (! session.recording.load() && session.freewheeling.load())
    {
        session.origin.store (frame);
        session.recording.store (true);
        session.cycle = 0;
        jack_transport_locate (session.source.get(), 0);
    }

    if (session.recording.load())
    {
        if (session.cycle == session.plan.startAt)
            jack_transport_start (session.source.get());
        else if (session.cycle == session.plan.stopAt)
            jack_transport_stop (session.source.get());
        else if (session.cycle == session.plan.relocateAt)
            jack_transport_locate (session.source.get(), session.plan.relocateTo);

        ++session.cycle;
    }

    const auto origin = session.origin.load();

    for (int c = 0; c < 2; ++c)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (session.outputs[c], frames));

        for (jack_nframes_t i = 0; i < frames; ++i)
            out[i] = signalAt (c, frame + i - origin);
    }

    return 0;
}

/** Whether this cycle came back from the plug-in as it went in, each channel on its side. */
bool handedBack (const float* const in[2], jack_nframes_t from, jack_nframes_t frames)
{
    for (int c = 0; c < 2; ++c)
        for (jack_nframes_t i = 0; i < frames; ++i)
            if (in[c][i] != signalAt (c, from + i))
                return false;

    return true;
}

int processSink (jack_nframes_t frames, void* arg)
{
    auto& session = *static_cast<Session*> (arg);
    const auto frame = jack_last_frame_time (session.sink.get());
    jack_position_t position {};
    const auto state = jack_transport_query (session.sink.get(), &position);
    const float* const in[2] = { static_cast<const float*> (jack_port_get_buffer (session.inputs[0], frames)),
                                 static_cast<const float*> (jack_port_get_buffer (session.inputs[1], frames)) };

    const bool recording = session.recording.load();
    const auto origin = session.origin.load();

    if (! recording)
    {
        if (! session.heardSignal && handedBack (in, frame - origin, frames))
        {
            session.heardSignal = true;
            session.heard.raise();
        }

        return 0;
    }

    if (session.done)
        return 0;

    const long at = (long) (jack_nframes_t) (frame - origin);

    if (at != session.nextAt || frames != session.period)
    {
        session.outOfStepAt.store (at);
        session.done = true;
        session.finished.raise();
        return 0;
    }

    const auto cycle = (size_t) (at / (long) session.period);
    session.states[cycle] = state;
    session.frames[cycle] = position.frame;

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const auto n = (size_t) at + i;
        session.rolling[n] = state == JackTransportRolling ? 1 : 0;

        for (int c = 0; c < 2; ++c)
        {
            session.output[c][n] = in[c][i];
            session.input[c][n] = signalAt (c, (jack_nframes_t) n);
        }
    }

    session.nextAt = at + (long) frames;
    session.recorded.store (session.nextAt);

    if (cycle + 1 == session.states.size())
    {
        session.done = true;
        session.finished.raise();
    }

    return 0;
}

void onFreewheel (int starting, void* arg)
{
    static_cast<Session*> (arg)->freewheeling.store (starting != 0);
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

/** Connects our two ports to the plug-in client's two audio ports of the other direction, in
    order. The server applies a connection from the next cycle on: connectedOnlyTo checks. */
bool connectTo (jack_client_t* client, const std::string& pluginClient, jack_port_t* const ours[2], bool toPlugin)
{
    const auto pattern = "^" + pluginClient + ":";
    const char** names = jack_get_ports (client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, toPlugin ? JackPortIsInput : JackPortIsOutput);
    int found = 0, connected = 0;

    for (; names != nullptr && names[found] != nullptr; ++found)
    {
        if (found >= 2)
            continue;

        const char* from = toPlugin ? jack_port_name (ours[found]) : names[found];
        const char* to = toPlugin ? names[found] : jack_port_name (ours[found]);
        std::printf ("connecting %s -> %s\n", from, to);
        connected += jack_connect (client, from, to) == 0 ? 1 : 0;
    }

    jack_free (names);

    if (found != 2 || connected != 2)
        std::fprintf (stderr, "%s has %d audio %s, %d of them connected to ours\n", pluginClient.c_str(), found,
                      toPlugin ? "inputs" : "outputs", connected);

    return found == 2 && connected == 2;
}

/** Whether each of our ports has one connection, to the plug-in client: nothing reaches the
    sink but what the plug-in gives back. */
bool connectedOnlyTo (const Session& session, const std::string& pluginClient)
{
    bool alone = true;

    for (auto* port : { session.outputs[0], session.outputs[1], session.inputs[0], session.inputs[1] })
    {
        const char** names = jack_port_get_connections (port);
        int count = 0;

        for (; names != nullptr && names[count] != nullptr; ++count)
            alone = alone && std::string (names[count]).rfind (pluginClient + ":", 0) == 0;

        jack_free (names);
        alone = alone && count == 1;

        if (count != 1)
            std::fprintf (stderr, "%s has %d connections\n", jack_port_name (port), count);
    }

    return alone;
}

bool open (Session& session)
{
    session.source.reset (jack_client_open ("osmira-source", JackNoStartServer, nullptr));
    session.sink.reset (jack_client_open ("osmira-sink", JackNoStartServer, nullptr));

    if (session.source == nullptr || session.sink == nullptr)
        return false;

    session.period = jack_get_buffer_size (session.source.get());
    return true;
}

bool start (Session& session, const std::string& pluginClient)
{
    auto* source = session.source.get();
    auto* sink = session.sink.get();
    const char* names[] = { "1", "2" };

    for (int c = 0; c < 2; ++c)
    {
        session.outputs[c] = jack_port_register (source, names[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        session.inputs[c] = jack_port_register (sink, names[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    // The whole recording is touched here, before the process threads write into it.
    const auto length = (size_t) (session.plan.cycles * (long) session.period);

    for (int c = 0; c < 2; ++c)
    {
        session.output[c].assign (length, 0.0f);
        session.input[c].assign (length, 0.0f);
    }

    session.rolling.assign (length, 0);
    session.states.assign ((size_t) session.plan.cycles, JackTransportStopped);
    session.frames.assign ((size_t) session.plan.cycles, 0);

    if (jack_set_process_callback (source, processSource, &session) != 0
        || jack_set_process_callback (sink, processSink, &session) != 0
        || jack_set_freewheel_callback (source, onFreewheel, &session) != 0
        || jack_set_timebase_callback (source, 0, timebase, &session) != 0
        || jack_activate (source) != 0
        || jack_activate (sink) != 0)
    {
        std::fprintf (stderr, "could not set up and activate the JACK clients\n");
        return false;
    }

    return connectTo (source, pluginClient, session.outputs, true) && connectTo (sink, pluginClient, session.inputs, false);
}

/** Turns freewheeling off again before the clients close, whichever way the session ends. */
struct Freewheel
{
    jack_client_t* client;
    ~Freewheel() { jack_set_freewheel (client, 0); }
};

/** Freewheels the server through the whole plan; false, with the reason, if it did not. */
bool run (Session& session, const std::string& pluginClient)
{
    // The plug-in must hand the signal back before the session begins: this proves jalv runs
    // and that the graph goes source, plug-in, sink within one cycle, each channel on its side.
    if (! session.heard.wait (std::chrono::seconds (30)))
    {
        std::fprintf (stderr, "the plug-in never handed the source's signal back to the sink (jalv not running or "
                              "not connected, or its channels crossed)\n");
        return false;
    }

    if (! connectedOnlyTo (session, pluginClient))
    {
        std::fprintf (stderr, "the session's ports are not connected to %s alone\n", pluginClient.c_str());
        return false;
    }

    const Freewheel freewheel { session.source.get() };

    if (jack_set_freewheel (session.source.get(), 1) != 0)
    {
        std::fprintf (stderr, "the JACK server refused to freewheel\n");
        return false;
    }

    if (! session.finished.wait (std::chrono::seconds (60)))
    {
        if (! session.freewheeling.load())
            std::fprintf (stderr, "the JACK server never reported that it freewheels\n");
        else
            std::fprintf (stderr, "the session stalled after %ld samples\n", session.recorded.load());

        return false;
    }

    if (const long at = session.outOfStepAt.load(); at >= 0)
    {
        std::fprintf (stderr, "the sink's cycle at sample %ld came after sample %ld: a cycle was skipped or repeated\n",
                      at, session.nextAt);
        return false;
    }

    return true;
}

/** The transport as the sink saw it: rolling from frame 0, one period a cycle, until the
    stop. A relocation while it rolls passes through JACK's Starting state for a cycle or more
    (the host's transport stands still there), then rolls on from the new frame: a second roll. */
std::vector<std::string> checkTransport (const Session& session)
{
    std::vector<std::string> problems;
    const auto& states = session.states;
    const long cycles = (long) states.size();
    std::vector<long> rollStarts;

    for (long c = 0; c < cycles; ++c)
    {
        if (states[(size_t) c] != JackTransportRolling)
            continue;

        if (c == 0 || states[(size_t) c - 1] != JackTransportRolling)
        {
            rollStarts.push_back (c);
            continue;
        }

        if (session.frames[(size_t) c] != session.frames[(size_t) c - 1] + session.period)
            problems.push_back ("the transport jumped from frame " + std::to_string (session.frames[(size_t) c - 1])
                                + " to " + std::to_string (session.frames[(size_t) c]));
    }

    const bool relocates = session.plan.relocateAt >= 0;
    std::vector<jack_nframes_t> expectedFrames { 0 };

    if (relocates)
        expectedFrames.push_back (session.plan.relocateTo);

    std::printf ("transport: start asked in cycle %ld, stop in cycle %ld", session.plan.startAt, session.plan.stopAt);

    if (relocates)
        std::printf (", relocation to frame %u in cycle %ld", (unsigned) session.plan.relocateTo, session.plan.relocateAt);

    std::printf ("; rolling from cycle");

    for (const auto c : rollStarts)
        std::printf (" %ld (frame %u)", c, (unsigned) session.frames[(size_t) c]);

    std::printf ("\n");

    if (rollStarts.size() != expectedFrames.size())
        problems.push_back ("the transport rolled " + std::to_string (rollStarts.size()) + " times, not "
                            + std::to_string (expectedFrames.size()));
    else
        for (size_t r = 0; r < rollStarts.size(); ++r)
            if (session.frames[(size_t) rollStarts[r]] != expectedFrames[r])
                problems.push_back ("the transport rolled from frame " + std::to_string (session.frames[(size_t) rollStarts[r]])
                                    + ", not " + std::to_string (expectedFrames[r]));

    return problems;
}
} // namespace

int main (int argc, char** argv)
{
    const bool relocates = argc == 4 && std::string (argv[3]) == "relocate";

    if (argc != 3 && ! relocates)
    {
        std::fprintf (stderr, "usage: osmira_jack_session PLUGIN_CLIENT BPM [relocate]\n");
        return 2;
    }

    Session session;
    session.bpm = std::atof (argv[2]);

    if (! open (session))
    {
        std::fprintf (stderr, "could not open the JACK clients\n");
        return 1;
    }

    // The plug-in's default: synced quarter notes. Stopped for a quarter note, rolling for four
    // and a half (the stop lands in the middle of a segment), then stopped for another quarter.
    const auto rate = (long) jack_get_sample_rate (session.source.get());
    const auto period = (long) session.period;
    const auto quarter = (long) std::lround ((double) rate * 60.0 / session.bpm);
    const long quarterCycles = (quarter + period - 1) / period;
    session.plan.startAt = quarterCycles;
    session.plan.stopAt = session.plan.startAt + (quarter * 9 / 2 + period - 1) / period;

    // Relocated two and a half quarters into the roll, then rolling for three and a half more.
    if (relocates)
    {
        session.plan.relocateAt = session.plan.startAt + (quarter * 5 / 2 + period - 1) / period;
        session.plan.relocateTo = (jack_nframes_t) (11 * quarter + 123);
        session.plan.stopAt = session.plan.relocateAt + (quarter * 7 / 2 + period - 1) / period;
    }

    session.plan.cycles = session.plan.stopAt + quarterCycles;

    if (! start (session, argv[1]))
    {
        std::fprintf (stderr, "could not connect the session to %s\n", argv[1]);
        return 1;
    }

    const bool ran = run (session, argv[1]);
    session.sink.reset();
    session.source.reset();

    if (! ran)
        return 1;

    std::printf ("%ld samples recorded at %ld Hz, freewheeling; a quarter note at %.2f BPM is %ld samples\n",
                 session.recorded.load(), rate, session.bpm, quarter);

    auto problems = checkTransport (session);
    const char* names[] = { "left", "right" };

    for (int c = 0; c < 2; ++c)
    {
        const osmira::test::Recording recording { session.output[c], session.input[c], session.rolling };

        for (const auto& problem : osmira::test::checkReversedSegments (recording, quarter, rate / 100))
            problems.push_back (std::string (names[c]) + ": " + problem);
    }

    for (const auto& problem : problems)
        std::printf ("FAIL: %s\n", problem.c_str());

    if (problems.empty())
        std::printf ("both channels: dry before the start, reversed segments of the right length%s, dry after the stop\n",
                     relocates ? " (afresh from the relocation)" : "");

    return problems.empty() ? 0 : 1;
}
