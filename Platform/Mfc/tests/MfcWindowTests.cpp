// The window classes: message maps with MFC's routing (commands, notifications, reflection
// to the control, colour messages, registered messages), dialogs from the module's
// resources run modally, data exchange, and user-interface threads.
#include "AfxDisp.h"
#include "Com.h"
#include "Afx.h"
#include "MfcTestResource.h"
#include "TestEnv.h"
#include "UserTestHooks.h"
#include "UserTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tests make temporary window objects through FromHandle and GetDlgItem and never delete them.
// They are dropped here, before the base class tears down its environment, so none is carried into
// the next test.
class MfcWindowTest : public telvatest::TelvaTest {
protected:
    void TearDown() override {
        AfxDeleteTempObjects();
        TelvaTest::TearDown();
    }
};

// The number is handed out at run time, so it cannot be a compile-time constant, and the map takes
// it through ON_REGISTERED_MESSAGE rather than ON_MESSAGE.
const UINT kRegistered = RegisterWindowMessageW(L"MfcTestRegistered");

constexpr int kButtonId = 501;
constexpr int kLabelId = 502;
constexpr UINT kCustomNotify = 0xFFFFFF00u; // a notification code of our own (negative, as NM_ codes)

// A button that sees its own clicks first and lets the parent see them too.
class ReflectingButton : public CButton {
public:
    int clicks = 0;
    int notifies = 0;

protected:
    BOOL OnClicked() {
        ++clicks;
        return FALSE; // the parent handles it as well
    }
    // The value left in *pResult travels back through the host as the answer of its WM_NOTIFY. The
    // host has no entry for this code, so a 7 can only come from here.
    void OnCustom(NMHDR*, LRESULT* pResult) {
        ++notifies;
        *pResult = 7;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ReflectingButton, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, &ReflectingButton::OnClicked)
ON_NOTIFY_REFLECT(kCustomNotify, &ReflectingButton::OnCustom)
END_MESSAGE_MAP()

// A label that paints itself on its own colour: the parent's WM_CTLCOLORSTATIC is answered
// by the control.
class ColouredLabel : public CStatic {
public:
    // The label owns the brush. CtlColor hands out its bare handle, so the label must live as long
    // as anything paints with it.
    CBrush brush{RGB(10, 20, 30)};

protected:
    // pDC wraps the device context that came with the parent's message, so the text colour set
    // here stays visible to whoever sent it.
    HBRUSH CtlColor(CDC* pDC, UINT) {
        pDC->SetTextColor(RGB(200, 100, 0));
        return brush;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ColouredLabel, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class Host : public CWnd {
public:
    // One entry per handler call, in call order; tests compare the whole list, so an extra or a
    // missing call shows up.
    std::vector<std::string> events;

protected:
    // The base's result is passed on because -1 from WM_CREATE would make CreateEx fail.
    int OnCreate(LPCREATESTRUCT cs) {
        events.push_back("create");
        return CWnd::OnCreate(cs);
    }
    void OnButton() { events.push_back("clicked"); }
    // Default processing would answer 0, so 41 shows that the handler's own result came back to
    // the sender.
    LRESULT OnUser(WPARAM w, LPARAM l) {
        events.push_back("user " + std::to_string(w) + " " + std::to_string(l));
        return 41;
    }
    LRESULT OnRegistered(WPARAM w, LPARAM) {
        events.push_back("registered " + std::to_string(w));
        return 42;
    }
    void OnTimer(UINT_PTR id) { events.push_back("timer " + std::to_string(id)); }
    void OnCommandRange(UINT id) { events.push_back("command " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};

// The command range includes both ends: 40003 reaches OnCommandRange with its own id, while 40010
// falls just past 40009 and matches nothing.
BEGIN_MESSAGE_MAP(Host, CWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_BN_CLICKED(kButtonId, &Host::OnButton)
ON_MESSAGE(WM_USER + 1, &Host::OnUser)
ON_REGISTERED_MESSAGE(kRegistered, &Host::OnRegistered)
ON_COMMAND_RANGE(40000, 40009, &Host::OnCommandRange)
END_MESSAGE_MAP()

TEST_F(MfcWindowTest, MessageMapsRouteMessagesCommandsAndNotifications) {
    Host host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr))
        << "CreateEx with no class uses the framework's window class; error " << GetLastError();
    // FromHandlePermanent finds only objects attached to a window and never makes a temporary one,
    // so this shows that CreateEx attached the host.
    EXPECT_EQ(CWnd::FromHandlePermanent(host.m_hWnd), &host);
    ASSERT_EQ(host.events, std::vector<std::string>{"create"}) << "WM_CREATE reaches the object's OnCreate";

    EXPECT_EQ(host.SendMessage(WM_USER + 1, 5, 6), 41) << "ON_MESSAGE answers its handler's result";
    EXPECT_EQ(host.SendMessage(kRegistered, 9), 42) << "ON_REGISTERED_MESSAGE matches the registered number";
    host.SendMessage(WM_COMMAND, MAKEWPARAM(40003, 0), 0);
    host.SendMessage(WM_COMMAND, MAKEWPARAM(40010, 0), 0); // outside the range: no handler

    ReflectingButton button;
    ASSERT_TRUE(button.Create(L"Go", WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 90, 40), &host, kButtonId));
    // BM_CLICK makes the button send BN_CLICKED to its parent. The host offers it to the button
    // first; OnClicked answers FALSE, so it goes on to OnButton, which logs "clicked".
    button.SendMessage(BM_CLICK);
    EXPECT_EQ(button.clicks, 1) << "ON_CONTROL_REFLECT_EX gives the control its BN_CLICKED first";

    // The header names the button as sender. The message itself goes to the host, which uses that
    // handle to find the control to reflect to.
    NMHDR nm{button.m_hWnd, kButtonId, kCustomNotify};
    EXPECT_EQ(host.SendMessage(WM_NOTIFY, kButtonId, reinterpret_cast<LPARAM>(&nm)), 7)
        << "a reflected WM_NOTIFY answers the control's *pResult";
    EXPECT_EQ(button.notifies, 1);

    ColouredLabel label;
    ASSERT_TRUE(label.Create(L"Label", WS_VISIBLE, CRect(10, 50, 90, 70), &host, kLabelId));
    // The context only carries the text colour: the control's handler sets it, and GetTextColor
    // reads it back below.
    HDC dc = ::GetDC(host.m_hWnd);
    LRESULT brush = host.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                     reinterpret_cast<LPARAM>(label.m_hWnd));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), static_cast<HBRUSH>(label.brush))
        << "ON_WM_CTLCOLOR_REFLECT answers the parent's colour message";
    EXPECT_EQ(GetTextColor(dc), RGB(200, 100, 0));
    ::ReleaseDC(host.m_hWnd, dc);

