// ProcessingDialog: its parts, the owner's lifetime, the ways to cancel, the timer, its pixels.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "framework/module_instance.h"
#include "ui/message_pump.h"
#include "ui/processing_dialog.h"
#include "ui/ui_resource_ids.h"
#include "ui_test_support.h"

namespace quillet {
namespace {

using uitest::ColourText;
using uitest::HostWindow;
using uitest::PixelBuffer;

// The button text exactly as the template gives it. The ampersand marks A as the mnemonic, which
// the Mnemonic case below types as 'a', and the carriage return separates the two parts.
// GetWindowText returns both characters untouched, so comparisons need this raw form and not the
// look on screen.
constexpr char kCaption[] = "C&ANCEL\r[ESC]";

// Text beyond 127 characters is cut. The buffer starts zeroed, so a window without text, or a
// handle that is no longer valid, gives an empty string and not garbage.
std::string TextOf(HWND hwnd) {
  char text[128] = {};
  ::GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

// Gives the name as the class was registered, not as a template or a CreateWindow call spelled it.
// Comparisons with the result are case-sensitive, so the system's static control has to be matched
// as "Static".
std::string ClassOf(HWND hwnd) {
  char name[64] = {};
  ::GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// Lends a window it does not own to code that takes a CWnd.
class BorrowedWnd {
 public:
  explicit BorrowedWnd(HWND hwnd) { wnd_.Attach(hwnd); }
  // Lets go of the handle before wnd_ is destroyed, so that the end of the wrapper leaves the
  // window to its real owner.
  ~BorrowedWnd() { wnd_.Detach(); }
  CWnd* get() { return &wnd_; }

 private:
  CWnd wnd_;
};

// Gives every test the same start: a host window that is enabled and active, and a message queue
// already drained. The tests then either post input and let one of the dialog's pumps take it, or
// send WM_TIMER and BM_CLICK straight to the window when the route through the queue does not
// matter.
class ProcessingDialogTest : public ::testing::Test {
 protected:
  // Runs once for each suite, and the parameterised suites derived from this fixture inherit it.
  // They run one after another, so host_ holds one window at a time and is null between suites.
  static void SetUpTestSuite() { host_ = new HostWindow; }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  // The host is shared, and a test may leave it disabled, as OwnerDisabledBeforehandStaysDisabled
  // does, so it is enabled again before it is made active. The drain then removes whatever the
  // previous test and this activation left in the queue.
  void SetUp() override {
    ::EnableWindow(host_->hwnd(), TRUE);
    ::SetActiveWindow(host_->hwnd());
    uitest::DrainMessages();
  }

  // A dialog owned by the host, created and (when asked) shown.
  std::unique_ptr<ProcessingDialog> Make(bool show) {
    auto dialog = std::make_unique<ProcessingDialog>();
    // The wrapper ends when Make returns while the dialog lives on, so the dialog has to manage
    // with the owner's window handle and must not need this CWnd later.
    BorrowedWnd owner(host_->hwnd());
    // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns one.
    EXPECT_TRUE(dialog->Create(IDD_PROCESSING, owner.get()));
    if (show) dialog->ShowAndRedraw();
    uitest::DrainMessages();
    return dialog;
  }

  static HWND Button(const ProcessingDialog& dialog) {
    return ::GetDlgItem(dialog.m_hWnd, IDCANCEL);
  }
  static HWND Bar(const ProcessingDialog& dialog) {
    return ::GetDlgItem(dialog.m_hWnd, IDC_PROGRESS);
  }
  // Asks the bar itself, so the tests see the position the control holds and not a count kept by
  // the dialog.
  static int Position(const ProcessingDialog& dialog) {
    return static_cast<int>(::SendMessageA(Bar(dialog), PBM_GETPOS, 0, 0));
  }

  static HostWindow* host_;
};

HostWindow* ProcessingDialogTest::host_ = nullptr;

TEST_F(ProcessingDialogTest, CreatedHiddenFromTheTemplateWithOwnerDisabled) {
  ProcessingDialog dialog;
  EXPECT_FALSE(dialog.IsCreated());
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
  BorrowedWnd owner(host_->hwnd());
  ASSERT_TRUE(dialog.Create(12345, owner.get())) << "any template number means 132";
  EXPECT_TRUE(dialog.IsCreated());
  // Kept in a local because the dialog forgets its handle on destruction, and the end of the test
  // still has to ask about the old window.
  HWND hwnd = dialog.GetSafeHwnd();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(::IsWindowVisible(hwnd));
  EXPECT_FALSE(::IsWindowEnabled(host_->hwnd())) << "the owner takes input while the dialog exists";
  EXPECT_EQ(::GetWindow(hwnd, GW_OWNER), host_->hwnd());

  EXPECT_EQ(TextOf(hwnd), "Processing . . .");
  auto style = static_cast<DWORD>(::GetWindowLongA(hwnd, GWL_STYLE));
  // WS_CAPTION consists of two bits, so a test for non-zero would pass with just one of them set.
  // Comparing with the full mask requires every bit.
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | DS_MODALFRAME), WS_POPUP | WS_CAPTION | DS_MODALFRAME);
  EXPECT_EQ(style & WS_SYSMENU, 0u) << "no system menu, so no close box";

  HWND button = Button(dialog);
  EXPECT_EQ(TextOf(button), kCaption);
  // A dynamic_cast of a null pointer is null as well, so this fails both when no object is
  // attached to the button and when the object is of another class.
  EXPECT_NE(dynamic_cast<CCancelButton*>(CWnd::FromHandlePermanent(button)), nullptr)
      << "the button is not drawn by CCancelButton";
  auto buttonStyle = static_cast<DWORD>(::GetWindowLongA(button, GWL_STYLE));
  EXPECT_EQ(buttonStyle & (WS_VISIBLE | WS_TABSTOP | BS_MULTILINE),
            static_cast<DWORD>(WS_VISIBLE | WS_TABSTOP | BS_MULTILINE));

  HWND bar = Bar(dialog);
  EXPECT_EQ(ClassOf(bar), "msctls_progress32");
  EXPECT_EQ(TextOf(bar), "Progress1");
  // With TRUE the message itself returns only the low limit, so both limits are read from the
  // structure it fills.
  PBRANGE range{};
  ::SendMessageA(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 1);
  EXPECT_EQ(range.iHigh, 50);

  // The children are walked in Z order, which for a dialog follows the order of the template, so
  // the comparison checks the order of the two labels as well as their text.
  std::vector<std::string> statics;
  for (HWND child = ::GetWindow(hwnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == "Static") statics.push_back(TextOf(child));
  }
  EXPECT_EQ(statics, (std::vector<std::string>{"Please Wait.", "Processing . . ."}));

  EXPECT_TRUE(dialog.DestroyWindow());
  EXPECT_TRUE(::IsWindowEnabled(host_->hwnd()));
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

TEST_F(ProcessingDialogTest, WithoutParentTheThreadsMainWindowIsTheOwner) {
  ProcessingDialog dialog;
  // A null parent is not an error: an owner is looked up and disabled just like one that was
  // passed in.
  ASSERT_TRUE(dialog.Create(IDD_PROCESSING, nullptr));
  EXPECT_FALSE(::IsWindowEnabled(host_->hwnd()));
  EXPECT_EQ(::GetWindow(dialog.m_hWnd, GW_OWNER), host_->hwnd());
}

enum class Ending { DestroyWindow, Destructor, WindowDestroyedElsewhere, CreateFails };

struct EndingCase {
  const char* name;
  Ending ending;
};

class OwnerReenabled : public ProcessingDialogTest,
                       public ::testing::WithParamInterface<EndingCase> {};

TEST_P(OwnerReenabled, WhateverTheOutcome) {
  // Kept so that the CreateFails case can put it back. Dialogs created later still need the module
  // that holds the template.
  HINSTANCE resources = ModuleInstance();
  {
    // The inner block makes the dialog's destructor run before the last check on the owner.
    ProcessingDialog dialog;
    BorrowedWnd owner(host_->hwnd());
    if (GetParam().ending == Ending::CreateFails) {
      // A module without the template: creation fails after the owner was disabled.
      SetModuleInstance(::GetModuleHandleA("kernel32.dll"));
      EXPECT_FALSE(dialog.Create(IDD_PROCESSING, owner.get()));
      // Put back before the checks, so that a failing one cannot leave later tests without their
      // resources.
      SetModuleInstance(resources);
      EXPECT_FALSE(dialog.IsCreated());
      EXPECT_TRUE(::IsWindowEnabled(host_->hwnd())) << "failure left the owner disabled";
      return;
    }
    ASSERT_TRUE(dialog.Create(IDD_PROCESSING, owner.get()));
    ASSERT_FALSE(::IsWindowEnabled(host_->hwnd()));
    // The Destructor case matches neither condition and simply runs into the closing brace with
    // its window still open.
    if (GetParam().ending == Ending::DestroyWindow) dialog.DestroyWindow();
    // Goes past the object's own DestroyWindow, so the owner has to be enabled again without any
    // call to the dialog object.
    if (GetParam().ending == Ending::WindowDestroyedElsewhere) ::DestroyWindow(dialog.m_hWnd);
  }
  EXPECT_TRUE(::IsWindowEnabled(host_->hwnd()));
}

// The names become the last part of the test names, as in
// Endings/OwnerReenabled.WhateverTheOutcome/Destructor. They must be unique and hold only letters,
// digits and underscores.
const EndingCase kEndings[] = {
    {"DestroyWindow", Ending::DestroyWindow},
    {"Destructor", Ending::Destructor},
    {"WindowDestroyedElsewhere", Ending::WindowDestroyedElsewhere},
    {"CreateFails", Ending::CreateFails},
};

INSTANTIATE_TEST_SUITE_P(Endings, OwnerReenabled, ::testing::ValuesIn(kEndings),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ProcessingDialogTest, OwnerDestroyedMeanwhileIsLeftAlone) {
  // A separate, hidden owner, because destroying the shared host would take it away from the rest
  // of the suite.
  HostWindow owner(false);
  HWND ownerHwnd = owner.hwnd();
  ProcessingDialog dialog;
  BorrowedWnd borrowed(ownerHwnd);
  ASSERT_TRUE(dialog.Create(IDD_PROCESSING, borrowed.get()));
  owner.Destroy();  // takes the owned dialog with it
  EXPECT_FALSE(::IsWindow(ownerHwnd));
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
  // Both calls come after owner and dialog window are gone. They must cope with that, and
  // DestroyWindow reports false because nothing is left to destroy.
  dialog.ReenableOwner();
  EXPECT_FALSE(dialog.DestroyWindow());
}

TEST_F(ProcessingDialogTest, OwnerDisabledBeforehandStaysDisabled) {
  ::EnableWindow(host_->hwnd(), FALSE);
  {
    ProcessingDialog dialog;
    BorrowedWnd owner(host_->hwnd());
    // The dialog has to remember whether it was the one that disabled the owner. Enabling it
    // unconditionally at the end would undo a state that belongs to someone else.
    ASSERT_TRUE(dialog.Create(IDD_PROCESSING, owner.get()));
  }
  EXPECT_FALSE(::IsWindowEnabled(host_->hwnd())) << "enabled a window someone else disabled";
}

// The host's own form may be a popup that its main window owns (a modal payment form, say), with
// the control as a child on it: that form is the owner to disable, not the main window behind it.
TEST_F(ProcessingDialogTest, ParentOnAnOwnedPopupDisablesThatPopup) {
  // Declared outside the inner block so that the form outlives the dialog and can be checked after
  // the dialog has ended.
  ScopedWindow form(::CreateWindowExA(0, "STATIC", "Form", WS_POPUP | WS_CAPTION, 60, 60, 300,
                                      200, host_->hwnd(), nullptr, ::GetModuleHandleA(nullptr),
                                      nullptr));
  ASSERT_TRUE(form);
  // Needs no scoped holder: as a child it is destroyed together with the form.
  HWND control = ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20,
                                   form.get(), nullptr, ::GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(control, nullptr);
  {
    ProcessingDialog dialog;
    BorrowedWnd parent(control);
    // The search for the owner climbs from the control to the form by the parent link and must
    // stop there. Following the form's owner link as well would reach the host window, which has
    // to stay enabled.
    ASSERT_TRUE(dialog.Create(IDD_PROCESSING, parent.get()));
    EXPECT_FALSE(::IsWindowEnabled(form.get())) << "the form the control sits on takes input";
    EXPECT_TRUE(::IsWindowEnabled(host_->hwnd())) << "disabled the window that owns the form";
    EXPECT_EQ(::GetWindow(dialog.m_hWnd, GW_OWNER), form.get());
  }
  EXPECT_TRUE(::IsWindowEnabled(form.get()));
  EXPECT_TRUE(::IsWindowEnabled(host_->hwnd()));
}

enum class CancelBy { EscapeKey, MouseClick, Mnemonic, SpaceKey };

struct CancelCase {
  const char* name;
  CancelBy by;
};

class DialogCancel : public ProcessingDialogTest,
                     public ::testing::WithParamInterface<CancelCase> {};

TEST_P(DialogCancel, DisablesTheButtonAndRaisesTheFlagOnce) {
  auto dialog = Make(true);
  HWND button = Button(*dialog);
  // The key cases post to whatever has the focus. With no focus window the message would go to the
  // thread and not to a window, so the test stops here if the focus is wrong.
  ASSERT_EQ(::GetFocus(), Bar(*dialog)) << "showing gives the progress bar the focus";
  switch (GetParam().by) {
    case CancelBy::EscapeKey:
      ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
      break;
    // Both halves of the click are posted, in client coordinates of the button, since a button
    // acts when the mouse is released over it.
    case CancelBy::MouseClick:
      ::PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
      ::PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
      break;
    // The focus is on the progress bar, so the character has to be matched to the button's
    // mnemonic by the dialog's key handling. The lower-case letter must match the capital in the
    // caption.
    case CancelBy::Mnemonic:
      ::PostMessageA(::GetFocus(), WM_CHAR, 'a', 0x001E0001);
      break;
    // No key release is posted, so the press alone has to cancel.
    case CancelBy::SpaceKey:
      ::SetFocus(button);
      ::PostMessageA(button, WM_KEYDOWN, VK_SPACE, 0x00390001);
      break;
  }
  // The first call both dispatches the posted input and reads the flag, so one call is enough to
  // notice a cancel. The disabled button checked below keeps a second press from raising the flag
  // again.
  EXPECT_EQ(dialog->PumpAndCheckCancel(), 1);
  EXPECT_EQ(dialog->PumpAndCheckCancel(), 0) << "the flag is cleared once read";
  EXPECT_FALSE(::IsWindowEnabled(button));
  EXPECT_EQ(TextOf(button), "Cancel Sent");
  EXPECT_TRUE(::IsWindowVisible(dialog->m_hWnd)) << "the dialog never closes itself";
  EXPECT_FALSE(::IsWindowEnabled(host_->hwnd()));
}

const CancelCase kCancels[] = {
    {"EscapeKey", CancelBy::EscapeKey},
    {"MouseClick", CancelBy::MouseClick},
    {"Mnemonic", CancelBy::Mnemonic},
    {"SpaceKey", CancelBy::SpaceKey},
};

INSTANTIATE_TEST_SUITE_P(Ways, DialogCancel, ::testing::ValuesIn(kCancels),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ProcessingDialogTest, EnterDoesNothingWhereverTheFocusIs) {
  auto dialog = Make(true);
  HWND button = Button(*dialog);
  // The two places take different routes: from the bar, the dialog manager would normally turn
  // Enter into the default command or IDOK, and on the button it would press the button itself.
  for (HWND focus : {Bar(*dialog), button}) {
    ::SetFocus(focus);
    ::PostMessageA(focus, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    EXPECT_EQ(dialog->PumpAndCheckCancel(), 0);
    EXPECT_TRUE(::IsWindowVisible(dialog->m_hWnd));
    EXPECT_TRUE(::IsWindowEnabled(button));
    EXPECT_EQ(TextOf(button), kCaption);
  }
}

// Tab gives the button the focus through the dialog manager, which then treats it as the default
// push button; an Enter after it must still not cancel, through either pump.
TEST_F(ProcessingDialogTest, EnterAfterTabbingToTheButtonDoesNothing) {
  auto dialog = Make(true);
  HWND button = Button(*dialog);
  // PumpPendingMessages stops after each key the dialog takes, so it is run until all are done.
  const std::function<void()> pumps[] = {[&] { dialog->PumpMessages(); },
                                         [] {
                                           // At most three key messages are posted before a pump,
                                           // so eight runs leave room for the messages that those
                                           // give rise to.
                                           for (int i = 0; i < 8; ++i) PumpPendingMessages();
                                         }};
  // The focus is looked up when the lambda runs, so the same steps serve for the button and for
  // the bar.
  auto pressEnter = [&](const std::function<void()>& pump) {
    ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    ::PostMessageA(::GetFocus(), WM_CHAR, VK_RETURN, 0x001C0001);
    ::PostMessageA(::GetFocus(), WM_KEYUP, VK_RETURN, 0xC01C0001);
    pump();
    EXPECT_EQ(dialog->PumpAndCheckCancel(), 0) << "Enter after a Tab cancelled the request";
    EXPECT_TRUE(::IsWindowEnabled(button));
    EXPECT_EQ(TextOf(button), kCaption);
  };
  // Both pumps work on the same dialog. That holds because no round may cancel or disable the
  // button, and each round starts by moving the focus back to the bar.
  for (const auto& pump : pumps) {
    ::SetFocus(Bar(*dialog));
    ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001);
    ::PostMessageA(::GetFocus(), WM_KEYUP, VK_TAB, 0xC00F0001);
    pump();
    // Fatal, because without the move the Enter below would only repeat the case of the bar having
    // the focus.
    ASSERT_EQ(::GetFocus(), button) << "Tab moves the focus to the button";
    pressEnter(pump);
    // The button the dialog manager made the default must not answer Enter from elsewhere either.
    ::SetFocus(Bar(*dialog));
    pressEnter(pump);
  }
}

// As the pump of a wait, the dialog offers its Cancel button exactly while its window exists, so a
// wait whose dialog was destroyed by other code goes back to the host's cancel flag.
TEST_F(ProcessingDialogTest, AsAWaitPumpItHasACancelButtonWhileItsWindowExists) {
  ProcessingDialog never;
  // Called through the WaitPump interface, as a wait would do, and not through the dialog's own
  // members.
  WaitPump& plain = never;
  EXPECT_FALSE(plain.HasCancelButton()) << "a dialog that was never created";
  EXPECT_FALSE(plain.Pump());

  auto dialog = Make(true);
  WaitPump& pump = *dialog;
  EXPECT_TRUE(pump.HasCancelButton());
  // The shown dialog takes the focus as it is activated, which on a loaded machine comes a moment
  // after the window does: the key goes to what has the focus then, as a keyboard's would.
  HWND focus = ::GetFocus();
  // Gives the focus up to 200 turns of 10 ms, about two seconds, and stops as soon as the dialog
  // or one of its children has it.
  for (int i = 0; i < 200 && focus != dialog->m_hWnd && !::IsChild(dialog->m_hWnd, focus); ++i) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
    ::Sleep(10);
    focus = ::GetFocus();
  }
  ::PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  EXPECT_TRUE(pump.Pump()) << "the Esc key is the operator's cancel";
  EXPECT_FALSE(pump.Pump()) << "reported once";

  ::DestroyWindow(dialog->m_hWnd);
  // IsCreated stays true although the window is gone, so it cannot tell whether there is a button
  // to press. HasCancelButton has to look at the window itself.
  EXPECT_TRUE(dialog->IsCreated());
  EXPECT_FALSE(pump.HasCancelButton()) << "the window destroyed elsewhere has no button to press";
  ::PostMessageA(host_->hwnd(), WM_NULL, 0, 0);
  // A message is waiting in the queue, so Pump has something to dispatch and must still report no
  // cancel.
  EXPECT_FALSE(pump.Pump());
}

// What a wait asks before it starts: made and shown when there is no window, shown again when
// hidden, left alone when already up (its bar keeps its place).
TEST_F(ProcessingDialogTest, ShowToOperatorMakesShowsOrLeavesAlone) {
  ProcessingDialog dialog;
  dialog.ShowToOperator();
  ASSERT_TRUE(dialog.WindowExists());
  EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd));
  EXPECT_FALSE(::IsWindowEnabled(host_->hwnd())) << "made with the thread's main window as owner";

