#include "DataExchange.h"

#include "WinApp.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <string>
#include <type_traits>

namespace {

std::wstring TextOf(HWND h) {
    int n = GetWindowTextLengthW(h);
    std::wstring s(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
    n = GetWindowTextW(h, s.data(), static_cast<int>(s.size()));
    s.resize(static_cast<size_t>(n > 0 ? n : 0));
    return s;
}

// As MFC: a text put in only when it differs, so an unchanged control sends no EN_CHANGE.
void SetTextIfChanged(HWND h, LPCWSTR text) {
    if (TextOf(h) != text)
        SetWindowTextW(h, text);
}

// The validation messages of MFC's own resources.
void ShowValidation(CDataExchange* pDX, const std::wstring& text) {
    AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
    pDX->Fail();
}

bool Skip(CDataExchange* pDX) {
    return pDX->m_bFailed;
}

template <class T> bool ParseNumber(const std::wstring& text, T& out) {
    const wchar_t* s = text.c_str();
    while (*s == L' ' || *s == L'\t')
        ++s;
    wchar_t* end = nullptr;
    errno = 0;
    if constexpr (std::is_floating_point_v<T>) {
        out = static_cast<T>(wcstod(s, &end));
    } else if constexpr (std::is_signed_v<T>) {
        long long v = wcstoll(s, &end, 10);
        if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
            v > static_cast<long long>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(v);
    } else {
        if (*s == L'-')
            return false;
        unsigned long long v = wcstoull(s, &end, 10);
        if (v > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(v);
    }
    if (end == s || errno == ERANGE)
        return false;
    while (*end == L' ' || *end == L'\t')
        ++end;
    return *end == 0;
}

template <class T> void TextNumber(CDataExchange* pDX, int nIDC, T& value, LPCWSTR format, LPCWSTR error) {
    if (Skip(pDX))
        return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        T parsed{};
        if (!ParseNumber(TextOf(h), parsed)) {
            ShowValidation(pDX, error);
            return;
        }
        value = parsed;
    } else {
        wchar_t buf[64];
        if constexpr (std::is_floating_point_v<T>)
            swprintf(buf, 64, format, 15, value);
        else
            swprintf(buf, 64, format, value);
        SetTextIfChanged(h, buf);
    }
}

} // namespace

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND h = ::GetDlgItem(AfxSafeHwnd(m_pDlgWnd), nIDC);
    m_idLastControl = static_cast<UINT>(nIDC);
    m_bEditLastControl = FALSE;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND h = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return h;
}

void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_idLastControl) {
        HWND h = ::GetDlgItem(AfxSafeHwnd(m_pDlgWnd), static_cast<int>(m_idLastControl));
        if (h) {
            ::SetFocus(h);
            if (m_bEditLastControl)
                ::SendMessageW(h, EM_SETSEL, 0, -1);
        }
    }
    m_bFailed = TRUE;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd)
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (h)
        rControl.SubclassWindow(h);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    if (Skip(pDX))
        return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = TextOf(h).c_str();
    else
        SetTextIfChanged(h, value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    TextNumber(pDX, nIDC, value, L"%d", L"Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    TextNumber(pDX, nIDC, value, L"%u", L"Please enter a positive integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
    TextNumber(pDX, nIDC, value, L"%ld", L"Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    TextNumber(pDX, nIDC, value, L"%.*g", L"Please enter a number.");
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    if (Skip(pDX))
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
    } else {
        if (value < 0 || value > 2)
            value = 0;
        ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    }
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    if (Skip(pDX))
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = -1;
    int button = 0;
    // The group runs from nIDC to the next control with WS_GROUP.
    while (h) {
        if (::SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
            if (pDX->m_bSaveAndValidate) {
                if (::SendMessageW(h, BM_GETCHECK, 0, 0) != 0)
                    value = button;
            } else {
                ::SendMessageW(h, BM_SETCHECK, button == value ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            ++button;
        }
        h = ::GetWindow(h, GW_HWNDNEXT);
        if (h && (GetWindowLongW(h, GWL_STYLE) & WS_GROUP))
            break;
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (Skip(pDX))
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
    if (Skip(pDX))
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = TextOf(h).c_str();
    } else if (::SendMessageW(h, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(value))) == CB_ERR) {
        SetTextIfChanged(h, value); // a drop list ignores it
    }
}

void DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
    if (Skip(pDX))
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = TextOf(h).c_str();
        return;
    }
    LRESULT i = ::SendMessageW(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(value)));
    if (i == CB_ERR)
        SetTextIfChanged(h, value);
    else
        ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (Skip(pDX))
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
    if (Skip(pDX))
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        int i = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
        if (i < 0) {
            value.Empty();
            return;
        }
        int n = static_cast<int>(::SendMessageW(h, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
        std::wstring s(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
        n = static_cast<int>(
            ::SendMessageW(h, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data())));
        s.resize(static_cast<size_t>(n > 0 ? n : 0));
        value = s.c_str();
    } else {
        ::SendMessageW(h, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(value)));
    }
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (Skip(pDX))
        return;
    if (pDX->m_bSaveAndValidate) {
        if (value.GetLength() > nChars)
            ShowValidation(pDX, L"Enter no more than " + std::to_wstring(nChars) + L" characters.");
    } else if (pDX->m_idLastControl && pDX->m_bEditLastControl) {
        HWND h = ::GetDlgItem(AfxSafeHwnd(pDX->m_pDlgWnd), static_cast<int>(pDX->m_idLastControl));
        ::SendMessageW(h, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (Skip(pDX) || !pDX->m_bSaveAndValidate)
        return;
    if (value < minVal || value > maxVal)
        ShowValidation(pDX, L"Enter an integer between " + std::to_wstring(minVal) + L" and " +
                                std::to_wstring(maxVal) + L".");
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
    if (Skip(pDX) || !pDX->m_bSaveAndValidate)
        return;
    if (value < minVal || value > maxVal)
        ShowValidation(pDX, L"Enter an integer between " + std::to_wstring(minVal) + L" and " +
                                std::to_wstring(maxVal) + L".");
}
