// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RendererFiles.h"

#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace osmira::test
{
TemporaryFolder::TemporaryFolder()
{
    // mkdtemp writes the unique suffix over the six X's in place, so the name has to be a writable
    // array, not a pointer to a string literal.
    char name[] = "/tmp/osmira-render-test-XXXXXX";
    folder = ::mkdtemp (name);
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload reports a failed removal instead of throwing, since an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

RenderRun runRenderer (const std::vector<std::string>& arguments, const std::function<void (int)>& whenStarted,
                       const std::string& home, int expectedSignal, const std::vector<std::string>& launcher)
{
    // The launcher's words come first and the renderer follows as their argument; with an empty
    // launcher the renderer itself is the command's first word.
    std::vector<std::string> command (launcher);
    command.push_back (OSMIRA_RENDER);
    command.insert (command.end(), arguments.begin(), arguments.end());

    ChildOptions options;
    options.whenStarted = whenStarted;
    options.expectedSignal = expectedSignal;

    if (! home.empty())
        options.environment.push_back ("HOME=" + home);

    return runChild (command, options);
}

std::vector<int> noiseSamples (size_t count, unsigned seed, unsigned mask, int divisor)
{
    std::mt19937 random (seed);
    std::vector<int> samples (count);

    // The masked draw becomes a signed int before the division, so draws with the top bit set turn
    // negative: 0x80000000 is -2147483648, and a divisor of 2 makes it -1073741824.
    for (auto& s : samples)
        s = (int) (random() & mask) / divisor;

    return samples;
}

bool writeSamples (const std::string& path, int format, int channels, int sampleRate, const std::vector<int>& integers,
                   const std::vector<double>& floats)
{
    SF_INFO info {};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
        return false;

    // A PEAK chunk carries a time stamp, so equal samples could give different file bytes; the
    // command has to come before the first write.
    sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Integers win when both vectors hold samples. The count is in frames, as the writef calls
    // expect: 6 values in 2 channels are 3 frames.
    const auto frames = (sf_count_t) ((integers.empty() ? floats.size() : integers.size()) / (size_t) channels);
    const auto written = integers.empty() ? sf_writef_double (file, floats.data(), frames)
                                          : sf_writef_int (file, integers.data(), frames);
    // sf_close stands first in the condition so that the file is closed even after a short write.
    return sf_close (file) == 0 && written == frames;
}

std::optional<Samples> readSamples (const std::string& path, bool asIntegers)
{
    Samples samples;
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &samples.info);

    if (file == nullptr)
        return std::nullopt;

    const auto count = (size_t) samples.info.frames * (size_t) samples.info.channels;
    sf_count_t read = 0;

    if (asIntegers)
    {
        samples.integers.resize (count);
        read = sf_readf_int (file, samples.integers.data(), samples.info.frames);
    }
    else
    {
        samples.floats.resize (count);
        read = sf_readf_double (file, samples.floats.data(), samples.info.frames);
    }

    sf_close (file);
    // A short read gives nullopt, never partly filled samples.
    return read == samples.info.frames ? std::optional<Samples> (std::move (samples)) : std::nullopt;
}

std::map<std::string, std::string> snapshot (const std::filesystem::path& folder)
{
    std::map<std::string, std::string> entries;

    for (const auto& entry : std::filesystem::directory_iterator (folder))
    {
        struct stat info {};
        ::lstat (entry.path().c_str(), &info);
        // The mode holds the file type as well as the permissions, in decimal: a regular file with
        // 0644 starts with "33188:". Folders get nothing more, as their contents are not visited.
        std::string contents = std::to_string (info.st_mode) + ":";

        if (S_ISLNK (info.st_mode))
            contents += std::filesystem::read_symlink (entry.path()).string();
        else if (S_ISREG (info.st_mode))
        {
            std::stringstream bytes;
            bytes << std::ifstream (entry.path(), std::ios::binary).rdbuf();
            contents += bytes.str();
        }

        // Keyed by bare name, so the order in which the directory lists its entries does not
        // matter.
        entries[entry.path().filename().string()] = contents;
    }

    return entries;
}
} // namespace osmira::test