    // Command 40010 left no entry, and "clicked" shows that the button's FALSE let the parent's
    // handler run too.
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"create", "user 5 6", "registered 9", "command 40003", "clicked"}));

    // Destroying the window clears m_hWnd, so the handle is kept for the lookup afterwards.
    HWND h = host.m_hWnd;
    EXPECT_TRUE(host.DestroyWindow());
    EXPECT_EQ(host.m_hWnd, nullptr) << "WM_NCDESTROY detaches the object";
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
    EXPECT_EQ(button.m_hWnd, nullptr) << "children are destroyed and detached with their parent";
}

TEST_F(MfcWindowTest, TheSocketLayerIsReadyOnEveryThread) {
    EXPECT_TRUE(AfxSocketInit());
    BOOL other = FALSE;
    // The second call runs on a thread of its own; the join comes before other is read, so the two
    // threads never touch it at once.
    std::thread worker([&] { other = AfxSocketInit(); });
    worker.join();
    EXPECT_TRUE(other);
}

TEST_F(MfcWindowTest, OleStartsOnAWindowThreadAndNotOnAThreadOfTheOtherApartment) {
    // Each flag starts at the opposite of what is expected, so a call that did not run would fail
    // the test.
    BOOL first = FALSE, again = FALSE, other = TRUE;
    // Apartments belong to a thread. Fresh threads keep the test's own thread out of it and let
    // each case start with no apartment.
    std::thread window([&] {
        first = AfxOleInit();
        again = AfxOleInit();
        // COM counts initialisations per thread, so two successful starts are balanced by two
        // calls, made on the same thread.
        CoUninitialize();
        CoUninitialize();
    });
    window.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(again) << "a thread already in its apartment";
    std::thread worker([&] {
        // The thread joins the multi-threaded apartment first. OLE needs a single-threaded one,
        // and a thread cannot change its kind while it is initialised. The single CoUninitialize
        // matches this call alone.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        other = AfxOleInit();
        CoUninitialize();
    });
    worker.join();
    EXPECT_FALSE(other) << "a thread of the multi-threaded apartment cannot start OLE";
}

