// The controller's start of a free-up pass on every pair of a connection.
#include "TelvaConnection.h"

BOOL CTelvaConnection::TriggerFreeUpSpace() {
    if (IsClosing())
        return FALSE;
    BOOL during = FALSE;
    ForEachSession([&](ISessionService* session) {
        if (session->TriggerFreeUpSpace())
            during = TRUE;
    });
    return during;
}