  // Three steps of five take the bar from 1 to 16, so a restart by the next call would show as a
  // changed position.
  for (int tick = 0; tick < 3; ++tick) ::SendMessageA(dialog.m_hWnd, WM_TIMER, 1, 0);
  const int moved = Position(dialog);
  HWND window = dialog.m_hWnd;
  dialog.ShowToOperator();
  EXPECT_EQ(dialog.m_hWnd, window) << "no second window";
  EXPECT_EQ(Position(dialog), moved) << "a visible dialog is left as it is";

  dialog.ShowWindow(SW_HIDE);
  dialog.ShowToOperator();
  EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd)) << "a hidden dialog is shown again";
  EXPECT_EQ(Position(dialog), 1) << "shown afresh, the bar starts over";
}

TEST_F(ProcessingDialogTest, ProgressStepsOnItsTimerAndStartsOverPastFifty) {
  auto dialog = Make(true);
  EXPECT_EQ(Position(*dialog), 1) << "shown at the start of the range";
  int previous = Position(*dialog);
  int wraps = 0;
  // The first nine ticks go 6, 11 and so on up to 46. The tenth would reach 51, past the upper
  // limit of 50, so the bar starts over somewhere from 1 to 5, and the last two ticks step on from
  // there. Twelve ticks therefore hold exactly one wrap.
  for (int tick = 0; tick < 12; ++tick) {
    ::SendMessageA(dialog->m_hWnd, WM_TIMER, 1, 0);
    int now = Position(*dialog);
    if (now < previous) {
      ++wraps;
      EXPECT_GE(now, 1);
      EXPECT_LT(now, 1 + 5);
    } else {
      EXPECT_EQ(now, previous + 5) << "tick " << tick;
    }
    EXPECT_LE(now, 50);
    previous = now;
  }
  EXPECT_EQ(wraps, 1) << "ten steps of five fill the bar once";
}

