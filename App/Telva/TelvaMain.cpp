// The program's entry: the one application object, run by the framework with the
// arguments of the command line (the program's own path left out).
#include "TelvaApp.h"

#include "HttpServer.h"
#include "LanServerService.h"

#include "ProcessInfo.h"
#include "User.h"

#include <string>

// The end of the session is taken from the program's first moment, before any object of
// it is made: a signal that comes while the program starts is kept until its window can
// take it.
__attribute__((constructor(101))) static void TakeEndOfSession() {
    win32::EnableEndSessionSignals();
}

CTelvaApp theApp;

int main() {
    TelvaSetLanServer(VHttpServerService());
    // Windows hands the program its arguments without the program's own path.
    std::wstring arguments = GetCommandLineW();
    size_t start = 0;
    if (!arguments.empty() && arguments[0] == L'"') {
        const size_t close = arguments.find(L'"', 1);
        start = close == std::wstring::npos ? arguments.size() : close + 1;
    } else {
        start = arguments.find(L' ');
        if (start == std::wstring::npos)
            start = arguments.size();
    }
    while (start < arguments.size() && (arguments[start] == L' ' || arguments[start] == L'\t'))
        ++start;
    arguments = arguments.substr(start);
    return AfxWinMain(nullptr, nullptr, arguments.data(), SW_SHOWNORMAL);
}
