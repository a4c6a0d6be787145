#include "PictureEx.h"

#include "TelvaDebugLog.h"

#include <climits>
#include <cstring>

IMPLEMENT_DYNAMIC(CPictureEx, CHoverStatic)

BEGIN_MESSAGE_MAP(CPictureEx, CHoverStatic)
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

// Delays below five hundredths, and frames without a control extension, show this long.
constexpr DWORD kShortFrameMs = 100;

SIZE HimetricSize(IPicture* picture) {
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    return SIZE{w, h};
}

// A picture of bytes in a global block: the stream deletes the block when asked.
IPicture* LoadPicture(HGLOBAL block, DWORD size, BOOL deleteBlock) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, deleteBlock, &stream))) {
        if (deleteBlock)
            GlobalFree(block);
        return nullptr;
    }
    IPicture* picture = nullptr;
    if (FAILED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(&picture))))
        picture = nullptr;
    stream->Release();
    return picture;
}

} // namespace

CPictureEx::CPictureEx() {
    m_hStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CPictureEx::~CPictureEx() {
    UnLoad();
    if (m_hStopEvent)
        ::CloseHandle(m_hStopEvent);
}

BOOL CPictureEx::LoadFromResource(HINSTANCE hModule, LPCWSTR name) {
    HRSRC found = ::FindResourceExW(hModule, L"GIF", name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    HGLOBAL resource = found ? ::LoadResource(hModule, found) : nullptr;
    const void* bytes = resource ? ::LockResource(resource) : nullptr;
    const DWORD size = found ? ::SizeofResource(hModule, found) : 0;
    if (!bytes || !size)
        return FALSE;
    HGLOBAL copy = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy)
        return FALSE;
    void* to = ::GlobalLock(copy);
    if (!to) {
        ::GlobalFree(copy);
        return FALSE;
    }
    memcpy(to, bytes, size);
    ::GlobalUnlock(copy);
    const BOOL loaded = LoadFromMemory(copy, size);
    ::GlobalFree(copy);
    return loaded;
}

BOOL CPictureEx::LoadFromMemory(HGLOBAL hData, DWORD cbData) {
    UnLoad();
    // The count comes with the block, from whoever filled it: more bytes than the block
    // holds would be read from beyond its end.
    if (!hData || cbData == 0 || cbData > ::GlobalSize(hData) || cbData > static_cast<DWORD>(INT_MAX)) {
        TelvaDebugLog(TELVA_LOG_ERROR, L"CPictureEx::LoadFromMemory %u bytes of a block of %u",
                      static_cast<unsigned>(cbData), static_cast<unsigned>(hData ? ::GlobalSize(hData) : 0));
        return FALSE;
    }
    m_pData = static_cast<BYTE*>(::GlobalLock(hData));
    if (!m_pData)
        return FALSE;
    m_cbData = static_cast<int>(cbData);
    GifScreen screen;
    BOOL loaded = FALSE;
    if (cbData >= 3 && memcmp(m_pData, "GIF", 3) == 0) {
        m_bGif = TRUE;
        if (ReadGifScreen(m_pData, cbData, screen)) {
            m_cxPicture = screen.width;
            m_cyPicture = screen.height;
            m_cbColorTable = static_cast<int>(screen.colorTableSize);
            if (screen.hasBackground)
                m_clrFill = screen.background;
            loaded = LoadGifFrames(screen);
        }
        ::GlobalUnlock(hData);
        m_pData = nullptr;
        if (loaded && m_frames.empty())
            loaded = LoadStill(hData, cbData); // one frame: the whole data is the picture
    } else {
        ::GlobalUnlock(hData);
        m_pData = nullptr;
        loaded = LoadStill(hData, cbData);
        if (loaded) {
            const SIZE himetric = HimetricSize(m_pStill);
            HDC dc = ::GetDC(m_hWnd);
            const int dpiX = dc ? ::GetDeviceCaps(dc, LOGPIXELSX) : 96;
            const int dpiY = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
            if (dc)
                ::ReleaseDC(m_hWnd, dc);
            m_cxPicture = ::MulDiv(himetric.cx, dpiX, 2540);
            m_cyPicture = ::MulDiv(himetric.cy, dpiY, 2540);
        }
    }
    if (!loaded) {
        UnLoad();
        return FALSE;
    }

    SetWindowPos(nullptr, 0, 0, m_cxPicture, m_cyPicture, SWP_NOZORDER | SWP_NOMOVE);
    HDC window = ::GetDC(m_hWnd);
    m_hdcPicture = window ? ::CreateCompatibleDC(window) : nullptr;
    m_hbmPicture = m_hdcPicture ? ::CreateCompatibleBitmap(window, m_cxPicture, m_cyPicture) : nullptr;
    if (window)
        ::ReleaseDC(m_hWnd, window);
    if (!m_hbmPicture) {
        TelvaDebugLog(TELVA_LOG_ERROR, L"CPictureEx::LoadFromMemory no memory picture of %d x %d",
                      m_cxPicture, m_cyPicture);
        UnLoad();
        return FALSE;
    }
    m_hbmPictureOld = ::SelectObject(m_hdcPicture, m_hbmPicture);
    m_clrFill = ::GetSysColor(COLOR_BTNFACE);
    RECT all{0, 0, m_cxPicture, m_cyPicture};
    ::FillRect(m_hdcPicture, &all, ::GetSysColorBrush(COLOR_BTNFACE));
    m_bLoaded = TRUE;
    return TRUE;
}

// Counts the frames; with more than one, cuts each out and loads it (a frame the loader
// refuses is left out). No frame kept: FALSE. Exactly one: TRUE with no frames, for the
// caller to load the data whole.
BOOL CPictureEx::LoadGifFrames(const GifScreen& screen) {
    const size_t size = static_cast<size_t>(m_cbData);
    size_t at = screen.firstBlock;
    m_nReadPos = static_cast<int>(at);
    std::vector<GifFrameSpan> spans;
    GifFrameSpan span;
    while (NextGifFrame(m_pData, size, at, span))
        spans.push_back(span);
    if (spans.empty())
        return FALSE;
    if (spans.size() == 1)
        return TRUE;
    for (const GifFrameSpan& s : spans) {
        const std::vector<BYTE> bytes = OneFrameGif(m_pData, screen, s);
        HGLOBAL block = ::GlobalAlloc(GMEM_FIXED, bytes.size());
        if (!block)
            continue;
        memcpy(block, bytes.data(), bytes.size());
        IPicture* picture = LoadPicture(block, static_cast<DWORD>(bytes.size()), TRUE);
        if (!picture)
            continue;
        GifFrame frame;
        frame.pPicture = picture;
        frame.cx = s.cx;
        frame.cy = s.cy;
        frame.x = s.x;
        frame.y = s.y;
        frame.nDelay = s.delay;
        frame.nDisposal = s.disposal;
        m_frames.push_back(frame);
    }
    m_nReadPos = static_cast<int>(at);
    return m_frames.empty() ? FALSE : TRUE;
}

BOOL CPictureEx::LoadStill(HGLOBAL hData, DWORD cbData) {
    m_pStill = LoadPicture(hData, cbData, FALSE);
    return m_pStill ? TRUE : FALSE;
}

HRESULT CPictureEx::RenderPicture(IPicture* picture, int x, int y, int cx, int cy) {
    const SIZE himetric = HimetricSize(picture);
    return picture->Render(m_hdcPicture, x, y, cx, cy, 0, himetric.cy, himetric.cx, -himetric.cy, nullptr);
}

BOOL CPictureEx::Draw() {
    if (!m_bLoaded)
        return FALSE;
    if (m_bGif && m_frames.size() > 1) {
        if (m_hThread)
            return FALSE;
        unsigned id = 0;
        m_hThread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, &CPictureEx::AnimationThreadProc, this, CREATE_SUSPENDED, &id));
        if (!m_hThread)
            return FALSE;
        ::ResumeThread(m_hThread);
        return TRUE;
    }
    if (!m_pStill)
        return FALSE;
    HRESULT hr = E_FAIL;
    {
        std::lock_guard guard(m_pictureLock);
        hr = RenderPicture(m_pStill, 0, 0, m_cxPicture, m_cyPicture);
    }
    InvalidateRect(nullptr, FALSE);
    return SUCCEEDED(hr);
}

