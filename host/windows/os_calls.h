#pragma once

#include <windows.h>

// The system calls whose outcome depends on the machine (registry, desktop compositor, console,
// debugger, command line). Tests swap single entries; the program leaves the real functions in.
struct OsCalls {
    LSTATUS(WINAPI* regGetValue)
    (HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data, LPDWORD size);
    HRESULT(WINAPI* dwmSetWindowAttribute)(HWND window, DWORD attribute, LPCVOID data, DWORD size);
    BOOL(WINAPI* attachConsole)(DWORD processId);
    BOOL(WINAPI* isDebuggerPresent)();
    BOOL(WINAPI* allocConsole)();
    LPWSTR(WINAPI* getCommandLine)();
    LPWSTR*(WINAPI* commandLineToArgv)(LPCWSTR commandLine, int* count);
};

OsCalls& osCalls();