TEST_F(ProcessingDialogTest, ItsOwnTimerMovesTheBar) {
  auto dialog = Make(true);
  int start = Position(*dialog);
  // However long the timer takes, the bar moves only through its WM_TIMER.
  while (Position(*dialog) == start) {
    // Never signalled, so the wait ends only when a timer message is due.
    HANDLE none = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ::MsgWaitForMultipleObjects(1, &none, FALSE, INFINITE, QS_TIMER);
    ::CloseHandle(none);
    dialog->PumpMessages();
  }
  // The loop ends at the first change, so the bar must have moved by exactly one step.
  EXPECT_EQ(Position(*dialog), start + 5);
}

TEST_F(ProcessingDialogTest, HidingStopsTheTimerShowingResetsBarAndButton) {
  auto dialog = Make(true);
  ::SendMessageA(dialog->m_hWnd, WM_TIMER, 1, 0);
  ::SendMessageA(Button(*dialog), BM_CLICK, 0, 0);
  ASSERT_FALSE(::IsWindowEnabled(Button(*dialog)));

  dialog->ShowWindow(SW_HIDE);
  // KillTimer fails when the window has no such timer, which makes it a probe for whether the
  // timer is running.
  EXPECT_FALSE(::KillTimer(dialog->m_hWnd, 1)) << "the timer outlived the hiding";
  dialog->ShowWindow(SW_SHOWNORMAL);
  EXPECT_EQ(Position(*dialog), 1);
  EXPECT_TRUE(::IsWindowEnabled(Button(*dialog)));
  // This probe also stops the timer it finds, which is fine here because nothing after it needs
  // the bar to move.
  EXPECT_TRUE(::KillTimer(dialog->m_hWnd, 1)) << "showing did not start the timer";
  // Showing resets what the operator sees, the bar and the button, but not the flag, which stays
  // raised until it is read.
  EXPECT_EQ(dialog->PumpAndCheckCancel(), 1) << "the click before hiding still counts";
}

