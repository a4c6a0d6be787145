// What the main window hands out to the windows that wait for a worker.
#include "TelvaDlg.h"
#include "WaitDlg.h"

#include "TestEnv.h"

#include <memory>

namespace {

class TelvaDlgWait : public telvatest::TelvaTest {};

TEST_F(TelvaDlgWait, TheWaitDialogShowsTheMessageWithoutCancel) {
    CTelvaDlg main;
    std::unique_ptr<CDialog> dialog(main.NewWaitDialog(nullptr, L"Please wait..."));
    auto* wait = dynamic_cast<CWaitDlg*>(dialog.get());
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->m_strMessage, L"Please wait...");
    EXPECT_FALSE(wait->m_bShowCancel);
}

} // namespace