void CPictureEx::FillPicture() {
    HBRUSH brush = ::CreateSolidBrush(m_clrFill);
    RECT all{0, 0, m_cxPicture, m_cyPicture};
    ::FillRect(m_hdcPicture, &all, brush);
    ::DeleteObject(brush);
}

void CPictureEx::SetBkColor() {
    if (!m_bLoaded)
        return;
    std::lock_guard guard(m_pictureLock);
    m_clrFill = RGB(255, 255, 255);
    FillPicture();
}

unsigned __stdcall CPictureEx::AnimationThreadProc(void* pParam) {
    static_cast<CPictureEx*>(pParam)->RunAnimation();
    return 0;
}

void CPictureEx::DisposeFrame(const GifFrame& frame) {
    if (frame.nDisposal == 2) {
        HBRUSH brush = ::CreateSolidBrush(m_clrFill);
        RECT place{frame.x, frame.y, frame.x + frame.cx, frame.y + frame.cy};
        ::FillRect(m_hdcPicture, &place, brush);
        ::DeleteObject(brush);
    } else if (frame.nDisposal == 3 && m_hdcSaved) {
        ::BitBlt(m_hdcPicture, frame.x, frame.y, frame.cx, frame.cy, m_hdcSaved, 0, 0, SRCCOPY);
        ::SelectObject(m_hdcSaved, m_hbmSavedOld);
        ::DeleteObject(m_hbmSaved);
        ::DeleteDC(m_hdcSaved);
        m_hdcSaved = nullptr;
        m_hbmSaved = nullptr;
        m_hbmSavedOld = nullptr;
    }
}

