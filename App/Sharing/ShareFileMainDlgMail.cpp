// The share-link dialog's main button: the settings it applies on the NAS, the mail it
// composes and hands to the user's mail program, and the texts of both.
#include "ShareFileMainDlg.h"

#include "MainWindowService.h"
#include "SessionService.h"
#include "ShareFileAndEmail.h"
#include "ShareLinkResource.h"
#include "ShareManagerService.h"
#include "ShareSettingsUpdate.h"
#include "TelvaDebugLog.h"
#include "TelvaStringTable.h"
#include "TelvaUtils.h"

#include "Time.h"
#include "UserShell.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <optional>

namespace {

// The flag is separate from the value because 0 is a valid bias, that of UTC, and cannot mean "not
// set".
std::atomic<bool> g_biasSet{false};
std::atomic<LONG> g_bias{0};

LONG CurrentBias() {
    if (g_biasSet)
        return g_bias;
    TIME_ZONE_INFORMATION zone{};
    ::GetTimeZoneInformation(&zone);
    // Windows counts the bias in minutes from local time to UTC, so it is negative east of
    // Greenwich.
    return zone.Bias;
}

CString TwoDigits(int value) {
    CString text;
    if (value < 10)
        text.Format(L"0%d", value);
    else
        text.Format(L"%d", value);
    return text;
}

} // namespace

void CShareFileMainDlg::SetTimeZoneBiasForTests(const LONG* bias) {
    // The value goes in before the flag, so a thread that sees the flag set also finds the new
    // bias. Null brings the system's bias back.
    if (bias)
        g_bias = *bias;
    g_biasSet = bias != nullptr;
}

CString ShareLinkTimeZoneText(LONG biasMinutes) {
    CString text = TelvaLoadString(IDS_SHARE_TIME_ZONE);
    // Half and quarter hours count: UTC+5:30 reads +5.5.
    const double hours = std::labs(biasMinutes) / 60.0;
    CString offset;
    // The sign is turned round, as the bias leads from local time to UTC: 300 reads "-5.0" and
    // -330 reads "+5.5". A bias of 0 adds no offset.
    if (biasMinutes < 0)
        offset.Format(L"+%.1f", hours);
    else if (biasMinutes > 0)
        offset.Format(L"-%.1f", hours);
    return text + offset;
}

LONGLONG ShareLinkMonthAhead(LONGLONG when) {
    const time_t now = static_cast<time_t>(when);
    std::tm parts{};
    // A time that cannot be broken down comes back unchanged.
    if (!localtime_r(&now, &parts))
        return when;
    if (parts.tm_mon == 11) {
        parts.tm_mon = 0;
        ++parts.tm_year;
    } else {
        ++parts.tm_mon;
    }
    // Lets mktime work out daylight saving for the new date. With the old date's flag kept, a
    // month that crosses the clock change would shift the time by an hour.
    parts.tm_isdst = -1;
    // mktime carries a day the month lacks into the next month.
    return static_cast<LONGLONG>(mktime(&parts));
}

void FormatShareExpiry(ShareLinkRequest& record, BOOL firstTexts, LONG biasMinutes) {
    const CString zone = ShareLinkTimeZoneText(biasMinutes);
    const time_t expiry = static_cast<time_t>(record.llExpiry);
    std::tm parts{};
    int month = 0, day = 0, year = 0;
    // True when the time was broken down into its parts, not when something failed; otherwise
    // month, day and year stay 0.
    const bool broken = localtime_r(&expiry, &parts) != nullptr;
    if (broken) {
        month = parts.tm_mon + 1;
        day = parts.tm_mday;
        year = parts.tm_year + 1900;
    }
    const CString validity = TelvaLoadString(firstTexts ? IDS_SHARE_VALIDITY : IDS_SHARE_VALIDITY_2);
    if (record.bHasExpiry) {
        // Only the day of llExpiry counts; the time shown is the fixed 23:59. For 5 March 2030 the
        // mail's line has 03/05/2030, while the date text for the NAS has 2030/03/05.
        record.strValidityText.Format(L"%s %s/%s/%d %d:%d (%s)", validity, TwoDigits(month), TwoDigits(day),
                                      year, 23, 59, zone);
        record.strExpireDateText.Format(L"%d/%s/%s %d:%d", year, TwoDigits(month), TwoDigits(day), 23, 59);
        // The expiry sent as seconds is 23:59:59 local time on that day, so the whole last minute
        // named in the texts is still valid. llExpiry keeps the time it had.
        std::tm end{};
        end.tm_year = year - 1900;
        end.tm_mon = month - 1;
        end.tm_mday = day;
        end.tm_hour = 23;
        end.tm_min = 59;
        end.tm_sec = 59;
        end.tm_isdst = -1;
        record.strExpireTime.Format(L"%lld", static_cast<long long>(mktime(&end)));
    } else {
        record.strValidityText.Format(
            L"%s %s", validity,
            TelvaLoadString(firstTexts ? IDS_SHARE_ALWAYS_VALID : IDS_SHARE_ALWAYS_VALID_2));
        record.strExpireDateText.Empty();
    }
}