TEST_F(MfcWindowTest, AttachedControlsAndTemporaryObjects) {
    HWND parent = usertest::MakeWindow();
    // For a child window the menu argument carries the control id, here 77, which GetDlgItem and
    // SubclassDlgItem look up below.
    HWND edit = CreateWindowExW(0, L"EDIT", L"abc", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, parent,
                                reinterpret_cast<HMENU>(77), nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    CWnd* temp = CWnd::FromHandle(edit);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(CWnd::FromHandle(edit), temp) << "the same temporary object for the same handle";
    EXPECT_EQ(CWnd::FromHandlePermanent(edit), nullptr);
    // A temporary object is of its window's control class, so that ((CEdit*)GetDlgItem(77))
    // is a CEdit.
    EXPECT_TRUE(temp->IsKindOf(RUNTIME_CLASS(CEdit)));
    EXPECT_EQ(CWnd::FromHandle(parent)->GetDlgItem(77), temp);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT, 0, 30, 100, 50, parent,
                                reinterpret_cast<HMENU>(78), nullptr, nullptr);
    EXPECT_TRUE(CWnd::FromHandle(list)->IsKindOf(RUNTIME_CLASS(CListCtrl)));
    // A list view in report style has a header control as its child; the object for it is again
    // picked by window class.
    EXPECT_TRUE(CWnd::FromHandleAs<CListCtrl>(list)->GetHeaderCtrl()->IsKindOf(RUNTIME_CLASS(CHeaderCtrl)));
    EXPECT_FALSE(CWnd::FromHandle(parent)->IsKindOf(RUNTIME_CLASS(CButton)))
        << "a window of no control class";

    CEdit control;
    // Finds child 77 of the parent and attaches control to it, so the handle now maps to a
    // permanent object.
    ASSERT_TRUE(control.SubclassDlgItem(77, CWnd::FromHandle(parent)));
    EXPECT_EQ(CWnd::FromHandle(edit), &control) << "an attached object wins over the temporary";
    CString text;
    control.GetWindowText(text);
    EXPECT_EQ(text, L"abc");
    // The end is exclusive: 1 to 2 selects just the "b" of "abc". GetSel must replace both -1
    // values to pass.
    control.SetSel(1, 2);
    int start = -1, end = -1;
    control.GetSel(start, end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 2);
    // Detaching leaves the window alive and gives its handle back. The edit then goes with its
    // parent below, and control is left with no window to destroy.
    EXPECT_EQ(control.UnsubclassWindow(), edit);
    EXPECT_EQ(CWnd::FromHandlePermanent(edit), nullptr);
    DestroyWindow(parent);
}

// ---- dialogs ----

