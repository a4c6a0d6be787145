// What the page container asks of the setup wizard's first page, which holds the login the
// wizard builds. The first page implements it beside its page class; the container finds
// it on the page of type TELVA_PAGE_SETUP_FIRST and does without it when the page has none.
#pragma once

class ISetupConfigPage {
public:
    virtual ~ISetupConfigPage() = default;

    // The count of devices the account signed in on the account service holds.
    virtual int GetAccountDeviceCount() const = 0;
    // Returns once a running connect attempt has ended: after up to 2 s on its own, then
    // with the wait dialog.
    virtual void WaitForConnectThread() = 0;
    // Finishes a pending login, with the wait dialog when that takes more than a second.
    virtual void RunWorkerWithWait() = 0;
};
