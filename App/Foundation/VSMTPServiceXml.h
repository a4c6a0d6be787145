// The reader of the mail-provider list "SMTPService.xml": for each provider its name, the
// mail domain it serves, its SMTP server and port and the connection security it asks
// for. The list is read once per question and released afterwards.
#pragma once

#include "WinTypes.h"

#include <cstddef>
#include <vector>

// The longest text a provider field keeps, in characters; a longer one is cut.
#define SMTP_SERVICE_TEXT_MAX 255

struct SMTPServiceEntry {
    WCHAR szISPName[SMTP_SERVICE_TEXT_MAX + 1] = {};
    WCHAR szMailAddress[SMTP_SERVICE_TEXT_MAX + 1] = {}; // the domain served, with its "@"
    WCHAR szSMTP[SMTP_SERVICE_TEXT_MAX + 1] = {};
    int nPort = 0;                                         // 0 when the list gives none
    WCHAR szEncryptedType[SMTP_SERVICE_TEXT_MAX + 1] = {}; // "NONE", "SSL" or "TLS"
};

class VSMTPServiceXml {
public:
    VSMTPServiceXml();
    virtual ~VSMTPServiceXml();
    VSMTPServiceXml(const VSMTPServiceXml&) = delete;
    VSMTPServiceXml& operator=(const VSMTPServiceXml&) = delete;

    // Replaces the list with the providers of a whole document given as narrow text (the
    // ANSI code page), which ends at its first NUL or 0x1A byte: nothing beyond that byte
    // is read. 1 when the document parses and its root element is "docRoot"; 0 when it
    // does not parse, 2 for another root. Each "ISP" element of every "SMTPServices"
    // element below the root is one provider, in document order.
    virtual int Parse(const char* text);
    // Releases every provider.
    virtual void Clear();

    size_t GetCount() const { return m_entries.size(); }
    const SMTPServiceEntry& GetAt(size_t index) const { return m_entries.at(index); }

private:
    std::vector<SMTPServiceEntry> m_entries;
};