void CPictureEx::RunAnimation() {
    m_bRunning = TRUE;
    {
        std::lock_guard guard(m_pictureLock);
        DisposeFrame(m_frames[static_cast<size_t>(m_iFrame)]);
    }
    while (!m_bStopRequested) {
        const GifFrame& frame = m_frames[static_cast<size_t>(m_iFrame)];
        HRESULT hr = E_FAIL;
        {
            std::lock_guard guard(m_pictureLock);
            if (frame.nDisposal == 3 && !m_hdcSaved) {
                m_hdcSaved = ::CreateCompatibleDC(m_hdcPicture);
                m_hbmSaved =
                    m_hdcSaved ? ::CreateCompatibleBitmap(m_hdcPicture, frame.cx, frame.cy) : nullptr;
                if (m_hbmSaved) {
                    m_hbmSavedOld = ::SelectObject(m_hdcSaved, m_hbmSaved);
                    ::BitBlt(m_hdcSaved, 0, 0, frame.cx, frame.cy, m_hdcPicture, frame.x, frame.y, SRCCOPY);
                } else if (m_hdcSaved) {
                    ::DeleteDC(m_hdcSaved);
                    m_hdcSaved = nullptr;
                }
            }
            hr = RenderPicture(frame.pPicture, frame.x, frame.y, frame.cx, frame.cy);
        }
        if (SUCCEEDED(hr))
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
        if (m_bStopRequested)
            break;
        // The delay counts in hundredths; a frame without one, or a very short one, shows
        // for a tenth of a second.
        const DWORD wait =
            (frame.nDelay == static_cast<UINT>(-1) || frame.nDelay < 5) ? kShortFrameMs : frame.nDelay * 10;
        ::WaitForSingleObject(m_hStopEvent, wait);
        if (m_bStopRequested)
            break;
        {
            std::lock_guard guard(m_pictureLock);
            DisposeFrame(frame);
        }
        if (++m_iFrame >= static_cast<int>(m_frames.size())) {
            m_iFrame = 0;
            std::lock_guard guard(m_pictureLock);
            FillPicture();
        }
    }
    m_bRunning = FALSE;
}

void CPictureEx::StopAnimation() {
    m_bRunning = FALSE;
    m_bStopRequested = TRUE;
    if (m_hStopEvent)
        ::SetEvent(m_hStopEvent);
    if (m_hThread) {
        // The thread's only wait ends on the stop event, so this wait is short; it must
        // end before anything the thread uses may go.
        ::WaitForSingleObject(m_hThread, INFINITE);
        ::CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_hStopEvent)
        ::ResetEvent(m_hStopEvent);
    m_bStopRequested = FALSE;
}

void CPictureEx::ResetMembers() {
    m_cxPicture = 0;
    m_cyPicture = 0;
    m_clrFill = RGB(255, 255, 255);
    m_iFrame = 0;
    m_cbData = 0;
    m_nReadPos = 0;
    m_cbColorTable = 0;
    m_bGif = FALSE;
    m_bRunning = FALSE;
    m_bStopRequested = FALSE;
    m_bLoaded = FALSE;
    m_pData = nullptr;
}

void CPictureEx::UnLoad() {
    StopAnimation();
    if (m_pStill) {
        m_pStill->Release();
        m_pStill = nullptr;
    }
    for (GifFrame& frame : m_frames)
        if (frame.pPicture)
            frame.pPicture->Release();
    m_frames.clear();
    {
        std::lock_guard guard(m_pictureLock);
        if (m_hdcPicture) {
            ::SelectObject(m_hdcPicture, m_hbmPictureOld);
            ::DeleteDC(m_hdcPicture);
        }
        if (m_hbmPicture)
            ::DeleteObject(m_hbmPicture);
        if (m_hdcSaved) {
            ::SelectObject(m_hdcSaved, m_hbmSavedOld);
            ::DeleteDC(m_hdcSaved);
        }
        if (m_hbmSaved)
            ::DeleteObject(m_hbmSaved);
        m_hdcPicture = m_hdcSaved = nullptr;
        m_hbmPicture = m_hbmSaved = nullptr;
        m_hbmPictureOld = m_hbmSavedOld = nullptr;
    }
    ResetMembers();
}

void CPictureEx::OnPaint() {
    CPaintDC dc(this);
    std::lock_guard guard(m_pictureLock);
    if (m_bLoaded && m_hdcPicture)
        ::BitBlt(dc.GetSafeHdc(), 0, 0, m_cxPicture, m_cyPicture, m_hdcPicture, 0, 0, SRCCOPY);
}

void CPictureEx::OnDestroy() {
    StopAnimation();
    CHoverStatic::OnDestroy();
}
