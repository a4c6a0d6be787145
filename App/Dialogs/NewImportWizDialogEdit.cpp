// The edit-connection wizard's half of the wizard host: its six pages, and the Next that
// drives the sign-in of the edited connection from whichever page is shown.
#include "NewImportWizDialog.h"

#include "EditConnectionPage.h"
#include "EditConnectionResource.h"
#include "PasswordPages.h"
#include "PendingSignInPages.h"
#include "SetupPageService.h"
#include "SignInResource.h"
#include "TelvaDebugLog.h"
#include "VerifyCodePages.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int kResultTwoStep = 751;
constexpr int kResultPending = 848;
constexpr UINT_PTR kCountdownTimer = 2;
constexpr UINT_PTR kPollTimer = 3;
constexpr UINT kPollPeriodMs = 3000;
constexpr int kCountdownLabel = 1739;
constexpr int kLoadingLabel = 1737;

} // namespace

void CNewImportWizDialog::CreateEditConnPages(IConnectionService* connection, void* queryContext) {
    if (m_bArrayMode)
        return;
    RemoveAllPages();
    struct Made {
        std::unique_ptr<CNewImportWizPage> page;
        UINT id;
        int type;
    };
    Made made[] = {
        {std::make_unique<CCEditConnectionDlg_1>(connection, queryContext), IDD_EDIT_CONNECTION_1, 1},
        {std::make_unique<CCEditConnectionDlg_2>(), IDD_EDIT_PASSWORD, 2},
        {std::make_unique<CEditQRCodeConnDlg>(), IDD_EDIT_QR_CODE, 3},
        {std::make_unique<CEditApproveLoginConnDlg>(), IDD_EDIT_APPROVE_LOGIN, 4},
        {std::make_unique<CEdit2AuthPWDConnDlg>(), IDD_EDIT_2AUTH_PASSWORD, 5},
        {std::make_unique<CEditVerifyCodeConnDlg>(), IDD_EDIT_VERIFY_CODE, 6},
    };
    for (Made& m : made) {
        if (!AddPage(m.page.get(), m.id, m.type)) {
            // The pages already listed are the array's: they go with it.
            for (Made& rest : made)
                if (std::find(m_pages.begin(), m_pages.end(), rest.page.get()) != m_pages.end())
                    (void)rest.page.release();
            RemoveAllPages();
            return;
        }
    }
    for (Made& m : made)
        (void)m.page.release();
    if (CNewImportWizPage* active = GetActivePage()) {
        if (!active->OnKillActive())
            return;
        active->ShowWindow(SW_HIDE);
        active->m_bActive = FALSE;
    }
    m_pFirstPage = m_pages.front();
    if (ActivatePage(m_pFirstPage))
        m_bArrayMode = TRUE;
    else
        m_pFirstPage = nullptr;
}