TEST_F(ProcessingDialogTest, ShownButtonIsCyanAndTurnsGreyOnCancel) {
  auto dialog = Make(true);
  HWND button = Button(*dialog);
  RECT client;
  ::GetClientRect(button, &client);
  PixelBuffer before(client.right, client.bottom);
  ASSERT_TRUE(before.CaptureClient(button));
  // The three points go inwards along the diagonal from the corner: one pixel of outer frame, one
  // of inner frame, then the face.
  EXPECT_EQ(before.Pixel(0, 0), kCancelFrameOuter) << ColourText(before.Pixel(0, 0));
  EXPECT_EQ(before.Pixel(1, 1), kCancelFrameInner) << ColourText(before.Pixel(1, 1));
  EXPECT_EQ(before.Pixel(2, 2), kCancelFace) << ColourText(before.Pixel(2, 2));

  ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  ASSERT_EQ(dialog->PumpAndCheckCancel(), 1);
  PixelBuffer after(client.right, client.bottom);
  ASSERT_TRUE(after.CaptureClient(button));
  EXPECT_EQ(after.Pixel(2, 2), kCancelFaceDisabled) << ColourText(after.Pixel(2, 2));
  // Four pixels in from each edge, so that the frame cannot be mistaken for part of the caption.
  RECT inside{4, 4, client.right - 4, client.bottom - 4};
  RECT text = after.BoundsOf(kCancelTextDisabled, inside);
  EXPECT_FALSE(::IsRectEmpty(&text)) << "no dark grey caption";
  RECT black = after.BoundsOf(kCancelText, inside);
  EXPECT_TRUE(::IsRectEmpty(&black)) << "black left over from the old look";
  // Searched over the whole client area, since the enabled face colour may not remain even at the
  // edges.
  RECT face = after.BoundsOf(kCancelFace, RECT{0, 0, client.right, client.bottom});
  EXPECT_TRUE(::IsRectEmpty(&face)) << "cyan left over";
}