class WaitDlg : public CDialog {
public:
    WaitDlg() : CDialog(IDD_WAIT) {}
    // Must be set before the dialog is created: OnInitDialog writes through it without a check.
    // The test owns the vector.
    std::vector<std::string>* log = nullptr;
    CStatic picture;

protected:
    // Runs from CDialog::OnInitDialog, which does the first exchange; that is when picture gets
    // its window.
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_WAIT_PICTURE, picture);
    }
    BOOL OnInitDialog() override {
        // The base goes first because it runs the data exchange, so the controls are attached
        // before "init" is logged.
        CDialog::OnInitDialog();
        log->push_back("init");
        return TRUE;
    }
    // Mapped to the IDCANCEL button but ends with IDOK. A result of IDOK thus shows that this
    // handler ran and not the default cancel, which would give IDCANCEL.
    void OnOKButton() {
        log->push_back("ok button");
        EndDialog(IDOK);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(WaitDlg, CDialog)
ON_BN_CLICKED(IDCANCEL, &WaitDlg::OnOKButton)
END_MESSAGE_MAP()

struct DpiCase {
    int dpi;
    // In the expected values right and bottom hold the width and height, not coordinates. At 96
    // DPI with 6 x 12 base units: x 24*6/4 = 36, y 12*12/8 = 18, width 129*6/4 = 193.5, rounded to
    // 194, height 20*12/8 = 30.
    RECT text; // control 1147 at (24, 12) 129 x 20 dialog units, in the dialog's client area
};

class MfcDialogDpiTest : public MfcWindowTest, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(MfcDialogDpiTest, TemplateDialogRunsModallyAtEachDpi) {
    const DpiCase& c = GetParam();
    // Set before the dialog is made, since the template's units are turned into pixels when its
    // windows are created.
    win32test::SetDpi(c.dpi);
    std::vector<std::string> log;
    WaitDlg dlg;
    dlg.log = &log;
    DWORD self = GetCurrentThreadId();
    RECT text{};
    // DoModal blocks this thread, so the checks are handed over beforehand and run from inside the
    // modal loop once it is idle. They capture locals by reference, which stay alive until DoModal
    // returns.
    win32test::WhenIdle(self, [&] {
        log.push_back("loop");
        EXPECT_NE(dlg.picture.m_hWnd, nullptr) << "DDX_Control attached the picture in OnInitDialog";
        CWnd* label = dlg.GetDlgItem(IDC_WAIT_TEXT);
        ASSERT_NE(label, nullptr);
        label->GetWindowRect(&text);
        // GetWindowRect gives screen coordinates; the expected values are relative to the dialog's
        // client area.
        dlg.ScreenToClient(&text);
        CString s;
        label->GetWindowText(s);
        EXPECT_EQ(s, L"Waiting...");
        EXPECT_FALSE(dlg.GetDlgItem(IDC_WAIT_HIDDEN)->IsWindowVisible()) << "NOT WS_VISIBLE in the template";
        // The send returns after OnOKButton has run. EndDialog only asks the loop to stop; DoModal
        // destroys the window afterwards.
        dlg.GetDlgItem(IDCANCEL)->SendMessage(BM_CLICK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK) << "EndDialog(IDOK) from the button's handler ends DoModal with IDOK";
    EXPECT_EQ(log, (std::vector<std::string>{"init", "loop", "ok button"}))
        << "OnInitDialog runs before the modal loop";
    EXPECT_EQ(text.left, c.text.left);
    EXPECT_EQ(text.top, c.text.top);
    EXPECT_EQ(text.right - text.left, c.text.right);
    EXPECT_EQ(text.bottom - text.top, c.text.bottom);
    EXPECT_EQ(dlg.m_hWnd, nullptr) << "DoModal destroys the dialog";
}

// Tahoma 9 gives base units of 6 x 12 at 96 DPI, 8 x 15 at 120 and 9 x 18 at 144 with the
// built-in metrics; each of x, y, cx, cy is mapped alone (rounded), as the dialog manager does.
INSTANTIATE_TEST_SUITE_P(Dpi, MfcDialogDpiTest,
                         ::testing::Values(DpiCase{96, {36, 18, 194, 30}}, DpiCase{120, {48, 23, 258, 38}},
                                           DpiCase{144, {54, 27, 290, 45}}));

TEST_F(MfcWindowTest, WorkerSendIsAnsweredWhileTheOwnerIsInAModalLoop) {
    Host host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"Host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
    WaitDlg dlg;
    std::vector<std::string> log;
    dlg.log = &log;
    // The owner has to be set before DoModal, which disables it for the time the dialog runs.
    dlg.m_pParentWnd = &host;
    std::atomic<LRESULT> answer{0};
    // Declared outside the idle step so that it can be joined after DoModal. Joining inside the
    // step would deadlock: the worker's send waits for this very thread to take messages.
    std::thread worker;
    win32test::WhenIdle(GetCurrentThreadId(), [&] {
        EXPECT_FALSE(host.IsWindowEnabled()) << "the owner is disabled while the dialog runs";
        worker = std::thread([&] {
            // A send to another thread's window blocks until that thread answers, so the closing
            // command is posted only after the host has replied. IDCANCEL with notification code 0
            // equals BN_CLICKED, so it reaches OnOKButton and DoModal gives IDOK.
            answer = ::SendMessageW(host.m_hWnd, WM_USER + 1, 3, 4);
            ::PostMessageW(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        });
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    worker.join();
    EXPECT_EQ(answer.load(), 41) << "the modal loop answers sends to the thread's other windows";
    EXPECT_TRUE(host.IsWindowEnabled()) << "DoModal enables the owner again";
    EXPECT_EQ(host.events.back(), "user 3 4");
    host.DestroyWindow();
}

class FormDlg : public CDialog {
public:
    FormDlg() : CDialog(IDD_FORM) {}
    CString name = L"Ann";
    int count = 3;
    int remember = BST_CHECKED;
    // Zero-based index within the radio group: 1 is the second button, IDC_FORM_RADIO2.
    int choice = 1;
    int changes = 0;

protected:
    // The same function fills the controls and reads them back, by the direction in pDX. Each DDV
    // check follows the DDX call of its own field, because a failure puts the focus on the control
    // exchanged last. A failure also ends the exchange, so later fields are not read.
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Text(pDX, IDC_FORM_NAME, name);
        DDV_MaxChars(pDX, name, 8);
        DDX_Text(pDX, IDC_FORM_COUNT, count);
        DDV_MinMaxInt(pDX, count, 0, 99);
        DDX_Check(pDX, IDC_FORM_CHECK, remember);
        DDX_Radio(pDX, IDC_FORM_RADIO1, choice);
    }
    void OnNameChange() { ++changes; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FormDlg, CDialog)
ON_EN_CHANGE(IDC_FORM_NAME, &FormDlg::OnNameChange)
END_MESSAGE_MAP()

TEST_F(MfcWindowTest, DataExchangeFillsTheControlsAndValidatesOnOk) {
    FormDlg dlg;
    int attempts = 0;
    std::function<void()> step;
    // The body runs for attempts == 0 only, so a further call of the step, even one made while a
    // send below is in progress, does nothing.
    step = [&] {
        CWnd* nameBox = dlg.GetDlgItem(IDC_FORM_NAME);
        CWnd* countBox = dlg.GetDlgItem(IDC_FORM_COUNT);
        if (attempts == 0) {
            CString s;
            nameBox->GetWindowText(s);
            EXPECT_EQ(s, L"Ann") << "UpdateData(FALSE) in OnInitDialog fills the controls";
            EXPECT_EQ(dlg.changes, 0) << "the exchange's own EN_CHANGE does not reach the map";
            EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_FORM_CHECK), static_cast<UINT>(BST_CHECKED));
            // The member choice was 1, so the second button is the one checked.
            EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_FORM_RADIO2), static_cast<UINT>(BST_CHECKED));
            nameBox->SetWindowText(L"Bob");
            EXPECT_EQ(dlg.changes, 1) << "a change after the exchange is seen";
            // Not a whole integer, so DDX_Text itself rejects it, before the 0 to 99 range check.
            countBox->SetWindowText(L"12x");
            dlg.CheckRadioButton(IDC_FORM_RADIO1, IDC_FORM_RADIO2, IDC_FORM_RADIO1);
            // The answer is prepared first because the message box is raised inside the send that
            // follows.
            win32test::ScriptMessageBox(IDOK);
            ++attempts;
            // OK starts an exchange from the controls to the members. It fails at the count, so
            // EndDialog is not reached and the send returns with the dialog still open.
            dlg.SendMessage(WM_COMMAND, IDOK, 0);
            EXPECT_TRUE(dlg.IsWindowVisible()) << "a failed validation keeps the dialog open";
            EXPECT_EQ(win32test::MessageBoxCalls().size(), 1u);
            EXPECT_EQ(CWnd::GetFocus(), countBox) << "the focus goes to the control that failed";
            countBox->SetWindowText(L"12");
            ++attempts;
            dlg.SendMessage(WM_COMMAND, IDOK, 0);
        }
    };
    win32test::WhenIdle(GetCurrentThreadId(), step);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(dlg.name, L"Bob");
    EXPECT_EQ(dlg.count, 12);
    // CheckRadioButton moved the mark to the first button, which reads back as index 0.
    EXPECT_EQ(dlg.choice, 0);
    auto boxes = win32test::MessageBoxCalls();
    // Still a single box: the second attempt passed without a message.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Please enter an integer.");
}

// The driver's input, aimed at the dialog from a step of its own thread's idle time, ends
// DoModal with the button's result; the key road takes the dialog's PreTranslateMessage.
TEST_F(MfcWindowTest, DriverInputFromAnIdleStepEndsDoModal) {
    struct Case {
        const char* what;
        std::function<bool(FormDlg&)> act;
        INT_PTR result;
    } cases[] = {
        {"click on OK", [](FormDlg& d) { return win32test::UiDriver().Click(d.GetDlgItem(IDOK)->m_hWnd); },
         IDOK},
        {"Enter in the name",
         [](FormDlg& d) {
             // The key goes to the edit, not to a button; the dialog's keyboard handling turns
             // Enter into its default button.
             return win32test::UiDriver().PressKey(d.GetDlgItem(IDC_FORM_NAME)->m_hWnd, VK_RETURN);
         },
         IDOK},
        {"Esc", [](FormDlg& d) { return win32test::UiDriver(d.m_hWnd).PressKey(nullptr, VK_ESCAPE); },
         IDCANCEL},
    };
    for (const auto& c : cases) {
        FormDlg dlg;
        // Written by the idle step and read in the watchdog's callback, hence atomic. It stays
        // null until the dialog runs, and then the callback posts nothing.
        std::atomic<HWND> running{nullptr};
        bool acted = false;
        win32test::WhenIdle(GetCurrentThreadId(), [&] {
            running = dlg.m_hWnd;
            acted = c.act(dlg);
        });
        // If the input does not close the dialog within 10 seconds, a posted IDCANCEL ends
        // DoModal, so the case fails instead of hanging the run.
        usertest::Watchdog watchdog(std::chrono::seconds(10), [&] {
            if (HWND h = running.load())
                ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
        });
        INT_PTR result = dlg.DoModal();
        // Needed besides the result check: in the Esc case the watchdog's IDCANCEL would give the
        // very result that is expected.
        EXPECT_FALSE(watchdog.Stop()) << c.what << ": the dialog was left open";
        EXPECT_TRUE(acted) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(dlg.m_hWnd, nullptr) << c.what;
    }
}

TEST_F(MfcWindowTest, ModelessDialogFromTheResourcesAndEndDialogInInit) {
    std::vector<std::string> log;
    WaitDlg dlg;
    dlg.log = &log;
    ASSERT_TRUE(dlg.Create(IDD_WAIT)) << GetLastError();
    EXPECT_TRUE(dlg.IsWindowVisible() == FALSE) << "the template has no WS_VISIBLE";
    // Create sends WM_INITDIALOG before it returns, so "init" is there without any message loop.
    EXPECT_EQ(log, std::vector<std::string>{"init"});
    EXPECT_TRUE(dlg.DestroyWindow());

    CDialog missing(999);
    EXPECT_EQ(missing.DoModal(), -1) << "DoModal of a template the resources do not have";
}

// ---- threads ----

const UINT kThreadPing = WM_APP + 7;

class PingThread : public CWinThread {
    DECLARE_DYNCREATE(PingThread)
public:
    // Static because the framework creates the thread object from its runtime class, and atomic
    // because the test's thread reads what the new thread adds.
    static std::atomic<int> pings;
    // TRUE lets the thread go on to its message loop; FALSE would send it straight to
    // ExitInstance.
    BOOL InitInstance() override { return TRUE; }
    int ExitInstance() override { return 5; }

protected:
    // Adds up the wParam values: the test posts 1 and 2, so the sum reaches 3 at the second
    // message and the loop is told to quit.
    void OnPing(WPARAM w, LPARAM) {
        pings += static_cast<int>(w);
        if (pings >= 3)
            PostQuitMessage(0);
    }
    DECLARE_MESSAGE_MAP()
};

std::atomic<int> PingThread::pings{0};

IMPLEMENT_DYNCREATE(PingThread, CWinThread)

BEGIN_MESSAGE_MAP(PingThread, CWinThread)
ON_THREAD_MESSAGE(kThreadPing, &PingThread::OnPing)
END_MESSAGE_MAP()

TEST_F(MfcWindowTest, UserInterfaceThreadTakesItsThreadMessages) {
    // The counter outlives the thread objects, so it is reset for repeated runs in one process.
    PingThread::pings = 0;
    // Started suspended so that m_bAutoDelete can be cleared before the thread runs. Otherwise the
    // object could delete itself at the thread's end, while the test still uses t and its handle.
    CWinThread* t = AfxBeginThread(RUNTIME_CLASS(PingThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = FALSE;
    t->ResumeThread();
    // The thread's queue exists once it waits for messages.
    for (int i = 0; i < 2000 && !win32test::IsIdle(t->m_nThreadID); ++i)
        Sleep(1);
    EXPECT_TRUE(win32test::ThreadBlocked(t->m_nThreadID, 5000))
        << "once its idle work is done the thread's loop parks in GetMessage instead of polling";
    // Posting to a thread fails while it has no message queue, which is why the waits above come
    // first.
    EXPECT_TRUE(t->PostThreadMessage(kThreadPing, 1, 0));
    EXPECT_TRUE(t->PostThreadMessage(kThreadPing, 2, 0));
    ASSERT_EQ(WaitForSingleObject(t->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t->m_hThread, &code);
    EXPECT_EQ(code, 5u) << "Run ends with ExitInstance's value";
    EXPECT_EQ(PingThread::pings.load(), 3);
    // With automatic deletion off the test owns the object, and deletes it only after the thread
    // has ended and its exit code is read.
    delete t;
}

// The return value becomes the thread's exit code. param points to a local of the test, which
// waits for the thread before leaving.
UINT WorkerProc(LPVOID param) {
    *static_cast<std::atomic<int>*>(param) = 1;
    return 9;
}

TEST_F(MfcWindowTest, WorkerThreadRunsItsFunction) {
    std::atomic<int> ran{0};
    CWinThread* t = AfxBeginThread(&WorkerProc, &ran, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = FALSE;
    t->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(t->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t->m_hThread, &code);
    EXPECT_EQ(code, 9u);
    EXPECT_EQ(ran.load(), 1);
    delete t;
}

// The application object: InitInstance makes the main window, Run takes messages until
// the main window is gone, ExitInstance gives the code.
class TestApp : public CWinApp {
public:
    // Constructing the object makes it the current application that AfxGetApp and AfxWinMain find,
    // so only one may be alive at a time.
    TestApp() : CWinApp(L"Telva") {}
    std::vector<std::string> steps;
    // Set before AfxWinMain to take the failing path; it also picks ExitInstance's code, 3 instead
    // of 7.
    bool failInit = false;

protected:
    BOOL InitInstance() override {
        steps.push_back("init");
        if (failInit)
            return FALSE;
        // The window's object is ours: its thread forgets the main window once it is gone.
        m_host = std::make_unique<Host>();
        Host* main = m_host.get();
        if (!main->CreateEx(0, nullptr, L"Telva", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr))
            return FALSE;
        // Makes the host the main window: its destruction is what ends Run. Without this the loop
        // would go on after the close.
        m_pMainWnd = main;
        main->SetTimer(1, 1000, nullptr);
        // The main window goes when the user closes it.
        win32test::WhenIdle(GetCurrentThreadId(), [main] { main->PostMessage(WM_CLOSE); });
        return TRUE;
    }
    int ExitInstance() override {
        steps.push_back("exit");
        // Run is over by now, so the window object can go. After a failed start m_host is still
        // empty and the reset does nothing.
        m_host.reset();
        return failInit ? 3 : 7;
    }

private:
    std::unique_ptr<Host> m_host;
};

TEST_F(MfcWindowTest, TheApplicationRunsUntilItsMainWindowCloses) {
    {
        // The inner block destroys app before the checks that follow it, and frees the place for
        // the second application.
        TestApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, SW_SHOW), 7) << "ExitInstance's code";
        EXPECT_EQ(app.steps, (std::vector<std::string>{"init", "exit"}));
        EXPECT_STREQ(app.m_pszAppName, L"Telva");
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
    EXPECT_EQ(AfxGetThread(), nullptr) << "the thread keeps no pointer to a finished application";
    TestApp failing;
    failing.failInit = true;
    EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, SW_SHOW), 3)
        << "a failed start goes straight to ExitInstance";
    EXPECT_EQ(failing.steps, (std::vector<std::string>{"init", "exit"}));
}

} // namespace
