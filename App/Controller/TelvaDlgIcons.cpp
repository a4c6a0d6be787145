// The controller window's own icon handling: its icon drawn while it is minimised and
// offered as the drag icon, and the image lists of file icons it keeps from the start.
#include "TelvaDlg.h"

#include "TelvaDebugLog.h"

#include "Environment.h"
#include "ShellInfo.h"
#include "User.h"

void CTelvaDlg::OnPaint() {
    if (!IsIconic()) {
        CTrayDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect client;
    GetClientRect(&client);
    const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, GetIcon(TRUE));
}

HCURSOR CTelvaDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(GetIcon(TRUE));
}

void CTelvaDlg::LoadIcons() {
    // The system drive's root ("C:\"): the shell answers its image lists for any item.
    WCHAR windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    CString root = windows;
    const int separator = root.Find(L'\\');
    if (separator >= 0)
        root = root.Left(separator + 1);

    const struct {
        CImageList* list;
        UINT flags;
        LPCWSTR failure;
    } shellLists[] = {
        {&m_SystemImageListLarge, SHGFI_SYSICONINDEX | SHGFI_ICON,
         L"CTelvaDlg::LoadIcons() SHGetFileInfo(SHGFI_SYSICONINDEX | SHGFI_ICON) failed(%d)"},
        {&m_SystemImageListSmall, SHGFI_SYSICONINDEX | SHGFI_ICON | SHGFI_SMALLICON,
         L"CTelvaDlg::LoadIcons() SHGetFileInfo(SHGFI_SYSICONINDEX | SHGFI_ICON | SHGFI_SMALLICON) "
         L"failed(%d)"},
    };
    for (const auto& shell : shellLists) {
        if (shell.list->GetSafeHandle())
            continue;
        SHFILEINFOW info{};
        const DWORD_PTR handle = SHGetFileInfoW(root, 0, &info, sizeof(info), shell.flags);
        const DWORD error = GetLastError();
        // Only the list is kept; the drive's icon that comes with it is the caller's to free.
        if (info.hIcon)
            DestroyIcon(info.hIcon);
        if (!handle) {
            TELVA_LOG(TELVA_LOG_ERROR, shell.failure, static_cast<int>(error));
            continue;
        }
        shell.list->Attach(reinterpret_cast<HIMAGELIST>(handle));
    }
    if (!m_ImageList.GetSafeHandle())
        m_ImageList.Create(32, 32, ILC_COLOR32 | ILC_MASK, 9, 9);
}
