// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RendererFiles.h"

#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace osmira::test
{
TemporaryFolder::TemporaryFolder()
{
    char name[] = "/tmp/osmira-render-test-XXXXXX";
    folder = ::mkdtemp (name);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

RenderRun runRenderer (const std::vector<std::string>& arguments, const std::function<void (int)>& whenStarted,
                       const std::string& home, const std::vector<std::string>& launcher)
{
    RenderRun run;
    char outputName[] = "/tmp/osmira-render-run-XXXXXX";
    const int outputFd = ::mkstemp (outputName);
    ::unlink (outputName);

    std::vector<std::string> words (launcher);
    words.push_back (OSMIRA_RENDER);
    words.insert (words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;

    for (auto& word : words)
        argv.push_back (word.data());

    argv.push_back (nullptr);

    std::vector<std::string> variables;

    for (char** variable = environ; *variable != nullptr; ++variable)
        if (home.empty() || std::string_view (*variable).rfind ("HOME=", 0) != 0)
            variables.emplace_back (*variable);

    if (! home.empty())
        variables.push_back ("HOME=" + home);

    std::vector<char*> envp;

    for (auto& variable : variables)
        envp.push_back (variable.data());

    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2 (&actions, outputFd, 2);
    pid_t pid = 0;

    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    {
        posix_spawn_file_actions_destroy (&actions);
        ::close (outputFd);
        run.output = "could not start " OSMIRA_RENDER;
        return run;
    }

    posix_spawn_file_actions_destroy (&actions);

    if (whenStarted)
        whenStarted ((int) pid);

    int status = 0;
    struct rusage usage {};
    ::wait4 (pid, &status, 0, &usage);
    run.peakKilobytes = usage.ru_maxrss;
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;

    std::string text;
    char buffer[4096];
    ::lseek (outputFd, 0, SEEK_SET);

    for (ssize_t n; (n = ::read (outputFd, buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) n);

    ::close (outputFd);
    run.output = text;
    return run;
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

    sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const auto frames = (sf_count_t) ((integers.empty() ? floats.size() : integers.size()) / (size_t) channels);
    const auto written = integers.empty() ? sf_writef_double (file, floats.data(), frames)
                                          : sf_writef_int (file, integers.data(), frames);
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
    return read == samples.info.frames ? std::optional<Samples> (std::move (samples)) : std::nullopt;
}

std::map<std::string, std::string> snapshot (const std::filesystem::path& folder)
{
    std::map<std::string, std::string> entries;

    for (const auto& entry : std::filesystem::directory_iterator (folder))
    {
        struct stat info {};
        ::lstat (entry.path().c_str(), &info);
        std::string contents = std::to_string (info.st_mode) + ":";

        if (S_ISLNK (info.st_mode))
            contents += std::filesystem::read_symlink (entry.path()).string();
        else if (S_ISREG (info.st_mode))
        {
            std::stringstream bytes;
            bytes << std::ifstream (entry.path(), std::ios::binary).rdbuf();
            contents += bytes.str();
        }

        entries[entry.path().filename().string()] = contents;
    }

    return entries;
}
} // namespace osmira::test
