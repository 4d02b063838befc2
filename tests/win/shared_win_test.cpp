// The shared Windows helpers, on windows the tests make themselves; the shared SHA-256
// against the platform's.
#include <gtest/gtest.h>
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include "shared/sha256.h"
#include "shared/win/gui_queue.h"
#include "shared/win/handle.h"
#include "shared/win/install_lock.h"
#include "shared/win/timer.h"
#include "shared/win/window_builder.h"
#include "shared/win/window_settings.h"
#include "tests/native/digest_text.h"
#include "suite_loop.h"
#include "eventually.h"
#include "uidriver.h"

namespace {

using namespace std::chrono_literals;
using vx::win::ControlKind;
using vx::win::ControlSpec;

enum { kGroup = 201, kLabel, kCombo, kButton, kFrame, kFrameLabel, kCanvas, kSlider, kTransparentLabel, kEdit = 210 };

constexpr ControlSpec kTable[] = {
    {kGroup, "分组框1", ControlKind::kGroupBox, 20, 20, 200, 120, 0, "分组", vx::win::kVisible},
    {kLabel, "标签1", ControlKind::kLabel, 10, 20, 80, 16, kGroup, "标签文字", vx::win::kVisible},
    {kCombo, "组合框1", ControlKind::kComboDropDownList, 10, 50, 100, 20, kGroup, "",
     vx::win::kVisible | vx::win::kTabStop},
    {kButton, "按钮1", ControlKind::kPushButton, 240, 20, 60, 24, 0, "按钮", vx::win::kVisible | vx::win::kDisabled},
    {kFrame, "外形框1", ControlKind::kContainer, 240, 60, 100, 40, 0, "", vx::win::kVisible},
    {kFrameLabel, "标签2", ControlKind::kLabel, 60, 5, 30, 20, kFrame, "框", vx::win::kVisible},
    {kCanvas, "画板1", ControlKind::kCanvas, 240, 110, 100, 30, 0, "", vx::win::kVisible},
    {kSlider, "滑块条1", ControlKind::kSlider, 240, 150, 100, 30, 0, "", vx::win::kVisible},
    {kTransparentLabel, "透明标签1", ControlKind::kTransparentLabel, 240, 190, 100, 20, 0, "透明", vx::win::kVisible},
};

// A window of the test's own, with a procedure that counts what reaches it.
struct TestWindow {
  static inline int timer_ticks = 0;
  static inline int commands_from_combo = 0;
  static inline bool closed = false;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && wparam == vx::win::Timer::kId) ++timer_ticks;
    if (message == WM_COMMAND && LOWORD(wparam) == kCombo) ++commands_from_combo;
    if (message == WM_CLOSE) closed = true;
    return DefWindowProcA(window, message, wparam, lparam);
  }

  HWND window = nullptr;
  explicit TestWindow(const char* title, HWND owner = nullptr) {
    timer_ticks = commands_from_combo = 0;
    closed = false;
    const vx::win::WindowSpec spec{"VexoraTestWindow", title, 400, 300, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0};
    window = vx::win::create_centred_window(GetModuleHandleA(nullptr), spec, owner, procedure, nullptr, nullptr);
    vx::win::build_controls(window, kTable, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    ShowWindow(window, SW_SHOWNORMAL);
    uidriver::wait_until([this] { return GetForegroundWindow() == window; });
  }
  ~TestWindow() { DestroyWindow(window); }
};

