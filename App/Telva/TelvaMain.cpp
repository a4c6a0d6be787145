// The program's entry: the one application object, run by the framework with the
// arguments of the command line (the program's own path left out).
#include "TelvaApp.h"

#include "ProcessInfo.h"

#include <string>

CTelvaApp theApp;

int main() {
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
