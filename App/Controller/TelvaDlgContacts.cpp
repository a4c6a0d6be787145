// The e-mail addresses the user mailed share links to or added by hand: a list kept sorted
// by address for the address dialogs, mirrored in "ContactEmail.db" while that database is
// open. The list works for the run without the database; only what reached the database
// is there at the next start.
#include "TelvaDlg.h"

#include "ApplicationService.h"
#include "TelvaContactEmailTable.h"
#include "TelvaDB.h"

#include "Norb.h"

#include <algorithm>

namespace {

// Ordinal, case-sensitive: the order the address dialogs show.
void SortByAddress(std::vector<ContactEntry>& contacts) {
    std::sort(contacts.begin(), contacts.end(), [](const ContactEntry& a, const ContactEntry& b) {
        return a.strEmail.Compare(b.strEmail) < 0;
    });
}

bool IsListed(const std::vector<ContactEntry>& contacts, const CString& address) {
    return std::any_of(contacts.begin(), contacts.end(),
                       [&](const ContactEntry& entry) { return entry.strEmail.CompareNoCase(address) == 0; });
}

} // namespace

BOOL CTelvaDlg::OpenContactDatabase() {
    m_bContactsOpen = FALSE;
    const IApplicationService* app = TelvaGetApp();
    const CString path = app ? app->GetDataFolder() + L"ContactEmail.db" : CString();
    if (path.IsEmpty() || !app || app->GetDataFolder().IsEmpty())
        return FALSE;
    BOOL present = FALSE;
    if (NorbIsPathPresent(nullptr, 2, path, FALSE, FALSE, L"", nullptr, &present) != 0)
        return FALSE;
    if (!m_pContactsDB)
        m_pContactsDB = std::make_unique<CTelvaDB>();
    if (!m_pContactsDB->m_pDBHandle && !m_pContactsDB->DBConnect(path, 6, 5, nullptr))
        return FALSE;
    if (!m_pContactsTable) {
        CTelvaDBTable* table = nullptr;
        if (!m_pContactsDB->CreateTable(5, &table) || !table)
            return FALSE;
        m_pContactsTable = dynamic_cast<CTelvaContactEmailTable*>(table);
        if (!m_pContactsTable || !m_pContactsTable->Initialize()) {
            m_pContactsDB->ReleaseTable(&table);
            m_pContactsTable = nullptr;
            return FALSE;
        }
    }
    std::vector<ContactEmailRecord> rows;
    std::lock_guard guard(m_ContactsLock);
    m_pContactsTable->GetData(rows);
    m_vecContacts.clear();
    for (const ContactEmailRecord& row : rows)
        m_vecContacts.push_back({row.Name, row.Email});
    SortByAddress(m_vecContacts);
    return TRUE;
}

void CTelvaDlg::CloseContactDatabase() {
    std::lock_guard guard(m_ContactsLock);
    if (m_pContactsTable && m_pContactsDB) {
        CTelvaDBTable* table = m_pContactsTable;
        m_pContactsDB->ReleaseTable(&table);
    }
    m_pContactsTable = nullptr;
    if (m_pContactsDB && m_pContactsDB->m_pDBHandle)
        m_pContactsDB->DBDisconnect();
    m_bContactsOpen = FALSE;
}

void CTelvaDlg::InsertContact(const CString& address) {
    if (!m_bContactsOpen || !m_pContactsTable)
        return;
    ContactEmailRecord record;
    record.Email = address;
    m_pContactsTable->InsertDataAtTail(&record);
}

void CTelvaDlg::AddContactEmail(CString strEmail) {
    std::lock_guard guard(m_ContactsLock);
    if (strEmail.IsEmpty() || IsListed(m_vecContacts, strEmail))
        return;
    m_vecContacts.push_back({CString(), strEmail});
    SortByAddress(m_vecContacts);
    InsertContact(strEmail);
}

void CTelvaDlg::AddContactEmails(const std::vector<CString>& emails) {
    std::lock_guard guard(m_ContactsLock);
    bool added = false;
    for (const CString& address : emails) {
        if (address.IsEmpty() || IsListed(m_vecContacts, address))
            continue;
        m_vecContacts.push_back({CString(), address});
        InsertContact(address);
        added = true;
    }
    if (added)
        SortByAddress(m_vecContacts);
}

void CTelvaDlg::RemoveContactEmail(CString strEmail) {
    if (strEmail.IsEmpty())
        return;
    std::lock_guard guard(m_ContactsLock);
    const auto found =
        std::find_if(m_vecContacts.begin(), m_vecContacts.end(),
                     [&](const ContactEntry& entry) { return entry.strEmail.CompareNoCase(strEmail) == 0; });
    if (found == m_vecContacts.end())
        return;
    // The row goes by the address as it was stored: the one given may differ in case, and
    // a row left behind would bring the address back at the next start.
    const CString stored = found->strEmail;
    m_vecContacts.erase(found);
    if (m_bContactsOpen && m_pContactsTable)
        m_pContactsTable->DeleteRecordByEmail(stored);
}

std::vector<CString> CTelvaDlg::CopyContactAddresses() const {
    std::lock_guard guard(m_ContactsLock);
    std::vector<CString> addresses;
    addresses.reserve(m_vecContacts.size());
    for (const ContactEntry& entry : m_vecContacts)
        addresses.push_back(entry.strEmail);
    return addresses;
}
