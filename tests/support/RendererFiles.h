// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Running osmira-render as a child process (see ChildRun.h), and the files around it: audio written and read
// back bit for bit through libsndfile, and a folder's exact contents before and after.

#include "ChildRun.h"

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace osmira::test
{
/** A fresh folder under /tmp, removed with all it holds. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }

    /** The path of a name in the folder. */
    std::string operator() (const std::string& name) const { return (folder / name).string(); }

private:
    std::filesystem::path folder;
};

/** A finished run of the renderer: how it ended and what it printed (stdout and stderr). */
using RenderRun = ChildRun;

/** Runs the renderer with these arguments and waits for it. With `whenStarted`, that is called
    with the child's process ID once the child runs, for sending it signals; the child must then
    end by `expectedSignal`. With `home`, the child's HOME is that folder (where LV2 hosting
    looks for installed plug-ins, in .lv2). With `launcher`, the renderer runs through that
    command (its first word a full path), such as setpriv to run it as another user. A renderer
    that ends by any other signal fails the running test. */
RenderRun runRenderer (const std::vector<std::string>& arguments,
                       const std::function<void (int pid)>& whenStarted = {}, const std::string& home = {},
                       int expectedSignal = 0, const std::vector<std::string>& launcher = {});

/** Samples as libsndfile reads them without conversion: left-justified integers for integer
    encodings, doubles for float ones, interleaved. */
struct Samples
{
    SF_INFO info {};
    std::vector<int> integers;
    std::vector<double> floats;

    bool operator== (const Samples& other) const
    {
        return info.channels == other.info.channels && info.frames == other.info.frames
            && info.samplerate == other.info.samplerate && integers == other.integers && floats == other.floats;
    }
};

/** Random left-justified integer samples for writeSamples: each a draw of a fixed-seed
    generator keeping the bits in `mask`, divided by `divisor` (2 keeps them off full scale). */
std::vector<int> noiseSamples (size_t count, unsigned seed, unsigned mask, int divisor = 1);

/** Writes interleaved samples, given as left-justified integers or as doubles. */
bool writeSamples (const std::string& path, int format, int channels, int sampleRate, const std::vector<int>& integers,
                   const std::vector<double>& floats);

std::optional<Samples> readSamples (const std::string& path, bool asIntegers);

/** Every entry of a folder, not following symlinks: its kind, mode and, for regular files and
    links, the bytes or the link text. Two snapshots are equal when nothing changed or appeared. */
std::map<std::string, std::string> snapshot (const std::filesystem::path& folder);
} // namespace osmira::test
