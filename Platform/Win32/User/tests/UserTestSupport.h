// Helpers of the window-layer tests: a window class that records what it receives, and a
// thread running a message loop.
#pragma once

#include "Gdi.h"
#include "GdiRecord.h"
#include "User.h"
#include "UserTestDriver.h"
#include "UserTestHooks.h"

#include "Clock.h"
#include "Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace usertest {

struct Received {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

// Windows of class "UserTestRecorder" keep what they receive; a handler may answer a
// message instead of DefWindowProc.
class Recorder {
public:
    using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)>;

    static Recorder& Get() {
        static Recorder* r = new Recorder;
        return *r;
    }
    static const wchar_t* ClassName() { return L"UserTestRecorder"; }

    void Reset() {
        std::lock_guard guard(m_lock);
        m_received.clear();
        m_handlers.clear();
    }
    void On(UINT msg, Handler h) {
        std::lock_guard guard(m_lock);
        m_handlers[msg] = std::move(h);
    }
    std::vector<Received> Of(HWND hwnd, UINT msg = 0) {
        std::lock_guard guard(m_lock);
        std::vector<Received> out;
        for (auto& r : m_received)
            if ((!hwnd || r.hwnd == hwnd) && (!msg || r.msg == msg))
                out.push_back(r);
        return out;
    }
    std::vector<UINT> MessagesOf(HWND hwnd) {
        std::vector<UINT> out;
        for (auto& r : Of(hwnd))
            out.push_back(r.msg);
        return out;
    }
    // Registers the class once per process.
    static void Register() {
        static bool done = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = &Recorder::Proc;
            wc.lpszClassName = ClassName();
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            return RegisterClassExW(&wc) != 0;
        }();
        (void)done;
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        Recorder& r = Get();
        Handler h;
        {
            std::lock_guard guard(r.m_lock);
            r.m_received.push_back({hwnd, msg, w, l, GetCurrentThreadId()});
            auto it = r.m_handlers.find(msg);
            if (it != r.m_handlers.end())
                h = it->second;
        }
        LRESULT result = 0;
        if (h && h(hwnd, msg, w, l, result))
            return result;
        return DefWindowProcW(hwnd, msg, w, l);
    }

    std::mutex m_lock;
    std::vector<Received> m_received;
    std::map<UINT, Handler> m_handlers;
};

inline HWND MakeWindow(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr, int id = 0,
                       RECT r = RECT{10, 20, 410, 320}, const wchar_t* text = L"Recorder") {
    Recorder::Register();
    return CreateWindowExW(0, Recorder::ClassName(), text, style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                           nullptr, nullptr);
}

// A thread that runs a message loop until its queue gets WM_QUIT.
class UiThread {
public:
    UiThread() {
        std::promise<DWORD> started;
        auto ready = started.get_future();
        m_thread = std::thread([this, &started] {
            MSG m;
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
            started.set_value(GetCurrentThreadId());
            while (GetMessageW(&m, nullptr, 0, 0) > 0) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        });
        m_id = ready.get();
    }
    ~UiThread() {
        PostThreadMessageW(m_id, WM_QUIT, 0, 0);
        m_thread.join();
    }
    DWORD Id() const { return m_id; }
    template <class F> void Run(F f) { win32test::RunOnThread(m_id, f); }

private:
    std::thread m_thread;
    DWORD m_id = 0;
};

// Runs `expire` on a thread of its own when it is not stopped within the time (real time,
// whatever the clock does): a test gets a modal loop that would never end out of it and
// fails instead of hanging.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds within, std::function<void()> expire)
        : m_thread([this, within, expire = std::move(expire)] {
              std::unique_lock guard(m_lock);
              if (!m_changed.wait_for(guard, within, [this] { return m_stopped; })) {
                  m_expired = true;
                  guard.unlock();
                  expire();
              }
          }) {}
    ~Watchdog() { Stop(); }
    // True when it had expired before it was stopped.
    bool Stop() {
        {
            std::lock_guard guard(m_lock);
            m_stopped = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_expired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopped = false;
    bool m_expired = false;
    std::thread m_thread;
};

// Builds an extended dialog template (DLGTEMPLATEEX and its items) in memory, as the
// resource compiler writes one.
class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, short x, short y, short cx, short cy, const wchar_t* title, WORD points = 0,
                    const wchar_t* face = nullptr) {
        if (face)
            style |= DS_SETFONT;
        Word(1);
        Word(0xFFFF);
        Dword(0);
        Dword(0);
        Dword(style);
        m_countAt = m_bytes.size();
        Word(0);
        Word(static_cast<WORD>(x));
        Word(static_cast<WORD>(y));
        Word(static_cast<WORD>(cx));
        Word(static_cast<WORD>(cy));
        Word(0); // no menu
        Word(0); // the dialog class
        String(title);
        if (face) {
            Word(points);
            Word(FW_NORMAL);
            m_bytes.push_back(0);
            m_bytes.push_back(DEFAULT_CHARSET);
            String(face);
        }
    }
    // A control of a standard class given by its atom (0x80 Button ... 0x85 ComboBox).
    TemplateBuilder& Add(DWORD style, short x, short y, short cx, short cy, DWORD id, WORD atom,
                         const wchar_t* text) {
        Item(style, x, y, cx, cy, id);
        Word(0xFFFF);
        Word(atom);
        String(text);
        Word(0);
        return *this;
    }
    TemplateBuilder& Add(DWORD style, short x, short y, short cx, short cy, DWORD id, const wchar_t* cls,
                         const wchar_t* text) {
        Item(style, x, y, cx, cy, id);
        String(cls);
        String(text);
        Word(0);
        return *this;
    }
    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(m_bytes.data()); }

private:
    void Item(DWORD style, short x, short y, short cx, short cy, DWORD id) {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        Dword(0);
        Dword(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Word(static_cast<WORD>(x));
        Word(static_cast<WORD>(y));
        Word(static_cast<WORD>(cx));
        Word(static_cast<WORD>(cy));
        Dword(id);
        WORD n = static_cast<WORD>(m_bytes[m_countAt] | (m_bytes[m_countAt + 1] << 8)) + 1;
        m_bytes[m_countAt] = static_cast<uint8_t>(n & 0xFF);
        m_bytes[m_countAt + 1] = static_cast<uint8_t>(n >> 8);
    }
    void Word(WORD w) {
        m_bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        m_bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    void Dword(DWORD d) {
        Word(static_cast<WORD>(d & 0xFFFF));
        Word(static_cast<WORD>(d >> 16));
    }
    void String(const wchar_t* s) {
        for (; s && *s; ++s)
            Word(static_cast<WORD>(*s));
        Word(0);
    }
    std::vector<uint8_t> m_bytes;
    size_t m_countAt = 0;
};

} // namespace usertest