void CNewImportWizDialog::DoEditConnNext() {
    CNewImportWizPage* active = GetActivePage();
    int type = 0;
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == active)
            type = m_pageTypes[i];
    if (!type)
        return;
    auto* loginPage = dynamic_cast<IEditLoginPage*>(FindLoginPage());
    if (!loginPage)
        return;
    IEditLoginPage& login = *loginPage;
    const int result = login.GetLoginResult();
    if (type == 1) {
        if (login.HasConnectedNewConnection())
            login.ApplyChanges();
        else if (result != 0)
            DoWizardNext();
        return;
    }
    if (login.HasConnectedNewConnection()) {
        login.ApplyChanges();
        return;
    }
    auto* page = dynamic_cast<ISetupSignInPage*>(active);
    if (!page)
        return;
    const auto failed = [&](int shown, const CString& session, int options) {
        page->ShowLoginResult(shown, session, options);
        login.UseTokenLogin();
        login.SetLoginResult(0);
    };
    switch (type) {
    case 2:
        page->RecordLoginResult(result);
        if (result == 0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CNewImportWizDialog::DoEditConnNext DoConnect");
            login.SetPassword(page->GetPassword());
            page->OnConnectStarted(login.StartLogin(0, CString()));
        } else if (!login.HasTemporaryConnection() && result != kResultTwoStep) {
            failed(result, CString(), 0);
        } else {
            TELVA_LOG(TELVA_LOG_INFO, result == kResultTwoStep ? L"CNewImportWizDialog::DoEditConnNext Two Step Verify"
                                                               : L"CNewImportWizDialog::DoEditConnNext DoWizardNext");
            DoWizardNext();
        }
        break;
    case 3:
    case 4: {
        const BOOL qrCode = type == 3;
        const int loginType = qrCode ? 16 : 32;
        const CString session = page->GetRequestText();
        if (page->IsStepDone()) {
            DoWizardNext();
        } else if (session.IsEmpty() && login.GetLoginType() == loginType) {
            if (result == 0) {
                if (qrCode)
                    page->ShowQRCode(login.GetQRCodeContent(), login.GetSessionId());
                else
                    page->ShowVerifyCode(login.GetCodeToDisplay(), login.GetSessionId());
            } else {
                TELVA_LOG(TELVA_LOG_ERROR,
                          qrCode ? L"CNewImportWizDialog::DoEditConnNext Get Passwordless QRCode failed(%d)"
                                 : L"CNewImportWizDialog::DoEditConnNext Get Passwordless Verify Code failed(%d)",
                          result);
                login.UseTokenLogin();
                page->ShowLoginResult(result, CString(), 0);
            }
        } else if (session.IsEmpty()) {
            if (login.StartLogin(loginType, CString())) {
                active->KillTimer(kCountdownTimer);
                active->KillTimer(kPollTimer);
                page->ClearRequest();
                if (HWND countdown = ::GetDlgItem(active->m_hWnd, kCountdownLabel))
                    ::ShowWindow(countdown, SW_HIDE);
                if (HWND loading = ::GetDlgItem(active->m_hWnd, kLoadingLabel))
                    ::ShowWindow(loading, SW_SHOW);
                page->ShowLoadingAnimation();
            }
        } else if (!login.IsLoginRunning() && result == 0) {
            login.StartLogin(loginType, session);
        } else {
            TELVA_LOG(TELVA_LOG_INFO, qrCode ? L"CNewImportWizDialog::DoEditConnNext PollingStatus(QRCode)"
                                             : L"CNewImportWizDialog::DoEditConnNext PollingStatus(ApproveLogin)");
            if (result == kResultPending)
                active->SetTimer(kPollTimer, kPollPeriodMs, nullptr);
            else
                page->ShowLoginResult(result, CString(), 0);
        }
        break;
    }
    case 5:
        if (page->IsStepDone()) {
            DoWizardNext();
        } else if (result == 0) {
            TELVA_LOG(TELVA_LOG_INFO, L"CNewImportWizDialog::DoEditConnNext DoConnect");
            login.SetPassword(page->GetPassword());
            page->OnConnectStarted(login.StartLogin(0, CString()));
        } else {
            failed(result, CString(), login.GetSignInOptions());
        }
        break;
    case 6: {
        const int method = page->GetMethod();
        const CString session = page->GetRequestText();
        if (page->IsStepDone()) {
            DoWizardNext();
        } else if (result != 0) {
            failed(result, session, 0);
        } else if (!session.IsEmpty() && method == 128) {
            CString text = session;
            if (const CString code = page->GetCode(); !code.IsEmpty())
                text.Format(L"%s\t%s", session.GetString(), code.GetString());
            page->OnConnectStarted(login.StartLogin(128, text));
        } else if (login.GetLoginType() == 128) {
            page->ShowLoginResult(0, login.GetSessionId(), 0);
        } else {
            TELVA_LOG(TELVA_LOG_INFO, L"CNewImportWizDialog::DoEditConnNext DoConnect");
            page->OnConnectStarted(login.StartLogin(method == 8 ? 4 : method, page->GetCode()));
        }
        break;
    }
    default:
        break;
    }
}
