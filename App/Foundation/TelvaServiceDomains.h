// The maker's service domains, as the build configures them: the dynamic-DNS suffixes
// (tried in this order) and the cloud-relay suffix of each region, each beginning with a
// dot and compared without case; and the maker's own mail domain, with its at sign,
// compared exactly.
#pragma once

#define TELVA_DDNS_SUFFIX_1 L".myvorn-ddns.io"
#define TELVA_DDNS_SUFFIX_2 L".vorn-ddns.net"
#define TELVA_DDNS_SUFFIX_3 L".vorn-dyn.info"
#define TELVA_CLOUD_SUFFIX_REGION_1 L".vorn-relays.com"
#define TELVA_CLOUD_SUFFIX_REGION_2 L".vorn-relays.cn"
#define TELVA_MAKER_MAIL_DOMAIN L"@vorn.com"
// The account service's host of each region, and the program's client id there.
#define TELVA_ACCOUNT_HOST_REGION_1 L"account.vorn.com"
#define TELVA_ACCOUNT_HOST_REGION_2 L"account.vorn.com.cn"
#define TELVA_ACCOUNT_CLIENT_ID L"c7e1a9d40b36f285e9c0d1a7"
// The account site's sign-in page of each region, which the browser sign-in opens with its
// authorisation request as the state that follows.
#define TELVA_ACCOUNT_SIGNIN_REGION_1 L"https://account.vorn.com/signin?create=0&state="
#define TELVA_ACCOUNT_SIGNIN_REGION_2 L"https://account.vorn.com.cn/signin?create=0&state="
// The update server of each region, which serves the release manifest, and the maker's web
// site that the about box links to.
#define TELVA_UPDATE_HOST_REGION_1 L"update.vorn.com"
#define TELVA_UPDATE_HOST_REGION_2 L"update.vorn.com.cn"
#define TELVA_WEB_SITE_URL L"https://www.vorn.com"
// The program's online help, which the tray menu opens.
#define TELVA_HELP_URL L"https://www.vorn.com/telva/help"
// The help articles the activity centres link to: space-saving mode (beside smart delete)
// and resolving sync errors.
#define TELVA_HELP_SPACE_SAVING_URL L"https://www.vorn.com/telva/help/space-saving-mode"
#define TELVA_HELP_SYNC_ERRORS_URL L"https://www.vorn.com/telva/help/sync-errors"
// The help article about the account (Vorn ID) that the sign-in pages link to.
#define TELVA_HELP_OZID_URL L"https://www.vorn.com/telva/help/vorn-id"
