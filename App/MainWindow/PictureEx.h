// A static control that shows a picture of the program's resources and plays an animated
// GIF on a thread of its own: the busy and progress animations of the main page, the tray
// pop-up and the wait dialog.
//
// The control draws from a memory picture. The animation thread renders each frame into
// it (waiting the frame's delay on the stop event between frames) and invalidates the
// window; WM_PAINT only copies it to the screen. The thread and the window's thread use
// the memory picture under one lock, and stopping always waits for the thread, so nothing
// the thread uses is freed while it runs (every wait of the thread ends on the stop event).
#pragma once

#include "GifFrameWalk.h"
#include "HoverStatic.h"
#include "OlePicture.h"

#include <atomic>
#include <mutex>
#include <vector>

struct GifFrame {
    IPicture* pPicture = nullptr; // owned; released by UnLoad
    int cx = 0;
    int cy = 0;
    int x = 0;
    int y = 0;
    UINT nDelay = static_cast<UINT>(-1); // hundredths of a second; -1 without a control extension
    int nDisposal = 0;
};

class CPictureEx : public CHoverStatic {
    DECLARE_DYNAMIC(CPictureEx)
public:
    CPictureEx();
    ~CPictureEx() override;

    // The "GIF" resource of that name (language neutral) of the module; FALSE when it is
    // missing, memory cannot be had or the picture cannot be loaded.
    BOOL LoadFromResource(HINSTANCE hModule, LPCWSTR name);
    // GIF data (played when it has more than one frame) or any picture the OLE picture
    // loader reads. The control takes the picture's size and shows the button-face colour
    // until drawn. FALSE, and the control stays empty, for data without a frame, a picture
    // that cannot be loaded or device contexts that cannot be made, and for a count of no
    // bytes or of more than the block holds.
    BOOL LoadFromMemory(HGLOBAL hData, DWORD cbData);
    // Starts the animation (it resumes at the frame it stopped at), or draws the still
    // picture; nothing when nothing is loaded or the animation already runs.
    BOOL Draw();
    // A white background from now on (the memory picture is filled with it).
    void SetBkColor();
    void UnLoad();
    void StopAnimation();

protected:
    static unsigned __stdcall AnimationThreadProc(void* pParam);
    void RunAnimation();
    // Renders a picture into the memory picture at a place, upright and whole.
    HRESULT RenderPicture(IPicture* picture, int x, int y, int cx, int cy);
    // Method 2 fills the frame's place with the background, 3 puts back what was under it.
    void DisposeFrame(const GifFrame& frame);
    void FillPicture();
    void ResetMembers();
    BOOL LoadGifFrames(const GifScreen& screen);
    BOOL LoadStill(HGLOBAL hData, DWORD cbData);

    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    int m_cxPicture = 0;
    int m_cyPicture = 0;
    COLORREF m_clrFill = RGB(255, 255, 255);
    int m_iFrame = 0;
    int m_cbData = 0;
    int m_nReadPos = 0;
    int m_cbColorTable = 0;
    BOOL m_bGif = FALSE;
    std::atomic<BOOL> m_bRunning{FALSE};
    std::atomic<BOOL> m_bStopRequested{FALSE};
    BOOL m_bLoaded = FALSE;
    HDC m_hdcPicture = nullptr;
    HBITMAP m_hbmPicture = nullptr;
    HGDIOBJ m_hbmPictureOld = nullptr;
    HDC m_hdcSaved = nullptr;
    HBITMAP m_hbmSaved = nullptr;
    HGDIOBJ m_hbmSavedOld = nullptr;
    HANDLE m_hThread = nullptr;
    HANDLE m_hStopEvent = nullptr;
    IPicture* m_pStill = nullptr;
    BYTE* m_pData = nullptr;
    std::vector<GifFrame> m_frames;
    // The memory picture and the saved area, between the animation thread and the window's.
    std::mutex m_pictureLock;
};