TEST(WindowBuilder, ControlsAtTheirPlacesInTheirParents) {
  TestWindow w("builder");
  HWND group = vx::win::find_control(w.window, kGroup);
  HWND label = vx::win::find_control(w.window, kLabel);
  HWND combo = vx::win::find_control(w.window, kCombo);
  HWND button = vx::win::find_control(w.window, kButton);
  ASSERT_TRUE(group && label && combo && button);
  EXPECT_EQ(GetParent(label), group);
  EXPECT_EQ(GetParent(combo), group);
  EXPECT_EQ(GetParent(button), w.window);
  RECT r = uidriver::screen_rect(label);
  POINT origin = {0, 0};
  ClientToScreen(group, &origin);
  EXPECT_EQ(r.left - origin.x, 10);
  EXPECT_EQ(r.top - origin.y, 20);
  EXPECT_EQ(vx::win::window_text(label), "标签文字");
  EXPECT_FALSE(IsWindowEnabled(button));
  EXPECT_TRUE(GetWindowLongPtrA(combo, GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(GetWindowLongPtrA(label, GWL_STYLE) & WS_TABSTOP);
  EXPECT_EQ(GetWindowLongPtrA(combo, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  // Created at least 160 high, so the list shows several rows.
  COMBOBOXINFO info = {};
  info.cbSize = sizeof info;
  GetComboBoxInfo(combo, &info);
  SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
  RECT list = uidriver::screen_rect(info.hwndList);
  SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_GE(list.bottom - r.top, 100);
}

TEST(WindowBuilder, NotificationsOfControlsInAGroupBoxReachTheWindow) {
  TestWindow w("forwarding");
  HWND combo = vx::win::find_control(w.window, kCombo);
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("一"));
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("二"));
  uidriver::pick(combo, 1);
  EXPECT_EVENTUALLY_EQ(uidriver::text(combo), "二");
  EXPECT_GT(TestWindow::commands_from_combo, 0);
}

TEST(Timer, PositivePeriodStartsSettingAgainRestartsZeroStops) {
  TestWindow w("timer");
  vx::win::Timer timer(w.window);
  timer.set_period(50);
  EXPECT_EVENTUALLY(TestWindow::timer_ticks >= 3);
  // Restarting with a long period: no tick comes before it is due. A timer of this thread
  // set for 300 ms comes after every tick due before it (uidriver::let_timers_run_for).
  timer.set_period(5000);
  uidriver::handled(w.window);
  TestWindow::timer_ticks = 0;
  uidriver::let_timers_run_for(300ms);
  EXPECT_EQ(TestWindow::timer_ticks, 0);
  timer.set_period(50);
  EXPECT_EVENTUALLY(TestWindow::timer_ticks >= 1);
  timer.set_period(-1);
  EXPECT_EQ(timer.period(), 0);
  uidriver::handled(w.window);
  TestWindow::timer_ticks = 0;
  uidriver::let_timers_run_for(300ms);
  EXPECT_EQ(TestWindow::timer_ticks, 0);
}

// A control that answers WM_GETDLGCODE with the code kept in its user data, and notes the
// keys that reach it.
LRESULT CALLBACK key_wanting_procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_GETDLGCODE) return GetWindowLongPtrA(control, GWLP_USERDATA);
  if (message == WM_KEYDOWN && wparam == VK_ESCAPE) SetPropA(control, "got esc", control);
  return DefWindowProcA(control, message, wparam, lparam);
}

