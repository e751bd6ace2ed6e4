#pragma once

#include "embedding.h"

#include <string>
#include <vector>

// The start-up pieces of the program, apart from its entry point so tests can drive them.

// UTF-8 of at most the first 32,767 units; empty for no text or invalid UTF-16.
std::string ToUtf8(const wchar_t* text);
// The command line's arguments without the program path, in order; empty ones kept.
std::vector<std::string> CollectArguments();
// A console of the program's own, for a debugger that started it without one.
void OpenDebugConsole();
// Attaches to the parent's console, or opens one under a debugger.
void PrepareConsole();
// The app inside `folder`, relative to the working directory; no entry arguments yet.
EngineProject MakeEngineProject(const std::wstring& folder);
// Everything the entry point does, with the embedding set beforehand: the exit code.
int RunHost();