// The parts follow in a fixed order: message, link name, password if there is one, validity, link,
// signature. strValidityText is taken as it stands, so FormatShareExpiry has to run first.
CString BuildShareMailBody(const ShareLinkRequest& record, BOOL firstTexts, const CString& nasAddress) {
    const auto pick = [firstTexts](UINT first, UINT second) {
        return TelvaLoadString(firstTexts ? first : second);
    };
    CString text = record.strMessage;
    CString line;
    line.Format(L"%s %s", pick(IDS_SHARE_LINK_NAME, IDS_SHARE_LINK_NAME_2), record.strLinkName);
    CString next;
    // Each step formats into a second string and copies it back, because a CString must not be
    // both the target and an argument of its own Format.
    next.Format(L"%s\r\n   %s\r\n\r\n", text, line);
    text = next;
    if (!record.strPassword.IsEmpty()) {
        line.Format(L"%s %s", pick(IDS_SHARE_PASSWORD, IDS_SHARE_PASSWORD_2), record.strPassword);
        next.Format(L"%s   %s\r\n\r\n", text, line);
        text = next;
    }
    next.Format(L"%s   %s\r\n\r\n", text, record.strValidityText);
    text = next;
    CString block = pick(IDS_SHARE_SHARED_LINK, IDS_SHARE_SHARED_LINK_2) + L"\r\n";
    // The link as it is: the whole body is encoded once for the mail address.
    next.Format(L"%s        %d. %s\r\n", block, 1, record.strLinkUrl);
    block = next;
    next.Format(L"%s   %s\r\n", text, block);
    text = next;
    CString signature = pick(IDS_SHARE_SENT_FROM, IDS_SHARE_SENT_FROM_2);
    if (!nasAddress.IsEmpty()) {
        next.Format(L"%s %s", signature, nasAddress);
        signature = next;
    }
    return text + signature;
}

CString BuildShareMailUrl(const CString& recipients, const CString& subject, const CString& body) {
    // Every part percent-encoded: an "&", "#" or "?" in an address, the subject or the
    // body stays text and adds no header to the mail.
    CString url;
    url.Format(L"mailto:%s?subject=%s&body=%s", TelvaUtils::UrlEncode(recipients),
               TelvaUtils::UrlEncode(subject), TelvaUtils::UrlEncode(body));
    return url;
}

void CShareFileMainDlg::FormatExpiryText() {
    // PairText returns whichever number fits the mail mode, so passing 1 and 0 turns its choice
    // between two texts into a flag.
    FormatShareExpiry(m_Record, PairText(1, 0) == 1, CurrentBias());
}

void CShareFileMainDlg::BuildMailBody() {
    IConnectionService* connection = Connection();
    m_strMailText = BuildShareMailBody(m_Record, PairText(1, 0) == 1,
                                       connection ? connection->GetCurrentNasAddress() : CString());
}