TEST_F(ProcessingDialogTest, CancelFlagCanBeReadFromAnotherThread) {
  auto dialog = Make(true);
  ::SendMessageA(Button(*dialog), BM_CLICK, 0, 0);
  // A value the call is not expected to return, so a worker that never ran cannot pass for one
  // that read the flag.
  int first = -1;
  int second = -1;
  ScopedHandle worker = uitest::StartThread([&] {
    first = dialog->PumpAndCheckCancel();
    second = dialog->PumpAndCheckCancel();
  });
  ASSERT_TRUE(worker);
  HANDLE handle = worker.get();
  // This thread owns the dialog's window, so it keeps dispatching while it waits, in case the
  // worker's call needs it. The worker writes to locals of this test, so they are read only after
  // the wait reports that it has ended.
  EXPECT_EQ(WaitWithMessageLoop(1, &handle, dialog->m_hWnd), static_cast<int>(WAIT_OBJECT_0));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST_F(ProcessingDialogTest, WaitingWithTheDialogTakesItsKeys) {
  auto dialog = Make(true);
  ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  ScopedHandle worker = uitest::StartThread([] {
    // Answered only once the waiting thread dispatches: by then the key is handled too.
    ::SendMessageA(host_->hwnd(), WM_APP, 0, 0);
  });
  HANDLE handle = worker.get();
  EXPECT_EQ(WaitWithMessageLoop(1, &handle, dialog->m_hWnd), static_cast<int>(WAIT_OBJECT_0));
  // The wait handles the key but leaves the flag raised, so the cancel is still there for whoever
  // reads it next.
  EXPECT_EQ(dialog->PumpAndCheckCancel(), 1);
}

}  // namespace
}  // namespace quillet
