// The file trust check of the crypto subset: WinVerifyTrust with the generic verify action
// on a file, and the two helpers that read the signer of a verified file from its state.
//
// On this platform a signed file is its own bytes, then a DER CMS SignedData that signs
// them (detached: the signature does not repeat the bytes), then a 16-byte trailer: the
// eight characters "TLVASIG1" and the signature's length as a 64-bit little-endian number.
// A file is trusted when its signature verifies over exactly the bytes before it and the
// signer's certificate chains to a trusted root: the system's roots (OpenSSL's default
// places) or a PEM file of the machine record's trustedRootFiles (tests: the test CA). Revocation is not
// checked. Nothing but the chain is judged here: which publisher signed is the caller's
// question, read through WTHelperGetProvSignerFromChain.
#pragma once

#include "WinTypes.h"

// The generic verify action {00AAC56B-CD44-11D0-8CC2-00C04FC295EE}.
extern const GUID WINTRUST_ACTION_GENERIC_VERIFY_V2;

#define WTD_UI_ALL 1
#define WTD_UI_NONE 2
#define WTD_REVOKE_NONE 0x00000000
#define WTD_REVOKE_WHOLECHAIN 0x00000001
#define WTD_CHOICE_FILE 1
#define WTD_STATEACTION_IGNORE 0x00000000
#define WTD_STATEACTION_VERIFY 0x00000001
#define WTD_STATEACTION_CLOSE 0x00000002

// The answers (HRESULT values) of WinVerifyTrust.
#define TRUST_E_PROVIDER_UNKNOWN static_cast<LONG>(0x800B0001)
#define TRUST_E_ACTION_UNKNOWN static_cast<LONG>(0x800B0002)
#define TRUST_E_SUBJECT_FORM_UNKNOWN static_cast<LONG>(0x800B0003)
#define TRUST_E_NOSIGNATURE static_cast<LONG>(0x800B0100)
#define CERT_E_UNTRUSTEDROOT static_cast<LONG>(0x800B0109)
#define TRUST_E_BAD_DIGEST static_cast<LONG>(0x80096010)
#define TRUST_E_SUBJECT_NOT_TRUSTED static_cast<LONG>(0x800B0004)

#define X509_ASN_ENCODING 0x00000001
#define PKCS_7_ASN_ENCODING 0x00010000

typedef struct {
    DWORD cbStruct;
    LPCWSTR pcwszFilePath;
    HANDLE hFile;
    GUID* pgKnownSubject;
} WINTRUST_FILE_INFO;

typedef struct {
    DWORD cbStruct;
    LPVOID pPolicyCallbackData;
    LPVOID pSIPClientData;
    DWORD dwUIChoice;
    DWORD fdwRevocationChecks;
    DWORD dwUnionChoice;
    WINTRUST_FILE_INFO* pFile;
    DWORD dwStateAction;
    HANDLE hWVTStateData;
    LPWSTR pwszURLReference;
    DWORD dwProvFlags;
    DWORD dwUIContext;
} WINTRUST_DATA;

typedef struct {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    void* pCertInfo;
    HANDLE hCertStore;
} CERT_CONTEXT, *PCERT_CONTEXT;
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

typedef struct {
    DWORD cbStruct;
    PCCERT_CONTEXT pCert;
    BOOL fCommercial;
    BOOL fTrustedRoot;
    BOOL fSelfSigned;
    BOOL fTestCert;
    DWORD dwRevokedReason;
    DWORD dwConfidence;
    DWORD dwError;
} CRYPT_PROVIDER_CERT;

typedef struct {
    DWORD cbStruct;
    FILETIME sftVerifyAsOf;
    DWORD csCertChain;
    CRYPT_PROVIDER_CERT* pasCertChain;
    DWORD dwSignerType;
    DWORD dwError;
} CRYPT_PROVIDER_SGNR;

typedef struct {
    DWORD cbStruct;
    WINTRUST_DATA* pWintrustData;
    DWORD csSigners;
    CRYPT_PROVIDER_SGNR* pasSigners;
    DWORD dwFinalError;
} CRYPT_PROVIDER_DATA;

// The trust of the subject that pWVTData names (the action must be the generic verify one,
// the subject a file: by its handle when hFile is given, which must allow reading and gets
// its position back; else by its path, opened shared for reading only while the check
// runs). 0 when trusted; TRUST_E_NOSIGNATURE for a file without a signature in the
// platform's form (no trailer, a length that does not fit, a signature longer than 16 MiB
// or that does not read), TRUST_E_BAD_DIGEST when the signature does not verify over the
// bytes or was made with a digest other than SHA-256, -384 or -512, CERT_E_UNTRUSTEDROOT when the signer does
// not chain to a trusted root, TRUST_E_SUBJECT_FORM_UNKNOWN for a file that cannot be read,
// TRUST_E_ACTION_UNKNOWN for another action. With WTD_STATEACTION_VERIFY the check leaves its state in
// hWVTStateData (also when it fails), which a call with WTD_STATEACTION_CLOSE frees.
LONG WinVerifyTrust(HWND hwnd, GUID* pgActionID, LPVOID pWVTData);

// The provider data of a verify's state (null for no state).
CRYPT_PROVIDER_DATA* WTHelperProvDataFromStateData(HANDLE hStateData);
// The signer at idxSigner (only the primary signer, idxSigner 0, of a file that verified;
// no counter signers): its chain starts with the signer's own certificate.
CRYPT_PROVIDER_SGNR* WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* pProvData, DWORD idxSigner,
                                                    BOOL fCounterSigner, DWORD idxCounterSigner);
