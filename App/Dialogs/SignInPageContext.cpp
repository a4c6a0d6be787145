#include "SignInPageContext.h"

#include "AuthChangeDlg.h"
#include "EditLoginPage.h"
#include "MainWindowService.h"
#include "NewImportWizDialog.h"
#include "PageFactoryService.h"
#include "SessionService.h"
#include "SetupPageService.h"
#include "TelvaPageDlg.h"
#include "TelvaResource.h"
#include "TelvaServiceDomains.h"

#include "WinApp.h"

#include <cwctype>

namespace {

bool EndsWithNoCase(const CString& name, const wchar_t* suffix) {
    const int n = static_cast<int>(wcslen(suffix));
    return name.GetLength() > n && name.Right(n).CompareNoCase(suffix) == 0;
}

void PostButton(CWnd* target, UINT id) {
    if (target && target->GetSafeHwnd())
        target->PostMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

} // namespace

CString WithoutCloudSuffix(const CString& name) {
    // The China suffix is the shorter one and is tried first; a name that is the suffix
    // alone names no device and stays as it is.
    for (const wchar_t* suffix : {TELVA_CLOUD_SUFFIX_REGION_2, TELVA_CLOUD_SUFFIX_REGION_1})
        if (EndsWithNoCase(name, suffix))
            return name.Left(name.GetLength() - static_cast<int>(wcslen(suffix)));
    return name;
}

CString SignInNasLine(const CString& address, const CString& secondName, BOOL addressLosesSuffix) {
    if (!secondName.IsEmpty() && secondName.CompareNoCase(address) != 0) {
        CString line;
        line.Format(L"%s (%s)", address.GetString(), WithoutCloudSuffix(secondName).GetString());
        return line;
    }
    return addressLosesSuffix ? WithoutCloudSuffix(address) : address;
}

// ---- the setup wizard

ISetupConfigPage* CSetupSignInContext::Login() const {
    return m_pContainer ? dynamic_cast<ISetupConfigPage*>(m_pContainer->GetSetupConfigPage()) : nullptr;
}

BOOL CSetupSignInContext::HasLogin() const {
    return Login() != nullptr;
}

void CSetupSignInContext::ResetLoginInfo() {
    if (ISetupConfigPage* login = Login())
        login->ResetLoginInfo();
}

CString CSetupSignInContext::Address() const {
    ISetupConfigPage* login = Login();
    return login ? login->GetLoginAddress() : CString();
}

CString CSetupSignInContext::SecondName() const {
    ISetupConfigPage* login = Login();
    return login ? login->GetNasName() : CString();
}

BOOL CSetupSignInContext::AddressLosesSuffix() const {
    ISetupConfigPage* login = Login();
    return login && login->IsFromAccountSearch();
}

CString CSetupSignInContext::UserName() const {
    ISetupConfigPage* login = Login();
    return login ? login->GetLoginUserName() : CString();
}

int CSetupSignInContext::SignInOptions() const {
    ISetupConfigPage* login = Login();
    return login ? login->GetSignInOptions() : 12;
}

BOOL CSetupSignInContext::IsPasswordless() const {
    ISetupConfigPage* login = Login();
    return login && login->IsPasswordless();
}

void CSetupSignInContext::ResetBeforeApply() {
    if (ISetupConfigPage* login = Login())
        login->SetPassword(CString());
}

BOOL CSetupSignInContext::IsConnected() const {
    IMainWindowService* window = TelvaGetMainWindow();
    IConnectionService* setup = window ? window->GetSetupConnection() : nullptr;
    return setup && setup->GetNasEngineConnection() != nullptr;
}

void CSetupSignInContext::PostCommand(UINT id) {
    PostButton(m_pContainer, id);
}

void CSetupSignInContext::PostCancel() {
    PostButton(m_pContainer, IDC_CONTAINER_CANCEL);
}

void CSetupSignInContext::RunNextFromEnter() {
    if (!m_pContainer)
        return;
    // The container's own Next counts only where it has one.
    const HWND next = m_pContainer->m_btnApply.GetSafeHwnd();
    if (next && !::IsWindowEnabled(next))
        return;
    m_pContainer->DoNext();
}

void CSetupSignInContext::SetVerifyMethod(int method) {
    if (!m_pContainer)
        return;
    if (auto* verify = dynamic_cast<ISetupSignInPage*>(m_pContainer->GetPage(TELVA_PAGE_SETUP_VERIFY_CODE)))
        verify->SetMethod(method);
}

void CSetupSignInContext::WaitForLogin() {
    if (ISetupConfigPage* login = Login())
        login->WaitForConnectThread();
}

void CSetupSignInContext::CancelPendingLogin(int loginType, const CString& sessionId) {
    if (ISetupConfigPage* login = Login())
        login->CancelPendingLogin(loginType, sessionId);
}

void CSetupSignInContext::ClearLoginResult() {
    if (ISetupConfigPage* login = Login())
        login->SetLoginResult(0);
}

CString CSetupSignInContext::SecurityQuestion() const {
    ISetupConfigPage* login = Login();
    return login ? login->GetSecurityQuestion() : CString();
}

void CSetupSignInContext::ClearSecurityQuestion() {
    if (ISetupConfigPage* login = Login())
        login->ClearSecurityQuestion();
}

BOOL CSetupSignInContext::IsAttemptLimitReached() const {
    ISetupConfigPage* login = Login();
    return login && login->IsAttemptLimitReached();
}

int CSetupSignInContext::LastTwoStepMethod() const {
    IMainWindowService* window = TelvaGetMainWindow();
    return window ? window->Get2SVAuthType() : 4;
}

void CSetupSignInContext::CheckUpdateNow() {
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->CheckUpdateNow(1);
}

INT_PTR CSetupSignInContext::RunMethodChooser(int offered, int* method, CWnd* owner) {
    CAuthChangeDlg chooser(offered, 0, owner);
    chooser.m_pSetupLoginPage = Login();
    const INT_PTR answer = chooser.DoModal();
    *method = chooser.m_nSelectedMethod;
    return answer;
}

// ---- the edit-connection wizard

CNewImportWizDialog* CEditSignInContext::Host() const {
    return m_pPage ? dynamic_cast<CNewImportWizDialog*>(m_pPage->GetParent()) : nullptr;
}

IEditLoginPage* CEditSignInContext::Login() const {
    CNewImportWizDialog* host = Host();
    return host ? dynamic_cast<IEditLoginPage*>(host->FindLoginPage()) : nullptr;
}

void CEditSignInContext::ResetLoginInfo() {
    if (IEditLoginPage* login = Login())
        login->ResetLoginInfo();
}

CString CEditSignInContext::Address() const {
    IEditLoginPage* login = Login();
    return login ? login->GetLastAddress() : CString();
}

CString CEditSignInContext::SecondName() const {
    IEditLoginPage* login = Login();
    return login && !login->IsSwitchAccepted() ? login->GetEditedCloudName() : CString();
}

CString CEditSignInContext::UserName() const {
    IEditLoginPage* login = Login();
    return login ? login->GetLoginUserName() : CString();
}

int CEditSignInContext::SignInOptions() const {
    IEditLoginPage* login = Login();
    return login ? login->GetSignInOptions() : 12;
}

BOOL CEditSignInContext::IsPasswordless() const {
    IEditLoginPage* login = Login();
    return login && login->IsPasswordless();
}

void CEditSignInContext::ResetBeforeApply() {
    if (IEditLoginPage* login = Login()) {
        login->SetLoginResult(0);
        login->SetPassword(login->GetEditedPassword());
    }
}

BOOL CEditSignInContext::IsConnected() const {
    IEditLoginPage* login = Login();
    return login && login->HasConnectedNewConnection();
}

int CEditSignInContext::FinishPage() {
    if (IEditLoginPage* login = Login())
        login->ApplyChanges();
    return -1;
}

void CEditSignInContext::PostCommand(UINT id) {
    if (CNewImportWizDialog* host = Host())
        host->PostMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

void CEditSignInContext::PostCancel() {
    if (CNewImportWizDialog* host = Host())
        host->PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void CEditSignInContext::RunNextFromEnter() {
    if (CNewImportWizDialog* host = Host())
        host->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
}

void CEditSignInContext::SetVerifyMethod(int method) {
    CNewImportWizDialog* host = Host();
    if (auto* verify = host ? dynamic_cast<ISetupSignInPage*>(host->FindVerifyPage()) : nullptr)
        verify->SetMethod(method);
}

void CEditSignInContext::WaitForLogin() {
    if (IEditLoginPage* login = Login())
        login->WaitForLogin();
}

void CEditSignInContext::CancelPendingLogin(int loginType, const CString& sessionId) {
    if (IEditLoginPage* login = Login())
        login->CancelPendingLogin(loginType, sessionId);
}

void CEditSignInContext::ClearLoginResult() {
    if (IEditLoginPage* login = Login())
        login->SetLoginResult(0);
}

CString CEditSignInContext::SecurityQuestion() const {
    IEditLoginPage* login = Login();
    return login ? login->GetSecurityQuestion() : CString();
}

void CEditSignInContext::ClearSecurityQuestion() {
    if (IEditLoginPage* login = Login())
        login->ClearSecurityQuestion();
}

BOOL CEditSignInContext::IsAttemptLimitReached() const {
    IEditLoginPage* login = Login();
    return login && login->IsAttemptLimitReached();
}

int CEditSignInContext::LastTwoStepMethod() const {
    IMainWindowService* window = TelvaGetMainWindow();
    return window ? window->Get2SVAuthType() : 4;
}

void CEditSignInContext::CheckUpdateNow() {
    if (IMainWindowService* window = TelvaGetMainWindow())
        window->CheckUpdateNow(1);
}

INT_PTR CEditSignInContext::RunMethodChooser(int offered, int* method, CWnd* owner) {
    CAuthChangeDlg chooser(offered, 0, owner);
    chooser.m_pEditLoginPage = Login();
    const INT_PTR answer = chooser.DoModal();
    *method = chooser.m_nSelectedMethod;
    return answer;
}
