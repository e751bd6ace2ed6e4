#pragma once

// Runs a shell command line as a user would and keeps what it printed on stdout and how it exited.

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace testsupport {

struct CommandRun {
    // The exit code; -1 when the command could not start or did not exit normally.
    int status = -1;
    std::string out;
};

inline CommandRun runCommand(const std::string& commandLine) {
    CommandRun r;
    FILE* p = popen(commandLine.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// A path or argument in single quotes for the shell.
inline std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace testsupport