void CShareFileMainDlg::SyncLinkNameToMailPage(const CString& linkName) {
    CShareFileAndEmail* mail = MailPage();
    if (!mail || !mail->GetSafeHwnd())
        return;
    CString shown;
    mail->GetDlgItemText(IDC_SHARE_LINK_NAME_EDIT, shown);
    // An equal text is not written again, since setting an edit field raises its change
    // notification.
    if (shown != linkName)
        mail->SetDlgItemText(IDC_SHARE_LINK_NAME_EDIT, linkName);
}

// Gathers the input of the active page into the record, formats the expiry, has the worker do the
// requests, and then either closes the dialog or brings both pages up to date.
void CShareFileMainDlg::OnMainButton() {
    ShareLinkRequest& r = m_Record;
    // These fields describe a single press of the button, so values from the last one must not
    // reach the worker.
    r.bCustomHost = FALSE;
    r.bCloudLink = FALSE;
    r.bMailAccepted = FALSE;
    r.bSettingsChanged = FALSE;
    r.usPort = 0;
    IConnectionService* connection = Connection();
    CShareSettingsUpdate* settings = SettingsPage();
    CShareFileAndEmail* mail = MailPage();
    if (m_nMode == SHARE_MODE_SETTINGS && settings && settings->GetSafeHwnd()) {
        r.bSettingsChanged = settings->CollectSettings();
        if (r.bSettingsChanged) {
            r.strLinkUrl = settings->m_strLinkUrl;
            r.bSSL = settings->m_bSSL;
            r.bUploadAllowed = settings->m_bUpload;
            r.strPassword = settings->m_strPassword;
            r.bHasExpiry = settings->m_bHasExpiry;
            const CString& chosen = settings->m_strChosenHost;
            if (chosen == kCloudLinkHost) {
                r.strHost.Empty();
                r.bCloudLink = TRUE;
            } else {
                r.strHost = chosen;
                // The list is wrapped in a ShareLinkHosts only to use its comparison, which
                // ignores case. A host typed by hand gets its port here, as UpdateAndMail does not
                // compute one for custom hosts.
                if (!ShareLinkHosts{m_HostList, {}, {}, 0}.Contains(chosen) && connection) {
                    r.bCustomHost = TRUE;
                    r.usPort = ShareLinkCustomHostPort(chosen, r.bSSL, m_AddressInfo.nPorts, *connection);
                }
            }
            if (!settings->m_strLinkName.IsEmpty())
                r.strLinkName = settings->m_strLinkName;
            r.llExpiry = r.bHasExpiry ? settings->m_llExpiry : 0;
        }
    } else if (m_nMode == SHARE_MODE_MAIL && mail && mail->GetSafeHwnd()) {
        CString name;
        mail->GetDlgItemText(IDC_SHARE_LINK_NAME_EDIT, name);
        // A new name typed on the mail page is also a settings change. The worker then renames the
        // link first and composes the mail afterwards, so the mail shows the new name.
        if (!name.IsEmpty() && name != r.strLinkName) {
            r.strLinkName = name;
            r.bSettingsChanged = TRUE;
            // A link made through the relay service keeps being one when it is renamed.
            r.bCloudLink = r.strHost.IsEmpty() ? TRUE : FALSE;
        }
        r.bMailAccepted = mail->CollectMailFields() ? TRUE : FALSE;
        if (!r.bMailAccepted)
            return;
    }
    BOOL done = FALSE;
    const BOOL anything = r.bSettingsChanged || r.bMailAccepted;
    if (anything) {
        // An expiry that is switched on but has no date yet gets one a month from now.
        if (r.bHasExpiry && r.llExpiry == 0)
            r.llExpiry = ShareLinkMonthAhead(static_cast<LONGLONG>(time(nullptr)));
        // Must come before ApplyAndMail, because the worker sends the expiry texts and seconds
        // made here.
        FormatExpiryText();
        done = ApplyAndMail();
    }
    if (r.bMailAccepted && done) {
        EndDialog(IDOK);
        return;
    }
    // Goes on only after applied settings or when there was nothing to do. After a failure the
    // pages and the button stay as they are.
    if (!((r.bSettingsChanged && done) || !anything))
        return;
    if (settings && settings->GetSafeHwnd()) {
        settings->m_bModified = FALSE;
        const CString url = settings->BuildLinkUrl();
        if (!url.IsEmpty())
            r.strLinkUrl = url;
        CString shown;
        settings->GetDlgItemText(IDC_SHARE_LINK_NAME_EDIT, shown);
        if (shown != r.strLinkName)
            settings->SetDlgItemText(IDC_SHARE_LINK_NAME_EDIT, r.strLinkName);
    }
    SetMainButton(SHARE_MODE_SETTINGS, FALSE);
    SyncLinkNameToMailPage(r.strLinkName);
    if (mail && mail->GetSafeHwnd())
        mail->FormatLinkText(r.strLinkUrl);
}

