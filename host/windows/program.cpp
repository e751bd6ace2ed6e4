/*
 * Runs the Windows program from console setup to the end of the message loop. RunHost prepares
 * output first, gathers the data paths and arguments into an EngineProject, and opens the window
 * with it. System calls that depend on the machine go through osCalls(), so their outcomes can be
 * replaced.
 */
#include "program.h"

#include "host_window.h"
#include "os_calls.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <objbase.h>
#include <shellapi.h>

namespace {

constexpr int kMaxConvertedUnits = 0x7FFF;

} // namespace

std::string ToUtf8(const wchar_t* text) {
    if (!text)
        return {};
    // The scan stops at 32767 units, which bounds the work even for text without a terminator.
    const int units = static_cast<int>(wcsnlen(text, kMaxConvertedUnits));
    // The first call only measures. Zero covers both empty text and invalid UTF-16, such as a lone
    // surrogate, so either gives an empty string.
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0,
                                          nullptr, nullptr);
    if (bytes == 0)
        return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, out.data(), bytes, nullptr,
                            nullptr) == 0)
        return {};
    return out;
}

std::vector<std::string> CollectArguments() {
    int count = 0;
    LPWSTR* argv = osCalls().commandLineToArgv(osCalls().getCommandLine(), &count);
    if (!argv)
        return {};
    std::vector<std::string> arguments;
    // The first is the program's own path, which the app never needs.
    for (int i = 1; i < count; ++i)
        arguments.push_back(ToUtf8(argv[i]));
    // The strings are copied by now, and the array is one block to free.
    LocalFree(argv);
    return arguments;
}

void OpenDebugConsole() {
    if (!osCalls().allocConsole())
        return;
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    embedding().resyncOutputStreams();
}

void PrepareConsole() {
    // A parent's console is preferred; a new one opens only when there is none to attach to and a
    // debugger is present.
    if (!osCalls().attachConsole(ATTACH_PARENT_PROCESS) && osCalls().isDebuggerPresent())
        OpenDebugConsole();
}

EngineProject MakeEngineProject(const std::wstring& folder) {
    EngineProject project;
    project.assetsPath = folder + L"\\assets";
    project.icuDataPath = folder + L"\\icudtl.dat";
    project.appLibraryPath = folder + L"\\app.so";
    return project;
}

int RunHost() {
    PrepareConsole();
    // Failing leaves COM to whoever needs it later; the window itself does not.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EngineProject project = MakeEngineProject(L"data");
    project.entryArguments = CollectArguments();
    HostWindow window(project);
    if (!window.Open(L"Varnok", {10, 10}, {1280, 720}))
        return 1;
    window.SetQuitWhenClosed(true);
    MSG message;
    // GetMessageW returns zero on WM_QUIT, which ends the loop.
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CoUninitialize();
    // A closed window is a normal end, whatever the quit message carried.
    return 0;
}