HWND key_wanting_control(HWND window, LONG_PTR dialog_code) {
  WNDCLASSA control_class = {};
  control_class.lpfnWndProc = key_wanting_procedure;
  control_class.hInstance = GetModuleHandleA(nullptr);
  control_class.lpszClassName = "VexoraKeyWanting";
  RegisterClassA(&control_class);
  HWND control = CreateWindowExA(0, "VexoraKeyWanting", "", WS_CHILD | WS_VISIBLE, 240, 60, 60, 24, window, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
  SetWindowLongPtrA(control, GWLP_USERDATA, dialog_code);
  return control;
}

// Esc closes the window unless the focused control asks for the key, as a dialog's controls
// do with WM_GETDLGCODE; the control that asks then gets it.
TEST(WindowSettings, EscClosesUnlessTheFocusedControlAsksForIt) {
  struct Case {
    const char* focus;
    HWND (*make)(HWND window);  // the control to focus
    bool closes;
  };
  const Case cases[] = {
      {"the window itself", [](HWND window) { return window; }, true},
      {"a closed drop-down list", [](HWND window) { return vx::win::find_control(window, kCombo); }, true},
      {"a single-line edit box",
       [](HWND window) {
         return CreateWindowExA(0, "Edit", "text", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 240, 60, 60, 20, window,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
       },
       true},
      {"a control that wants chars and arrows only",
       [](HWND window) { return key_wanting_control(window, DLGC_WANTCHARS | DLGC_WANTARROWS); }, true},
      {"a control that wants all keys", [](HWND window) { return key_wanting_control(window, DLGC_WANTALLKEYS); },
       false},
      {"a control that wants this message", [](HWND window) { return key_wanting_control(window, DLGC_WANTMESSAGE); },
       false},
      {"a drop-down list with its list open",
       [](HWND window) {
         HWND combo = vx::win::find_control(window, kCombo);
         SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("一"));
         SetFocus(combo);
         SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
         return combo;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus);
    TestWindow w("esc");
    vx::win::apply_window_settings(w.window, {true, false});
    SetForegroundWindow(w.window);
    HWND focus = c.make(w.window);
    SetFocus(focus);
    press_escape_through_the_loop();
    EXPECT_EQ(TestWindow::closed, c.closes);
    if (uidriver::class_name(focus) == "VexoraKeyWanting") {
      EXPECT_EQ(GetPropA(focus, "got esc") != nullptr, !c.closes) << "the control that asked got the key";
    }
    if (uidriver::class_name(focus) == "ComboBox" && !c.closes) {
      EXPECT_EQ(SendMessageA(focus, CB_GETDROPPEDSTATE, 0, 0), 0) << "Esc closed the list instead";
    }
  }
}

TEST(WindowSettings, EscDoesNothingWhenTheSettingIsOff) {
  TestWindow w("no esc");
  vx::win::apply_window_settings(w.window, {false, false});
  SetForegroundWindow(w.window);
  SetFocus(vx::win::find_control(w.window, kCombo));
  press_escape_through_the_loop();
  EXPECT_FALSE(TestWindow::closed);
}

// A press is judged by the control under the pointer, whichever window the press reached:
// labels let presses fall through to the window below them.
TEST(WindowSettings, DragAnywhereTakesPressesOnTheSurfaceLabelsAndFramesOnly) {
  using vx::win::Pretranslation;
  TestWindow w("drag");
  vx::win::apply_window_settings(w.window, {true, true});
  struct Case {
    int id;  // 0: the window's surface
    Pretranslation expected;
  };
  const Case cases[] = {
      {0, Pretranslation::kCaptionDrag},       {kGroup, Pretranslation::kCaptionDrag},
      {kLabel, Pretranslation::kCaptionDrag},  {kFrame, Pretranslation::kCaptionDrag},
      {kFrameLabel, Pretranslation::kCaptionDrag},
      {kButton, Pretranslation::kNone},        {kCombo, Pretranslation::kNone},
      {kCanvas, Pretranslation::kNone},        {kSlider, Pretranslation::kNone},
      {kTransparentLabel, Pretranslation::kNone},
  };
  for (const Case& c : cases) {
    HWND target = c.id ? vx::win::find_control(w.window, c.id) : w.window;
    RECT r = uidriver::screen_rect(target);
    // The middle of a control; the group box's lower right corner, clear of its combo box;
    // the surface's, clear of every control.
    POINT point = c.id == 0         ? POINT{r.right - 20, r.bottom - 20}
                  : c.id == kGroup ? POINT{r.right - 8, r.bottom - 8}
                                   : POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    MSG press = {w.window, WM_LBUTTONDOWN, MK_LBUTTON, 0, 0, point};
    for (HWND receiver : {target, w.window}) {  // the press may reach the control or fall through
      press.hwnd = receiver;
      EXPECT_EQ(vx::win::classify_message(press), c.expected) << uidriver::class_name(target) << " " << c.id;
    }
  }
  vx::win::apply_window_settings(w.window, {true, false});
  MSG press = {w.window, WM_LBUTTONDOWN, MK_LBUTTON, 0, 0, {0, 0}};
  EXPECT_EQ(vx::win::classify_message(press), Pretranslation::kNone);
}

TEST(WindowSettings, DragAnywhereMovesTheWindowWithTheMouse) {
  TestWindow w("drag for real");
  vx::win::apply_window_settings(w.window, {true, true});
  SetForegroundWindow(w.window);
  RECT before = uidriver::screen_rect(w.window);
  const POINT press = {before.left + 350, before.top + 250};
  ASSERT_TRUE(run_suite_loop_until([&] {
    SetCursorPos(press.x, press.y);
    run_suite_loop_until_idle();
    POINT now = {};
    GetCursorPos(&now);
    return GetForegroundWindow() == w.window && now.x == press.x && now.y == press.y;
  }));
  // The drag runs a modal loop on this thread, so the hand that moves the mouse is another.
  std::atomic<bool> hand_done{false};
  std::thread hand([&] {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &input, sizeof input);
    for (int step = 0; step < 6; ++step) {
      Sleep(60);  // a hand's pace between its moves
      input.mi.dwFlags = MOUSEEVENTF_MOVE;
      input.mi.dx = -10;
      input.mi.dy = -8;
      SendInput(1, &input, sizeof input);
    }
    Sleep(100);  // a hand's pause before it lets go
    input.mi.dx = input.mi.dy = 0;
    input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
    hand_done = true;
  });
  const auto moved = [&] {
    const RECT now = uidriver::screen_rect(w.window);
    return now.left < before.left && now.top < before.top;
  };
  EXPECT_TRUE(run_suite_loop_until([&] { return hand_done && moved(); }))
      << "from " << before.left << "," << before.top << " to " << uidriver::screen_rect(w.window).left << ","
      << uidriver::screen_rect(w.window).top;
  hand.join();
  run_suite_loop_until_idle();
}

TEST(HiddenOwner, OwnedWindowsHaveNoTaskbarButton) {
  HWND owner = vx::win::create_hidden_owner(GetModuleHandleA(nullptr));
  ASSERT_NE(owner, nullptr);
  EXPECT_FALSE(IsWindowVisible(owner));
  TestWindow w("owned", owner);
  EXPECT_EQ(GetWindow(w.window, GW_OWNER), owner);
  EXPECT_FALSE(GetWindowLongPtrA(w.window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  DestroyWindow(w.window);
  w.window = nullptr;
  DestroyWindow(owner);
}

// Every check of the suite that a program ends with 0, or still runs, rests on a crash
// ending the program with a fault status, promptly. The i686 programs run in one of two
// ways (tests/wine/i686_way.sh, which wine-run.sh passes on as VEXORA_I686_WAY): in Wine's
// WoW64 mode a write through a null pointer reaches the program as an access violation, as
// on Windows; under qemu-i386 the emulator reports the same fault to Wine without its page-
// fault trap number, and Wine calls it an illegal instruction. Either way it must be a
// fault status the tests see, never 0 and never a hang.
// One lock per folder, whatever way its path is written; another folder's is another lock;
// a second holder waits its patience and goes without it.
TEST(InstallLock, OneFolderOneLockHowEverItsPathIsWritten) {
  const std::string folder = uidriver::fresh_temp_directory("vxlock");
  ASSERT_TRUE(CreateDirectoryA((folder + "\\Sub").c_str(), nullptr));
  char short_form[MAX_PATH] = {};
  GetShortPathNameA(folder.c_str(), short_form, sizeof short_form);
  const std::wstring name = vx::win::install_lock_name(folder);
  for (const std::string& same : {folder + "\\", folder + "\\Sub\\..", uidriver::lower_case(folder),
                                  std::string(short_form)}) {
    EXPECT_EQ(vx::win::install_lock_name(same), name) << same;
  }
  EXPECT_NE(vx::win::install_lock_name(folder + "\\Sub"), name);

  const vx::win::InstallLock held(folder, 0);
  ASSERT_TRUE(held.owned());
  bool second = true, other = false;
  std::thread([&] {
    second = vx::win::InstallLock(folder + "\\", 200).owned();
    other = vx::win::InstallLock(folder + "\\Sub", 0).owned();
  }).join();
  EXPECT_FALSE(second) << "the same folder is busy";
  EXPECT_TRUE(other) << "another folder is free";
}

TEST(ProgramFault, AProgramThatWritesThroughANullPointerEndsWithTheFaultStatus) {
  const std::string folder = uidriver::fresh_temp_directory("vxfault");
  const std::string log = folder + "\\standin.log";
  SetEnvironmentVariableA("VEXORA_STANDIN_LOG", log.c_str());
  std::string command_line = uidriver::windows_path(STANDIN_EXE) + " --fault";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process));
  const DWORD code = uidriver::wait_for_exit(process.hProcess, 30s);
  uidriver::end_program(process);
  SetEnvironmentVariableA("VEXORA_STANDIN_LOG", nullptr);
  EXPECT_NE(uidriver::read_file(log).find("--fault"), std::string::npos) << "the stand-in ran up to its fault";
#ifdef _WIN64
  const bool emulated = false;  // a 64-bit program runs natively in both ways
#else
  const char* way = std::getenv("VEXORA_I686_WAY");
  ASSERT_NE(way, nullptr) << "run through tests/wine/wine-run.sh, which names the way";
  const bool emulated = std::string(way) == "emulated";
#endif
  EXPECT_EQ(code, emulated ? static_cast<DWORD>(EXCEPTION_ILLEGAL_INSTRUCTION) : static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION))
      << std::hex << "exit code " << code;
}


