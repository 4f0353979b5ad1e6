// Runs one command line through the dispatcher in-process and collects what it reported and printed.
#pragma once

#include "app/CommandTable.h"

#include <cstdio>
#include <string>
#include <vector>

struct DispatchOutcome {
    bool failed = false;
    std::string report;   // the printed log
    std::string console;  // what the command wrote directly
};

// `words` are the arguments after the program name; `startDirectory` is the folder the user started in.
inline DispatchOutcome Dispatch(std::vector<std::string> words, const std::string& startDirectory = {})
{
    std::vector<char*> argv;
    std::string program = "VelmarUtil";
    argv.push_back(program.data());
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    FILE* console = tmpfile();
    AppContext context;
    context.console = console;
    context.startDirectory = startDirectory;
    ResultsLog log;
    DispatchOutcome out;
    out.failed = DispatchCommand(log, context, int(argv.size() - 1), argv.data());
    out.report = log.FormatResults();
    fflush(console);
    rewind(console);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, console)) > 0)
        out.console.append(buffer, n);
    fclose(console);
    return out;
}