unsigned __stdcall CShareFileMainDlg::UpdateSettingsandCreateMailThreadProc(void* param) {
    auto* dialog = static_cast<CShareFileMainDlg*>(param);
    dialog->m_nWorkerResult = dialog->UpdateAndMail();
    dialog->PostMessage(WM_SHARE_WORK_DONE);
    return 0;
}

// Returns -1 when there was nothing to work on or do, 5 when the update failed, 4 when only
// settings were applied and 0 once the mail was composed. A failed update returns at once, so no
// mail goes out with settings the NAS did not take.
int CShareFileMainDlg::UpdateAndMail() {
    ShareLinkRequest& r = m_Record;
    IConnectionService* connection = Connection();
    IShareManagerService* manager = connection ? connection->GetShareManager() : nullptr;
    int result = -1;
    if (r.strSsid.IsEmpty() || !connection || !manager)
        return result;
    if (r.bSettingsChanged) {
        // A link with a prefix gets its port here, after the https flag is settled. A custom host
        // keeps the one OnMainButton chose, and an empty host, the cloud link, gives 0.
        if (!r.strLinkPrefix.IsEmpty() && !r.bCustomHost)
            r.usPort = GetLinkPortForHost(r.strHost, r.bSSL);
        CString newUrl;
        const int code = manager->UpdateShareLink(
            r.strHost, r.strPassword, r.strExpireDateText, r.strExpireTime, r.strLinkName, r.strValidityText,
            r.strSsid, r.strLinkPrefix, newUrl, r.bSSL, r.bUploadAllowed, r.bCloudLink, r.bCustomHost,
            r.usPort, &m_lClosing);
        if (code != 0) {
            TELVA_LOG(TELVA_LOG_ERROR,
                      L"CShareFileMainDlg::UpdateSettingsandCreateMailThreadProc UpdateShareLink(%s)(%s) "
                      L"failure(%d)",
                      r.strLinkUrl, r.strHost, code);
            return 5;
        }
        result = 4;
        // The NAS may answer with a changed link; it has to be in the record before the mail body
        // is built from it below.
        if (!newUrl.IsEmpty())
            r.strLinkUrl = newUrl;
        if (r.bCloudLink) {
            connection->UpdateShareLinkReg(CString(), SHARE_HOST_KIND_CLOUD_LINK, r.bSSL);
        } else {
            // The kind comes from the map of offered hosts. A custom host or one listed without a
            // kind is not in it, so the connection is asked.
            int kind = -1;
            for (const auto& [text, k] : m_KindMap)
                if (text == r.strHost) {
                    kind = k;
                    break;
                }
            connection->UpdateShareLinkReg(r.strHost,
                                           kind >= 0 ? kind : connection->GetConnectType(r.strHost), r.bSSL);
        }
    }
    if (r.bMailAccepted) {
        BuildMailBody();
        result = 0;
    }
    // The mail program is not started when the dialog is closing or the mail tab is not the
    // selected one; the result of the steps before still stands.
    if (m_lClosing || !m_bMailTabSelected)
        return result;
    // The address is built from the finished body and encoded as a whole. With no verb given, the
    // shell opens it with the program registered for "mailto:".
    const CString url = BuildShareMailUrl(r.strRecipients, r.strSubject, m_strMailText);
    ::ShellExecuteW(nullptr, nullptr, url, nullptr, nullptr, SW_SHOWNORMAL);
    return result;
}