using Sha256Implementation = vx::Sha256::Implementation;
constexpr Sha256Implementation kBothSha256[] = {Sha256Implementation::kAuto, Sha256Implementation::kPortable};

using sha256test::digest_text;

// The platform's SHA-256 (bcrypt, as the updater's signature check opens it).
std::string bcrypt_sha256(const std::string& bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  vx::Sha256::Digest digest{};
  const bool hashed =
      BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
      BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
      BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                    static_cast<ULONG>(bytes.size()), 0)) &&
      BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  return hashed ? digest_text(digest) : "bcrypt failed";
}

// Our SHA-256 of the bytes, in one call or in pieces of random sizes, the way a download
// arrives: from none to a few bytes up to about 100 KB.
std::string our_sha256(Sha256Implementation implementation, const std::string& bytes, std::mt19937* pieces) {
  vx::Sha256 hash(implementation);
  if (!pieces) {
    hash.update(bytes.data(), bytes.size());
  } else {
    for (std::size_t done = 0; done < bytes.size();) {
      const std::size_t piece = std::min<std::size_t>((*pieces)() % 2 ? (*pieces)() % 100 : (*pieces)() % 100000,
                                                      bytes.size() - done);
      hash.update(bytes.data() + done, piece);
      done += piece;
    }
  }
  return digest_text(hash.finish());
}

