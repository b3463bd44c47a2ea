/*
 * Puts the configured emulator's words in front of a program's command, either as shell text or as
 * an argument list. Both forms split the setting in emulatorWords, and TEST_execv turns the list
 * into the array that replaces the current process.
 */
#include "test_process.h"

#include <unistd.h>

#include <sstream>

#ifndef FW_TEST_EMULATOR
#define FW_TEST_EMULATOR ""
#endif

namespace {

std::vector<std::string> emulatorWords()
{
    std::vector<std::string> words;
    std::istringstream in(FW_TEST_EMULATOR);
    // Splits at whitespace with no regard for quotes, so an option can't contain a space.
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

} // namespace

std::string TEST_runPrefix()
{
    std::string prefix;
    for (const auto& w : emulatorWords())
        prefix += w + " ";
    return prefix;
}

std::vector<std::string> TEST_commandLine(const std::vector<std::string>& args)
{
    std::vector<std::string> words = emulatorWords();
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

void TEST_execv(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    words = TEST_commandLine(words);
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must stay unchanged until the exec.
    for (auto& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    /* The emulator is looked up on PATH; the program is given by its path. */
    execvp(argv[0], argv.data());
}
