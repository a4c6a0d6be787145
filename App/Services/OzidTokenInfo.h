// The tokens of one account-service account, as the configuration store keeps them under
// "OzidInformation\<account>".
#pragma once

#include "CString.h"

struct OzidTokenInfo {
    CString strAccount;
    CString strAccessToken;
    CString strRefreshToken;
};