// Random data of random sizes up to 3 MiB (a third of them under 300 bytes, around the
// block and padding boundaries), by both implementations, whole and in pieces.
TEST(Sha256, TheSameDigestsAsBcrypt) {
  std::cout << "SHA-256 by the processor's SHA extensions: " << (vx::Sha256::uses_sha_extensions() ? "yes" : "no")
            << std::endl;
  std::mt19937 random(20240613);
  for (int i = 0; i < 36; ++i) {
    const std::size_t size = i % 3 == 0 ? random() % 300 : random() % ((3u << 20) + 1);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    const std::string expected = bcrypt_sha256(bytes);
    for (Sha256Implementation implementation : kBothSha256) {
      const char* name = implementation == Sha256Implementation::kAuto ? "auto" : "portable";
      EXPECT_EQ(our_sha256(implementation, bytes, nullptr), expected) << name << ", " << size << " bytes";
      EXPECT_EQ(our_sha256(implementation, bytes, &random), expected) << name << ", " << size << " bytes in pieces";
    }
  }
}

// 512 MiB, the largest update archive, is 2^32 bits, past what a 32-bit program's size_t
// holds: the length at the end of the padding must not lose its high bits. Zeros, 1 MiB at a
// time; the digests are Python's hashlib's.
TEST(Sha256, LengthsOfTwoToTheThirtyTwoBitsAndOver) {
  const std::string mebibyte(1 << 20, '\0');
  for (Sha256Implementation implementation : kBothSha256) {
    vx::Sha256 hash(implementation);
    for (int i = 0; i < 512; ++i) hash.update(mebibyte.data(), mebibyte.size());
    vx::Sha256 at_512_mib = hash;
    EXPECT_EQ(digest_text(at_512_mib.finish()), "9acca8e8c22201155389f65abbf6bc9723edc7384ead80503839f49dcc56d767");
    hash.update(mebibyte.data(), 1);
    EXPECT_EQ(digest_text(hash.finish()), "7c40fe5ce847740d0f0d0cdde3949d6585804cdec3ae61a15b923165699c8137");
  }
}

}  // namespace

// The way back to the GUI thread: work from several workers runs on the thread that made the
// queue, each worker's in the order it handed it over; send returns only once its work ran
// there (the worker sees its effect at once); work sent on the GUI thread runs at once.
TEST(GuiQueue, WorkRunsOnTheGuiThreadInEachWorkersOrderAndSendWaitsForIt) {
  const vx::win::GuiQueue queue(GetModuleHandleA(nullptr));
  const DWORD gui_thread = GetCurrentThreadId();
  constexpr int kWorkers = 4, kEach = 200;
  std::vector<std::vector<int>> seen(kWorkers);
  std::atomic<int> off_thread{0}, sends_unseen{0}, workers_done{0};
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_TRUE(vx::win::start_worker([&, w] {
      for (int i = 0; i < kEach; ++i) {
        const auto work = [&, w, i] {
          if (GetCurrentThreadId() != gui_thread) ++off_thread;
          seen[w].push_back(i);
        };
        if (i % 10 == 9) {
          bool ran = false;
          queue.send([&, work] {
            work();
            ran = true;
          });
          if (!ran) ++sends_unseen;
        } else {
          queue.post(work);
        }
      }
      ++workers_done;
    }));
  }
  ASSERT_TRUE(uidriver::wait_until([&] {
    if (workers_done != kWorkers) return false;
    for (const auto& each : seen)
      if (each.size() != static_cast<std::size_t>(kEach)) return false;
    return true;
  })) << "not every piece of work ran";
  EXPECT_EQ(off_thread, 0) << "work ran off the GUI thread";
  EXPECT_EQ(sends_unseen, 0) << "a send returned before its work ran";
  for (int w = 0; w < kWorkers; ++w) {
    std::vector<int> expected(kEach);
    for (int i = 0; i < kEach; ++i) expected[i] = i;
    EXPECT_EQ(seen[w], expected) << "worker " << w << "'s work out of order";
  }
  bool ran_at_once = false;
  EXPECT_TRUE(queue.send([&] { ran_at_once = true; }));
  EXPECT_TRUE(ran_at_once);
}

// Work posted for a window's object runs with the object while the window lives, and is
// dropped, never run, once the window was destroyed (its object deleted with it).
struct Counted {
  using Parameters = int;
  Counted(HWND window, const int& start) : window(window), count(start) {}
  ~Counted() { ++deleted; }
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) { return DefWindowProcA(window, message, wparam, lparam); }
  HWND window;
  int count;
  static inline int deleted = 0;
};

TEST(GuiQueue, WorkForAWindowIsDroppedOnceTheWindowIsGone) {
  const vx::win::GuiQueue queue(GetModuleHandleA(nullptr));
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = vx::win::object_procedure<Counted>;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "VexoraCountedWindow";
  RegisterClassA(&window_class);
  int start = 5;
  HWND window = CreateWindowExA(0, "VexoraCountedWindow", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), &start);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(vx::win::window_object<Counted>(window)->count, 5) << "made from the creation parameter";
  std::atomic<int> ran{0};
  std::thread worker([&] {
    vx::win::post_to<Counted>(queue, window, [&](Counted& object) { object.count += 1, ++ran; });
  });
  worker.join();
  ASSERT_TRUE(uidriver::wait_until([&] { return ran == 1; })) << "the work for a live window never ran";
  EXPECT_EQ(vx::win::window_object<Counted>(window)->count, 6);
  const int deleted_before = Counted::deleted;
  std::thread late([&] {
    vx::win::post_to<Counted>(queue, window, [&](Counted&) { ++ran; });
  });
  late.join();
  DestroyWindow(window);  // before the GUI thread comes to the work
  EXPECT_EQ(Counted::deleted, deleted_before + 1) << "the object goes with the window";
  bool reference_ran = false;
  queue.post([&] { reference_ran = true; });  // after the late work, in the same queue
  ASSERT_TRUE(uidriver::wait_until([&] { return reference_ran; }));
  EXPECT_EQ(ran, 1) << "work for a destroyed window ran";
}

// A handle is closed once, by whoever holds it last, on every path.
TEST(UniqueHandle, ClosesOnceWhenItsHolderGoesOrTakesAnother) {
  const auto open = [](HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
  };
  HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr), second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  {
    vx::win::KernelHandle held(first);
    vx::win::KernelHandle moved(std::move(held));
    EXPECT_FALSE(held.valid());
    EXPECT_TRUE(open(first)) << "a move closes nothing";
    moved.reset(second);
    EXPECT_FALSE(open(first)) << "taking another closes the one held";
    EXPECT_TRUE(open(second));
  }
  EXPECT_FALSE(open(second)) << "the holder's end closes it";
  vx::win::FileHandle none(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(none.valid());
  EXPECT_TRUE(none.close()) << "nothing to close is no failure";
}
