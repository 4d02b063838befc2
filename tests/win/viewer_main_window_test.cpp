// The viewer's main window as a user meets it: the real program for start and exit, and the
// same window in this process, with recorded frame operations, for its buttons.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol_standin.h"
#include "shared/server_config.h"
#include "shared/version.h"
#include "shared/win/window_settings.h"
#include "eventually.h"
#include "uidriver.h"
#include "viewer/limits.h"
#include "viewer/win/hyperlink.h"
#include "viewer/win/main_window.h"
#include "viewer/win/popup_window.h"

namespace {

using namespace std::chrono_literals;
using namespace viewer::win;

// The frame's operations, recorded; the program never really ends here.
class RecordedServices : public ViewerServices {
 public:
  Text directory = "C:\\Program Files\\TV";
  int answer = IDNO;
  std::vector<std::string> calls;
  HWND owner = nullptr;
  std::function<void()> at_end;  // runs where the program would end: the window is being destroyed
  vx::win::GuiQueue queue{GetModuleHandleA(nullptr)};  // made on the test's thread, which runs its work
  const Text& run_directory() const override { return directory; }
  HWND hidden_owner() const override { return owner; }
  const vx::win::GuiQueue& gui_queue() const override { return queue; }
  bool start_worker(std::function<void()>) override { return false; }
  void end_program(int exit_code) override {
    calls.push_back("end " + std::to_string(exit_code));
    if (at_end) at_end();
  }
  void open_window(const char* key, const std::function<HWND()>& create) override {
    calls.push_back(std::string("open ") + key);
    if (HWND window = create()) ShowWindow(window, SW_SHOWNORMAL);
  }
  void close_window(HWND window) override {
    calls.push_back("close");
    PostMessageA(window, kDeferredClose, 0, 0);
  }
  int message_box(const Text& text, unsigned flags, const Text& title) override {
    calls.push_back("box " + title + " " + std::to_string(flags) + " " + text);
    return answer;
  }
  bool run_program(const Text& command_line) override {
    calls.push_back("run " + command_line);
    return true;
  }
  void open_address(const Text& address) override { calls.push_back("open " + address); }
};

const viewer::ServerHosts kHosts{"content.example", "channel.example", "banner.example", "www.example"};

bool tray_icon_present(HWND window) {
  NOTIFYICONDATAA data = {};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 100;
  data.uFlags = NIF_TIP;
  return Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
}


class MainWindowHere : public ::testing::Test {
 protected:
  void SetUp() override {
    OleInitialize(nullptr);
    services_.owner = vx::win::create_hidden_owner(GetModuleHandleA(nullptr));
    window_ = create_main_window(services_, kHosts);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOWNORMAL);
    uidriver::wait_until([&] { return GetForegroundWindow() == window_; });
  }
  void TearDown() override {
    if (HWND popup = FindWindowA(kPopupClass, nullptr)) DestroyWindow(popup);
    if (IsWindow(window_)) DestroyWindow(window_);
    DestroyWindow(services_.owner);
    OleUninitialize();
  }
  // The calls without the pop-up's opening, which 时钟1 makes two seconds after creation.
  std::vector<std::string> calls_but_popup() const {
    std::vector<std::string> calls;
    for (const std::string& call : services_.calls)
      if (call != std::string("open ") + kPopupClass) calls.push_back(call);
    return calls;
  }
  RecordedServices services_;
  HWND window_ = nullptr;
};

TEST_F(MainWindowHere, BorderlessCentredWithTheSystemMenuAdded) {
  EXPECT_EQ(uidriver::text(window_), "Vexora网视2013 Beta 5");
  RECT r = uidriver::screen_rect(window_);
  EXPECT_EQ(r.right - r.left, 960);
  EXPECT_EQ(r.bottom - r.top, 670);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 960) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 670) / 2);
  const LONG_PTR style = GetWindowLongPtrA(window_, GWL_STYLE);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(tray_icon_present(window_));
  EXPECT_EQ(uidriver::text(uidriver::control(window_, k透明标签2)), "透明标签");
  EXPECT_FALSE(uidriver::visible(uidriver::control(window_, k标签10)));
}

TEST_F(MainWindowHere, EachChannelButtonGivesThePaneItsAddress) {
  struct Case {
    int button;
    const char* address;  // as the control reports it
  };
  const Case cases[] = {
      {k图形按钮9, "http://channel.example:81/tv/"},  {k图形按钮2, "http://content.example/cmp/"},
      {k图形按钮3, "http://channel.example:81/tv/"},  {k图形按钮10, "http://content.example/ly/"},
      {k图形按钮1, "sk\\mb.ht"},                       {k图形按钮8, "sk\\tv.vx"},
  };
  for (const Case& c : cases) {
    uidriver::click(uidriver::control(window_, c.button));
    EXPECT_EVENTUALLY(pane_location(window_).find(c.address) != std::string::npos)
        << c.address << " but the pane reports " << pane_location(window_);
  }
}

TEST_F(MainWindowHere, CloseThenNoChangesNothingAndYesClosesAndRemovesTheTrayIcon) {
  services_.answer = IDNO;
  uidriver::click(uidriver::control(window_, k图形按钮7));
  ASSERT_EVENTUALLY_EQ(calls_but_popup(), std::vector<std::string>{"box 确认 292 是否关闭Vexora网视？"});
  uidriver::handled(window_);
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_TRUE(tray_icon_present(window_));

  // The icon is looked at while the window is being destroyed, when the program ends: once
  // the window is gone, no icon of it could be found anyway.
  bool icon_at_end = true;
  services_.at_end = [&] { icon_at_end = tray_icon_present(window_); };
  services_.answer = IDYES;
  uidriver::click(uidriver::control(window_, k图形按钮7));
  EXPECT_EVENTUALLY(!IsWindow(window_));
  EXPECT_FALSE(icon_at_end) << "the tray icon outlived the main window";
  EXPECT_EQ(calls_but_popup(), (std::vector<std::string>{"box 确认 292 是否关闭Vexora网视？",
                                                        "box 确认 292 是否关闭Vexora网视？", "close", "end 0"}));
}

// The ways out that do not ask: Esc on the window, Alt+F4 or the window menu's Close, and
// the end of the Windows session; each ends the program once, its tray icon gone. A session
// end that is called off leaves the window as it was.
TEST_F(MainWindowHere, TheWaysOutWithoutAQuestionRemoveTheTrayIconToo) {
  struct Case {
    const char* way;
    void (*close)(HWND window);
  };
  const Case cases[] = {
      {"Esc", [](HWND window) {
         // The key as the program's message loop meets it, with the focus in the search box
         // (real Esc presses on the real program are tested with it).
         HWND edit = uidriver::control(window, k编辑框1);
         SetFocus(edit);
         MSG esc = {};
         esc.hwnd = edit;
         esc.message = WM_KEYDOWN;
         esc.wParam = VK_ESCAPE;
         esc.lParam = 1;
         vx::win::pretranslate_window_settings(esc);
       }},
      {"Alt+F4", [](HWND window) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"session end", [](HWND window) {
         // As Windows sends them: the question, answered yes, then the end.
         EXPECT_NE(SendMessageA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0) << "the session may end";
         SendMessageA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
       }},
  };
  const auto ends = [this] { return std::count(services_.calls.begin(), services_.calls.end(), "end 0"); };
  for (const Case& c : cases) {
    if (!IsWindow(window_)) {
      window_ = create_main_window(services_, kHosts);
      ASSERT_NE(window_, nullptr);
      ShowWindow(window_, SW_SHOWNORMAL);
    }
    ASSERT_TRUE(tray_icon_present(window_)) << c.way;
    const auto ends_before = ends();
    bool icon_at_end = true;
    services_.at_end = [&] { icon_at_end = tray_icon_present(window_); };
    c.close(window_);
    EXPECT_EVENTUALLY(!IsWindow(window_)) << c.way;
    EXPECT_FALSE(icon_at_end) << c.way << ": the tray icon outlived the main window";
    EXPECT_EQ(ends() - ends_before, 1) << c.way << ": the program ends once";
    services_.at_end = nullptr;
  }
  window_ = create_main_window(services_, kHosts);
  ASSERT_NE(window_, nullptr);
  SendMessageA(window_, WM_QUERYENDSESSION, 0, 0);
  SendMessageA(window_, WM_ENDSESSION, FALSE, 0);
  EXPECT_TRUE(IsWindow(window_)) << "a session end called off";
  EXPECT_TRUE(tray_icon_present(window_)) << "a session end called off";
}

LRESULT CALLBACK page_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) SetPropA(window, "right button reached the page", window);
  return DefWindowProcA(window, message, wparam, lparam);
}

// The control's own "Shell Embedding" and "Shell DocObject View" are there under Wine; the
// page's window is what Wine leaves out, so the test adds it where Windows puts it. The
// document window, with a procedure that notes the right button reaching it.
HWND add_document_window(HWND host) {
  HWND parent = host;
  for (const char* name : {"Shell Embedding", "Shell DocObject View", "Internet Explorer_Server"}) {
    if (HWND existing = FindWindowExA(parent, nullptr, name, nullptr)) {
      parent = existing;
      continue;
    }
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = page_procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = name;
    RegisterClassA(&window_class);
    parent = CreateWindowExA(0, name, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, parent, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  }
  return parent;
}

// The right-button filter ends up on the document window, and only the right button is kept
// from the page.
void expect_filtered(HWND document) {
  EXPECT_EVENTUALLY(GetWindowLongPtrA(document, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(page_procedure))
      << "the filter was not installed";
  SendMessageA(document, WM_RBUTTONDOWN, MK_RBUTTON, 0);
  SendMessageA(document, WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(GetPropA(document, "right button reached the page"), nullptr);
  SendMessageA(document, WM_MOUSEMOVE, 0, 0);  // the rest still reaches the page
}

// Wine never makes the browser's document window: the window came up after the bounded
// wait, and the filter goes onto the document window when one appears later.
TEST_F(MainWindowHere, TheFilterIsInstalledOnADocumentWindowThatAppearsLater) {
  HWND document = add_document_window(pane_host(window_));
  ASSERT_NE(document, nullptr);
  expect_filtered(document);
}

// The pop-up does not wait for its page either: a document window that comes after its
// fade is filtered all the same.
TEST_F(MainWindowHere, ThePopupsFilterGoesOnALateDocumentWindow) {
  HWND popup = uidriver::wait_for_window("", kPopupClass);
  ASSERT_NE(popup, nullptr);
  ASSERT_EVENTUALLY(IsWindowEnabled(popup) != FALSE);
  HWND document = add_document_window(uidriver::control(popup, kPopup超文本浏览框5));
  ASSERT_NE(document, nullptr);
  expect_filtered(document);
}

TEST_F(MainWindowHere, ThePopupFadesInOnceAtTheBottomRight) {
  HWND popup = uidriver::wait_for_window("", kPopupClass);
  ASSERT_NE(popup, nullptr) << "时钟1 did not open the pop-up";
  ASSERT_EVENTUALLY(IsWindowEnabled(popup) != FALSE) << "the fade-in did not end";
  RECT r = uidriver::screen_rect(popup);
  EXPECT_EQ(r.right - r.left, 360);
  EXPECT_EQ(r.bottom - r.top, 320);
  EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) - 360);  // 664,418 on 1024x768
  EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) - 320 - 30);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(popup, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 253);
  EXPECT_EQ(GetWindowLongPtrA(popup, GWL_EXSTYLE), WS_EX_LAYERED);
  EXPECT_TRUE(GetWindowLongPtrA(popup, GWL_STYLE) & WS_SYSMENU);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), services_.owner) << "no taskbar button";
  EXPECT_EQ(uidriver::text(uidriver::control(popup, kPopup标签4)), "Vexora推荐↓您最新关注的信息");

  uidriver::click(uidriver::control(popup, kPopup图形按钮4));
  EXPECT_EVENTUALLY(!IsWindow(popup));
  // 时钟1 (2,000 ms) runs on this thread: had it gone on, it would have opened the pop-up
  // again before this thread's timers saw three seconds go by.
  uidriver::let_timers_run_for(3000ms);
  EXPECT_EQ(FindWindowA(kPopupClass, nullptr), nullptr) << "it does not come back";
  int opened = 0;
  for (const std::string& call : services_.calls) opened += call == std::string("open ") + kPopupClass;
  EXPECT_EQ(opened, 1);
}

// The pop-up fades in by its timer on the GUI thread; another thread watches it. The enabled
// state is read before the alpha, since the pop-up is enabled only once alpha is 253.
TEST(PopupWindow, TakesNoInputWhileItFades) {
  OleInitialize(nullptr);
  RecordedServices services;
  services.owner = vx::win::create_hidden_owner(GetModuleHandleA(nullptr));
  std::atomic<bool> watching{true};
  std::atomic<int> disabled_while_fading{0}, enabled_while_fading{0};
  std::thread watcher([&] {
    while (watching) {
      HWND popup = FindWindowA(kPopupClass, nullptr);
      if (popup && IsWindowVisible(popup)) {
        const bool enabled = IsWindowEnabled(popup) != FALSE;
        BYTE alpha = 0;
        DWORD flags = 0;
        if (GetLayeredWindowAttributes(popup, nullptr, &alpha, &flags) && alpha < 253)
          ++(enabled ? enabled_while_fading : disabled_while_fading);
      }
      Sleep(1);  // a sampler's pace: it looks again and again while the fade runs
    }
  });
  HWND popup = create_popup_window(services, kHosts);
  const bool faded = popup && uidriver::wait_until([&] { return IsWindowEnabled(popup) != FALSE; });
  watching = false;
  watcher.join();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(faded) << "the fade never ended";
  EXPECT_GT(disabled_while_fading, 0) << "never seen during its fade";
  EXPECT_EQ(enabled_while_fading, 0) << "it took input before the fade ended";
  DestroyWindow(popup);
  DestroyWindow(services.owner);
  OleUninitialize();
}

TEST_F(MainWindowHere, MinimiseButtonMinimises) {
  uidriver::click(uidriver::control(window_, k图形按钮5));
  EXPECT_EVENTUALLY(IsIconic(window_) != FALSE);
}

// The real program: it comes up within the bound although Wine never makes the browser's
// document window, and Esc ends it with exit code 0.
TEST(VexoraProgram, ComesUpAndEscEndsItWithCodeZero) {
  const std::string run = uidriver::fresh_temp_directory("vxview");
  ASSERT_TRUE(CopyFileA(VEXORA_EXE, (run + "\\vexora.exe").c_str(), FALSE));
  PROCESS_INFORMATION process = uidriver::start_program(run + "\\vexora.exe");
  ASSERT_NE(process.hProcess, nullptr);
  HWND window = uidriver::wait_for_window(kMainWindowTitle);
  ASSERT_NE(window, nullptr) << "the main window did not come up";
  uidriver::click(uidriver::control(window, k编辑框1));
  uidriver::press_key(VK_ESCAPE);
  EXPECT_EQ(uidriver::wait_for_exit(process.hProcess), 0u);
  TerminateProcess(process.hProcess, 9);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

}  // namespace

namespace {

int count_windows(const char* class_name) {
  int count = 0;
  for (HWND w = FindWindowExA(nullptr, nullptr, class_name, nullptr); w; w = FindWindowExA(nullptr, w, class_name, nullptr))
    count += IsWindowVisible(w) ? 1 : 0;
  return count;
}

// Whether `front` is above `behind` among the top-level windows.
bool in_front_of(HWND front, HWND behind) {
  for (HWND w = GetWindow(front, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
    if (w == behind) return true;
  return false;
}

// The real program in a run directory of its own, with a stand-in shutdown timer; its menus
// are worked with the mouse and the keyboard as a user does.
class VexoraMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = uidriver::fresh_temp_directory("vxmenu");
    ASSERT_TRUE(CopyFileA(VEXORA_EXE, (run_ + "\\vexora.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(STANDIN_EXE, (run_ + "\\powoff.exe").c_str(), FALSE));
    SetEnvironmentVariableA("VEXORA_STANDIN_LOG", (run_ + "\\started.log").c_str());
    process_ = uidriver::start_program(run_ + "\\vexora.exe");
    window_ = uidriver::wait_for_window(kMainWindowTitle);
    ASSERT_NE(window_, nullptr);
    // The pop-up opens two seconds after the start and fades in with a message pump of its
    // own, inside whatever loop runs then (an open menu's too): keys pressed meanwhile reach
    // that pump, not the menu. The menus are walked once the pop-up stands.
    ASSERT_TRUE(uidriver::wait_until([] {
      HWND popup = FindWindowA(kPopupClass, nullptr);
      return popup != nullptr && IsWindowEnabled(popup) != FALSE;
    }));
  }
  void TearDown() override { uidriver::end_program(process_); }
  // Opens the main menu from its button and walks it with the keys given.
  void choose(std::initializer_list<WORD> keys) {
    ASSERT_TRUE(uidriver::click_until(uidriver::control(window_, k图形按钮4), [] { return FindWindowA("#32768", nullptr) != nullptr; }))
        << "the main menu did not open";
    for (WORD key : keys) uidriver::press_key(key);
    uidriver::press_key(VK_RETURN);
  }
  std::string run_;
  PROCESS_INFORMATION process_ = {};
  HWND window_ = nullptr;
};

TEST_F(VexoraMenus, SmallWindowsOpenOnceAndComeForwardAgain) {
  choose({VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN});  // 建议/投诉
  HWND board = uidriver::wait_for_window("功能详解", "vxly");
  ASSERT_NE(board, nullptr);
  EXPECT_NE(GetWindow(board, GW_OWNER), nullptr) << "owned by the hidden owner: no taskbar button";
  RECT r = uidriver::screen_rect(board);
  EXPECT_EQ(r.right - r.left, 404);
  EXPECT_EQ(r.bottom - r.top, 392);
  // Choosing again from the menu, which the main window in front opens: the board comes
  // forward, in front of the main window, and no second one opens.
  choose({VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN});
  EXPECT_EVENTUALLY(GetForegroundWindow() == board) << "the board came forward";
  // Wine takes the new stacking from the X server a moment after the foreground changes.
  EXPECT_EVENTUALLY(in_front_of(board, window_));
  EXPECT_EQ(count_windows("vxly"), 1);

  choose({VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT});  // 线路选择 > 电信线路
  HWND notice = uidriver::wait_for_window("友情提示");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(uidriver::text(uidriver::control(notice, 321)), "线路选择成功");
  choose({VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN});  // 联通线路
  EXPECT_EVENTUALLY(GetForegroundWindow() == notice)
      << "the notice came forward; in front: " << uidriver::class_name(GetForegroundWindow()) << " "
      << uidriver::text(GetForegroundWindow()) << ", menus open: " << (FindWindowA("#32768", nullptr) != nullptr);
  EXPECT_EVENTUALLY(in_front_of(notice, window_));
  EXPECT_EQ(count_windows("VexoraLineNotice"), 1);

  uidriver::click(board);
  uidriver::press_key(VK_ESCAPE);
  EXPECT_EVENTUALLY_EQ(count_windows("vxly"), 0) << "Esc closes the board";
  EXPECT_TRUE(IsWindow(window_)) << "and the program goes on";
}

TEST_F(VexoraMenus, TheShutdownTimerIsStartedFromTheRunDirectory) {
  choose({VK_DOWN, VK_DOWN, VK_RIGHT});  // 百宝箱 > 定时关机
  EXPECT_EVENTUALLY_EQ(uidriver::read_file(run_ + "\\started.log"), "powoff.exe|" + run_ + "\\powoff.exe\r\n");
}

TEST_F(VexoraMenus, TheTrayMenusExitEndsTheProgramWithCodeZero) {
  PostMessageA(window_, kTrayMessage, kTrayIconId, WM_RBUTTONUP);
  ASSERT_EVENTUALLY(FindWindowA("#32768", nullptr) != nullptr);
  for (int i = 0; i < 4; ++i) uidriver::press_key(VK_DOWN);  // 退出Vexora
  uidriver::press_key(VK_RETURN);
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
}

}  // namespace

namespace {

// The frame's start-up and its one way out, in a test program on the frame (frame_probe):
// the current directory becomes the run directory, and two workers' end-program requests
// run the program's clean-up once and end the process with their code.
TEST(ViewerFrame, AProgramOnTheFrameRunsItsCleanUpOnceWhenTwoWorkersEndIt) {
  const std::string run = uidriver::fresh_temp_directory("vxframe");
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  ASSERT_TRUE(CopyFileA(FRAME_PROBE_EXE, (run + "\\frame_probe.exe").c_str(), FALSE));
  const std::string log = run + "\\probe.log";
  SetEnvironmentVariableA("VEXORA_PROBE_LOG", log.c_str());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string command = run + "\\frame_probe.exe";
  // Started from another folder, as from a shortcut whose working folder is elsewhere.
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, temp, &startup, &process));
  EXPECT_EQ(uidriver::wait_for_exit(process.hProcess), 7u);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(uidriver::read_file(log), "current " + run + "\r\ncleanup\r\n");
}

}  // namespace

namespace {

const std::string kContent = CONTENT_SITE_DIR;

void serve(const std::string& path, const std::string& bytes) {
  uidriver::write_file(kContent + "/docroot/ruanjian/" + path, bytes);
}


// The real program against the loopback content server: the notice worker and the version
// worker, with their message boxes answered as a user does.
class VexoraWorkers : public ::testing::Test {
 protected:
  void start() {
    run_ = uidriver::fresh_temp_directory("vxwork");
    ASSERT_TRUE(CopyFileA(VEXORA_EXE, (run_ + "\\vexora.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(STANDIN_EXE, (run_ + "\\update.exe").c_str(), FALSE));
    SetEnvironmentVariableA("VEXORA_STANDIN_LOG", (run_ + "\\started.log").c_str());
    process_ = uidriver::start_program(run_ + "\\vexora.exe");
    window_ = uidriver::wait_for_window(kMainWindowTitle);
    ASSERT_NE(window_, nullptr);
  }
  // The site as every test finds it: not hostile, serving none of a test's own files (a
  // test that stopped half-way leaves none for the next).
  void TearDown() override {
    uidriver::end_program(process_);
    for (const char* file : {"/hostile", "/docroot/ruanjian/sj.txt", "/docroot/ruanjian/ad.txt",
                             "/docroot/ruanjian/db/5.2.txt"})
      DeleteFileA((kContent + file).c_str());
  }
  // What the notice line shows.
  std::string notice_line() const { return uidriver::text(uidriver::control(window_, k透明标签2)); }
  // Answers No to the new version's question and returns the official site's question.
  HWND decline_the_update() {
    HWND question = uidriver::wait_for_message_box("信息：", process_.dwProcessId);
    EXPECT_NE(question, nullptr) << "发现新版本";
    uidriver::press_button(question, IDNO);
    return uidriver::wait_for_message_box("您放弃了自动下载", process_.dwProcessId);
  }
  std::string update_flag() {
    char value[64] = {};
    GetPrivateProfileStringA("update", "ver", "", value, sizeof value, (run_ + "\\conver.ini").c_str());
    return value;
  }
  // Esc on the search box, which does not take the key: the window closes and the program
  // ends; its exit code.
  DWORD end_with_esc() {
    uidriver::click(uidriver::control(window_, k编辑框1));
    uidriver::press_key(VK_ESCAPE);
    return uidriver::wait_for_exit(process_.hProcess);
  }
  // Whether the content site's log holds a request for that path after `from`.
  static bool requested(const std::string& path, std::size_t from) {
    return uidriver::read_file(kContent + "/access.log").find("GET " + path + " ", from) != std::string::npos;
  }
  std::string run_;
  PROCESS_INFORMATION process_ = {};
  HWND window_ = nullptr;
};

TEST_F(VexoraWorkers, TheNoticeLineShowsTheServersNoticeAndTheSameVersionAsksNothing) {
  serve("db/5.2.txt", std::string("欢迎使用Vexora网视\0hidden", 24));
  serve("sj.txt", VEXORA_VERSION);
  start();
  EXPECT_EVENTUALLY_EQ(notice_line(), "欢迎使用Vexora网视");
  // ver=yes is the version worker's last step, after every question it could ask.
  EXPECT_EVENTUALLY_EQ(update_flag(), "yes") << "ver=yes written";
  EXPECT_EQ(uidriver::text(uidriver::control(window_, k标签10)), "当前为最新版本");
  EXPECT_EQ(uidriver::message_boxes("信息：", process_.dwProcessId), 0);
}

TEST_F(VexoraWorkers, ANewVersionDeclinedTwiceIsNotAskedAgain) {
  serve("sj.txt", "5.7");
  start();
  HWND site = decline_the_update();
  ASSERT_NE(site, nullptr);
  uidriver::press_button(site, IDNO);
  HWND notice = uidriver::wait_for_message_box("信息：", process_.dwProcessId);
  ASSERT_NE(notice, nullptr) << "当前不为最新版本";
  uidriver::press_button(notice, IDOK);
  EXPECT_EVENTUALLY_EQ(update_flag(), "yes");
  EXPECT_TRUE(IsWindow(window_)) << "the viewer goes on";
}

// No to the update, Yes to the official site: the shell gets the site's home page as a full
// address, which it can open with a port in it, and the viewer ends with 0.
TEST_F(VexoraWorkers, DecliningTheUpdateAndAcceptingTheSiteOpensItsHomePage) {
  serve("sj.txt", "5.7");
  const std::string handler_run = uidriver::fresh_temp_directory("vxsite");
  ASSERT_TRUE(CopyFileA(STANDIN_EXE, (handler_run + "\\browser.exe").c_str(), FALSE));
  const ProtocolStandIn browser("http", handler_run + "\\browser.exe");
  ASSERT_TRUE(browser.registered());
  start();
  HWND site = decline_the_update();
  ASSERT_NE(site, nullptr);
  uidriver::press_button(site, IDYES);
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
  std::string home = std::string("http://") + vx::servers::kOfficialHost;
  if (vx::servers::kOfficialPort != 80) home += ":" + std::to_string(vx::servers::kOfficialPort);
  home += "/";
  EXPECT_EVENTUALLY_EQ(uidriver::read_file(run_ + "\\started.log"),
                       "browser.exe|\"" + handler_run + "\\browser.exe\" \"" + home + "\"\r\n")
      << "the shell opened no http address";
  EXPECT_EQ(update_flag(), "") << "conver.ini unchanged: the next start checks again";
}

// A hostile content server: huge bodies (a 50 MB ad list of one caption, of short pairs, a
// 50 MB notice line), endless ones and slow ones. Once the program is ready (its main window
// up and the pop-up's creation step over: the browser controls made on the GUI thread take
// the first seconds when emulated, which is start-up, not the content), its window answers
// every message within a second (one it cannot answer within a second counts as hung) over
// a measuring span of six seconds, while the workers meet the hostile bodies; what the
// limits let through is shown, the program's memory stays bounded, and Esc ends it with 0.
TEST_F(VexoraWorkers, AHostileContentServerNeverHoldsTheWindow) {
  constexpr std::size_t kHuge = 50u << 20;
  constexpr DWORD kHung = 1000, kSpan = 6000, kEvery = 100;  // ms
  std::string short_pairs;
  while (short_pairs.size() < kHuge) short_pairs += "t\nhttp://a.example/\n";
  std::string notice;
  while (notice.size() < kHuge) notice += "新闻";
  const struct {
    const char* what;
    const char* mode;  // the site's hostile mode, or none: the files below
    std::string ad_list, notice;
    const char* shown_notice;  // what the notice line starts with, or nothing to check
  } cases[] = {
      {"a 50 MB ad list of one caption", nullptr, std::string(kHuge, 'a') + "\nhttp://a.example/\n", "", nullptr},
      {"a 50 MB ad list of short pairs", nullptr, short_pairs, "", nullptr},
      {"a 50 MB notice line", nullptr, "", notice, "新闻新闻"},
      {"endless bodies", "endless", "", "", "新闻新闻"},
      {"slow bodies", "slow", "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mode) uidriver::write_file(kContent + "/hostile", c.mode);
    if (!c.ad_list.empty()) serve("ad.txt", c.ad_list);
    if (!c.notice.empty()) serve("db/5.2.txt", c.notice);
    start();
    ASSERT_EVENTUALLY([&] {
      HWND popup = FindWindowA(kPopupClass, nullptr);
      return popup && uidriver::process_of(popup) == process_.dwProcessId && IsWindowEnabled(popup);
    }()) << "the program never became ready";
    std::vector<DWORD> answers;
    int hung = 0;
    // The span is what is measured, not a wait: each answer is timed as it comes.
    for (const DWORD begin = GetTickCount(); GetTickCount() - begin < kSpan; Sleep(kEvery)) {
      DWORD_PTR result = 0;
      const DWORD asked = GetTickCount();
      if (!SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_NORMAL, kHung, &result)) ++hung;
      answers.push_back(GetTickCount() - asked);
    }
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(hung, 0) << "times the window did not answer within a second";
    if (c.shown_notice) {
      EXPECT_EVENTUALLY(notice_line().rfind(c.shown_notice, 0) == 0)
          << "the notice line shows its first part: " << uidriver::utf8(notice_line().substr(0, 40));
      EXPECT_LE(notice_line().size(), 4096u);
    }
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    ASSERT_TRUE(GetProcessMemoryInfo(process_.hProcess, &counters, sizeof counters));
    std::printf("%s: %zu answers, median %lu ms, 95th percentile %lu ms, slowest %lu ms; peak %lu MiB\n", c.what,
                answers.size(), static_cast<unsigned long>(answers[answers.size() / 2]),
                static_cast<unsigned long>(answers[answers.size() * 95 / 100]),
                static_cast<unsigned long>(answers.back()), static_cast<unsigned long>(counters.PeakPagefileUsage >> 20));
    EXPECT_LT(counters.PeakPagefileUsage, 128u << 20) << "the program's peak memory";
    EXPECT_EQ(end_with_esc(), 0u) << "Esc ends the program with 0";
    TearDown();  // the program ended, the site as the next case must find it
  }
}

// A server that announces a body of 1 GiB to every fetch and sends it as fast as it is
// taken: the viewer keeps the first bytes (the notice line shows them), then takes no more,
// so what the server could send stops at what the system's buffers hold, far below what it
// announced (a fetch that closed its request past the cap had Wine read the whole body).
TEST_F(VexoraWorkers, AServerThatAnnouncesAGigabyteSendsOnlyWhatTheBuffersHold) {
  const std::string counter = kContent + "/hostile.sent";
  const std::optional<unsigned long long> before = uidriver::settled_count(counter);
  ASSERT_TRUE(before);
  uidriver::write_file(kContent + "/hostile", "announced");
  start();
  EXPECT_EVENTUALLY(notice_line().rfind("新闻新闻", 0) == 0) << uidriver::utf8(notice_line().substr(0, 40));
  const std::optional<unsigned long long> after = uidriver::settled_count(counter);
  ASSERT_TRUE(after) << "the server still sends";
  std::printf("the server sent %.1f MiB of the 3 GiB it announced to three fetches\n", (*after - *before) / 1048576.0);
  EXPECT_LT(*after - *before, 128ull << 20);
  EXPECT_EQ(end_with_esc(), 0u) << "Esc ends the program with 0";
}

// The user's proxy in the system's settings, for as long as the object lives; the settings
// before are put back.
class SystemProxy {
 public:
  explicit SystemProxy(const std::string& server) {
    RegCreateKeyExA(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_READ | KEY_SET_VALUE, nullptr, &key_, nullptr);
    DWORD size = sizeof enabled_;
    had_enabled_ = RegQueryValueExA(key_, "ProxyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&enabled_), &size) ==
                   ERROR_SUCCESS;
    char previous[512] = {};
    size = sizeof previous - 1;
    had_server_ = RegQueryValueExA(key_, "ProxyServer", nullptr, nullptr, reinterpret_cast<BYTE*>(previous), &size) ==
                  ERROR_SUCCESS;
    server_ = previous;
    const DWORD on = 1;
    RegSetValueExA(key_, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegSetValueExA(key_, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                   static_cast<DWORD>(server.size() + 1));
  }
  ~SystemProxy() {
    if (had_enabled_) {
      RegSetValueExA(key_, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled_), sizeof enabled_);
    } else {
      RegDeleteValueA(key_, "ProxyEnable");
    }
    if (had_server_) {
      RegSetValueExA(key_, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server_.c_str()),
                     static_cast<DWORD>(server_.size() + 1));
    } else {
      RegDeleteValueA(key_, "ProxyServer");
    }
    RegCloseKey(key_);
  }
  SystemProxy(const SystemProxy&) = delete;
  SystemProxy& operator=(const SystemProxy&) = delete;

 private:
  static constexpr char kSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  HKEY key_ = nullptr;
  DWORD enabled_ = 0;
  bool had_enabled_ = false, had_server_ = false;
  std::string server_;
};

// A user behind a proxy (the system's settings name it): the notice, the version and the ad
// list all come through it, with HTTP/1.1, as the updater's archive does.
TEST_F(VexoraWorkers, BehindAProxyEveryFetchGoesThroughIt) {
  const std::string content = vx::servers::kContentHost;
  const int proxy_port = std::stoi(content.substr(content.find(':') + 1)) + 2000;  // content_site.sh
  const SystemProxy proxy("127.0.0.1:" + std::to_string(proxy_port));
  serve("db/5.2.txt", "经代理的公告");
  serve("ad.txt", "经代理\r\nhttp://ticker.example/\r\n");
  serve("sj.txt", VEXORA_VERSION);
  const std::size_t logged = uidriver::read_file(kContent + "/proxy.log").size();
  start();
  EXPECT_EVENTUALLY_EQ(notice_line(), "经代理的公告");
  EXPECT_EVENTUALLY_EQ(uidriver::text(uidriver::control(window_, k超级链接框1)), "经代理");
  const auto passed = [&] { return uidriver::read_file(kContent + "/proxy.log").substr(logged); };
  // The proxy's log holds each request line: the address and HTTP/1.1.
  for (const char* path : {"/ruanjian/db/5.2.txt", "/ruanjian/sj.txt", "/ruanjian/ad.txt"}) {
    EXPECT_EVENTUALLY(passed().find(std::string(path) + " HTTP/1.1") != std::string::npos)
        << path << " did not go through the proxy with HTTP/1.1: " << passed();
  }
}

// A content server whose headers never end (a byte a second, so no receive time-out of the
// platform expires): every fetch is given up at the viewer's fetch time limit, and the ad
// worker goes on to its end, writing the empty list it got, instead of waiting for ever.
TEST_F(VexoraWorkers, AServerWhoseHeadersNeverEndIsGivenUpAtTheFetchTimeLimit) {
  uidriver::write_file(kContent + "/hostile", "slowheader");
  start();
  const DWORD began = GetTickCount();
  const bool given_up = uidriver::wait_until(
      [&] {
        const HANDLE alone =
            CreateFileA((run_ + "\\ad.vxtxt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (alone == INVALID_HANDLE_VALUE) return false;
        CloseHandle(alone);
        return true;
      },
      viewer::kFetchTimeLimit + uidriver::kPatience);
  std::printf("the ad fetch was given up after %lu ms\n", static_cast<unsigned long>(GetTickCount() - began));
  EXPECT_TRUE(given_up) << "the ad worker never got past its fetch";
  HWND link = uidriver::control(window_, k超级链接框1);
  EXPECT_EQ(uidriver::text(link), "hold on 稍等下") << "no list, so the ticker waits";
  EXPECT_TRUE(IsWindow(window_));
}

// The main window in this process with the version worker running as in the program (the
// creation step starts the notice, version and ad workers in that order; only the version
// worker runs here), against the loopback content server, its questions answered in turn.
class VersionWorkerHere : public RecordedServices {
 public:
  std::vector<int> answers;
  bool start_worker(std::function<void()> routine) override {
    if (++started_ == 2) std::thread(std::move(routine)).detach();
    return true;
  }
  // The questions wait until the test lets them be answered: the program runs until then.
  int message_box(const Text& text, unsigned flags, const Text& title) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      answerable_.wait(lock, [this] { return may_answer_; });
    }
    RecordedServices::message_box(text, flags, title);
    const int next = answers.empty() ? IDNO : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return next;
  }
  void let_answer() {
    std::lock_guard<std::mutex> lock(mutex_);
    may_answer_ = true;
    answerable_.notify_all();
  }

 private:
  int started_ = 0;
  std::mutex mutex_;
  std::condition_variable answerable_;
  bool may_answer_ = false;
};

// The version check's two ways out end the program from its worker ("Yes": the updater; "No,
// then Yes": the official site), before the main window's destruction would take the tray
// icon: the icon is gone when the program ends.
TEST(VersionCheckWaysOut, TheTrayIconIsGoneWhenTheProgramEnds) {
  serve("sj.txt", "5.7");
  const viewer::ServerHosts hosts{vx::servers::kContentHost, "channel.example", "banner.example", "www.example"};
  for (const std::vector<int>& answers : {std::vector<int>{IDYES}, std::vector<int>{IDNO, IDYES}}) {
    SCOPED_TRACE(answers.size() == 1 ? "Yes" : "No, then Yes");
    OleInitialize(nullptr);
    VersionWorkerHere services;
    services.answers = answers;
    services.owner = vx::win::create_hidden_owner(GetModuleHandleA(nullptr));
    // The questions are answered only once the window is made and its icon seen.
    HWND window = nullptr;
    std::atomic<bool> ended{false}, icon_at_end{true};
    services.at_end = [&] {
      if (!ended.exchange(true)) icon_at_end = tray_icon_present(window);
    };
    window = create_main_window(services, hosts);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_TRUE(tray_icon_present(window)) << "the icon is there while the program runs";
    services.let_answer();
    // Only sent messages are handled here: the close the worker posts before it ends the
    // program, and the work it hands to the window, stay queued, as they do in the program.
    for (const DWORD start = GetTickCount(); !ended && GetTickCount() - start < uidriver::kPatience.count();) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_SENDMESSAGE);
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    EXPECT_TRUE(ended) << "the version check did not end the program";
    EXPECT_FALSE(icon_at_end) << "the tray icon outlived the program";
    if (IsWindow(window)) DestroyWindow(window);
    DestroyWindow(services.owner);
    OleUninitialize();
  }
  DeleteFileA((kContent + "/docroot/ruanjian/sj.txt").c_str());
}

TEST_F(VexoraWorkers, AcceptingTheUpdateStartsTheUpdaterAndEndsWithCodeZero) {
  serve("sj.txt", "5.7");
  start();
  HWND question = uidriver::wait_for_message_box("信息：", process_.dwProcessId);
  ASSERT_NE(question, nullptr);
  uidriver::press_button(question, IDYES);
  EXPECT_EQ(uidriver::wait_for_exit(process_.hProcess), 0u);
  EXPECT_EVENTUALLY(uidriver::exists(run_ + "\\started.log")) << "update.exe was started";
  EXPECT_EQ(update_flag(), "") << "conver.ini unchanged: the next start checks again";
}

// Judged once the server has answered the version request and the program has ended: a
// question would have come right after the answer, and stayed up.
TEST_F(VexoraWorkers, NoAnnouncedVersionAsksNothingAndWritesNothing) {
  DeleteFileA((kContent + "/docroot/ruanjian/sj.txt").c_str());  // the server answers 404
  const std::size_t log_from = uidriver::read_file(kContent + "/access.log").size();
  start();
  uidriver::BoxWatcher questions("信息：", process_.dwProcessId);
  ASSERT_EVENTUALLY(requested("/ruanjian/sj.txt", log_from));
  EXPECT_EQ(end_with_esc(), 0u);
  EXPECT_FALSE(questions.stop()) << "a question was asked";
  EXPECT_EQ(update_flag(), "");
}

}  // namespace

namespace {

TEST_F(VexoraWorkers, TheTickerRollsTheAdListPairByPair) {
  const std::string list = "新闻\r\nhttp://a.example/\r\n体育\r\nhttp://b.example/\r\n";
  serve("ad.txt", list);
  serve("sj.txt", VEXORA_VERSION);
  start();
  HWND link = uidriver::control(window_, k超级链接框1);
  ASSERT_EVENTUALLY_EQ(uidriver::text(link), "新闻");
  EXPECT_EQ(uidriver::read_file(run_ + "\\ad.vxtxt"), list) << "ad.vxtxt holds exactly the bytes fetched";
  // The link rolls up one pixel a step, and the second pair comes in at the bottom.
  const auto top = [&] {
    POINT place = {0, 0};
    MapWindowPoints(link, GetParent(link), &place, 1);
    return place.y;
  };
  const int first = top();
  EXPECT_EVENTUALLY(top() < first) << "the link stays at " << first;
  EXPECT_EVENTUALLY_EQ(uidriver::text(link), "体育");
}

// The ticker's link as a user clicks it: when the pair with that caption rolls over the
// middle of the strip, the pointer comes to rest there, and once the link holds the mouse
// (it is drawn hovered, so a click opens its address) the left button goes down. False when
// the pair never came under the pointer.
bool click_ticker_pair(HWND link, const std::string& caption) {
  HWND strip = GetParent(link);
  RECT client = {};
  GetClientRect(strip, &client);
  const POINT middle = {client.right / 2, client.bottom / 2};
  const auto holds_the_mouse = [&] {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(link, nullptr), &info) && info.hwndCapture == link;
  };
  return uidriver::wait_until(
      [&] {
        POINT top = {0, 0};
        MapWindowPoints(link, strip, &top, 1);
        if (uidriver::text(link) != caption || top.y > middle.y - 4 || top.y < middle.y - 14) return false;
        uidriver::point_at(strip, middle);
        // The link handled the pointer's arrival: it holds the mouse now, or the pair has
        // moved on and the next look decides again.
        if (!holds_the_mouse()) return false;
        uidriver::click_here();
        return true;
      });
}

// The stand-ins' log once a program has written a whole line to it.
std::string whole_lines(const std::string& log) {
  std::string lines;
  uidriver::wait_until([&] {
    lines = uidriver::read_file(log);
    return lines.size() >= 2 && lines.compare(lines.size() - 2, 2, "\r\n") == 0;
  });
  return lines;
}

// The arguments of a command line as a program started with it reads them.
std::vector<std::string> arguments_of(const std::string& command_line) {
  std::vector<std::string> arguments;
  const int size = MultiByteToWideChar(CP_ACP, 0, command_line.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, command_line.c_str(), -1, wide.data(), size);
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &count);
  for (int i = 0; argv && i < count; ++i) {
    char narrow[2048] = {};
    WideCharToMultiByte(CP_ACP, 0, argv[i], -1, narrow, sizeof narrow, nullptr, nullptr);
    arguments.push_back(narrow);
  }
  LocalFree(argv);
  return arguments;
}

// A share of the test's own holding a copy of the stand-in: Wine reads "\\host\share\..." as
// the prefix's "dosdevices\unc\host\share\...".
class WineShare {
 public:
  explicit WineShare(const std::string& name) : name_(name) {
    char prefix[MAX_PATH] = {};
    GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    unc_ = uidriver::windows_path(std::string("Z:") + prefix) + "\\dosdevices\\unc";
    CreateDirectoryA(unc_.c_str(), nullptr);
    CreateDirectoryA((unc_ + "\\vxhost").c_str(), nullptr);
    CreateDirectoryA((unc_ + "\\vxhost\\share").c_str(), nullptr);
    copied_ = prefix[0] && CopyFileA(STANDIN_EXE, (unc_ + "\\vxhost\\share\\" + name).c_str(), FALSE);
  }
  WineShare(const WineShare&) = delete;
  WineShare& operator=(const WineShare&) = delete;
  ~WineShare() {
    DeleteFileA((unc_ + "\\vxhost\\share\\" + name_).c_str());
    RemoveDirectoryA((unc_ + "\\vxhost\\share").c_str());
    RemoveDirectoryA((unc_ + "\\vxhost").c_str());
    RemoveDirectoryA(unc_.c_str());
  }
  // The stand-in as the UNC path names it, and whether it is there.
  std::string path() const { return "\\\\vxhost\\share\\" + name_; }
  bool ready() const { return copied_ && uidriver::exists(path()); }

 private:
  std::string name_, unc_;
  bool copied_ = false;
};

// A pair of the ad list.
struct AdPair {
  std::string caption, address;
};

// The viewer on an ad list of pairs whose addresses must open nothing, then a web address.
class VexoraTickerLink : public VexoraWorkers {
 protected:
  // Clicks each refused pair as it rolls by (each click must leave the link not visited),
  // then the web address, which marks it visited. The stand-ins' log then, once no program
  // of those names runs any more (each writes its line and ends).
  std::string click_refused_then_web(const std::vector<AdPair>& refused, const AdPair& web,
                                     const std::vector<std::string>& standins) {
    std::string list;
    for (const AdPair& pair : refused) list += pair.caption + "\r\n" + pair.address + "\r\n";
    serve("ad.txt", list + web.caption + "\r\n" + web.address + "\r\n");
    serve("sj.txt", "5.6");
    start();
    if (HasFatalFailure()) return "";
    HWND link = uidriver::control(window_, k超级链接框1);
    const auto visited = [&] { return SendMessageA(link, kHyperlinkIsVisited, 0, 0) != 0; };
    for (const AdPair& pair : refused) {
      if (!click_ticker_pair(link, pair.caption)) {
        ADD_FAILURE() << "never under the pointer: " << uidriver::utf8(pair.caption);
        return "";
      }
      // The next pair comes in after the click has been handled.
      EXPECT_EVENTUALLY(uidriver::text(link) != pair.caption);
      EXPECT_FALSE(visited()) << uidriver::utf8(pair.address);
    }
    if (!click_ticker_pair(link, web.caption)) {
      ADD_FAILURE() << "the web address never came under the pointer";
      return "";
    }
    whole_lines(run_ + "\\started.log");
    EXPECT_EVENTUALLY(visited()) << "the web address marks the link visited";
    const auto a_standin = [&](const std::string& image) {
      const std::string name = uidriver::lower_case(image.substr(image.find_last_of('\\') + 1));
      return std::find(standins.begin(), standins.end(), name) != standins.end();
    };
    uidriver::wait_until([&] { return uidriver::processes_where(a_standin).empty(); });
    return uidriver::read_file(run_ + "\\started.log");
  }
};

// A click on the ticker opens its web address with the system's handler for http, which
// hands it to a stand-in here (Wine reads classes from the machine's key only).
TEST_F(VexoraWorkers, AClickOnTheTickerOpensItsAddress) {
  serve("ad.txt", "点我看新闻\r\nhttp://ticker.example/one\r\n");
  serve("sj.txt", VEXORA_VERSION);
  const std::string handler_run = uidriver::fresh_temp_directory("vxlink");
  ASSERT_TRUE(CopyFileA(STANDIN_EXE, (handler_run + "\\linkopen.exe").c_str(), FALSE));
  const ProtocolStandIn handler("http", handler_run + "\\linkopen.exe");
  ASSERT_TRUE(handler.registered());

  start();
  HWND link = uidriver::control(window_, k超级链接框1);
  ASSERT_EVENTUALLY_EQ(uidriver::text(link), "点我看新闻");
  EXPECT_EQ(SendMessageA(link, kHyperlinkIsVisited, 0, 0), 0);
  ASSERT_TRUE(click_ticker_pair(link, "点我看新闻"));
  EXPECT_EQ(whole_lines(run_ + "\\started.log"),
            "linkopen.exe|\"" + handler_run + "\\linkopen.exe\" \"http://ticker.example/one\"\r\n");
  EXPECT_EVENTUALLY(SendMessageA(link, kHyperlinkIsVisited, 0, 0) != 0) << "the link is marked visited";
}

// The ad list comes over plain HTTP, so anyone on the way can rewrite it. Here its addresses
// name the stand-in as a program of this machine, on a share and as a "file:" address, and
// one carries more arguments for the browser: a click on each starts nothing and leaves the
// link not visited. The web address after them opens in the browser (the stand-in again),
// whose line is then the only one in the log.
TEST_F(VexoraTickerLink, TheTickerOpensNothingButWebAddresses) {
  const std::string targets = uidriver::fresh_temp_directory("vxtarget");
  for (const char* name : {"prog.exe", "fileurl.exe", "browser.exe"})
    ASSERT_TRUE(CopyFileA(STANDIN_EXE, (targets + "\\" + name).c_str(), FALSE)) << name;
  const WineShare share("unc.exe");
  ASSERT_TRUE(share.ready()) << share.path();
  const ProtocolStandIn browser("http", targets + "\\browser.exe");
  ASSERT_TRUE(browser.registered());
  std::string file_address = "file:///" + targets + "\\fileurl.exe";
  for (char& c : file_address)
    if (c == '\\') c = '/';
  const std::vector<AdPair> refused = {
      {"本机程序", targets + "\\prog.exe"},
      {"共享程序", share.path()},
      {"文件地址", file_address},
      {"多余参数", "http://a.example/ad.htm\" --injected \"" + targets + "\\prog.exe"},
  };
  const AdPair web = {"新闻", "http://good.example/新闻?a=1&b=2"};
  EXPECT_EQ(click_refused_then_web(refused, web, {"prog.exe", "fileurl.exe", "browser.exe", "unc.exe"}),
            "browser.exe|\"" + targets + "\\browser.exe\" \"" + web.address + "\"\r\n");
}

// When the shell cannot open a web address (its http handler is missing here), the browser
// registered for ".htm" files opens it, and reads it as exactly one argument. Addresses that
// carry more arguments, with blanks or a quote, start nothing.
TEST_F(VexoraTickerLink, TheBrowserFallbackGetsTheAddressAsOneArgument) {
  const std::string targets = uidriver::fresh_temp_directory("vxhtm");
  ASSERT_TRUE(CopyFileA(STANDIN_EXE, (targets + "\\htmopen.exe").c_str(), FALSE));
  const ProtocolStandIn missing_handler("http", targets + "\\missing.exe");
  ASSERT_TRUE(missing_handler.registered());
  const HtmStandIn htm("\"" + targets + "\\htmopen.exe\" -osint -url \"%1\"");
  ASSERT_TRUE(htm.registered());
  const std::vector<AdPair> refused = {
      {"多余参数", "http://a.example/ad.htm --injected " + targets + "\\htmopen.exe"},
      {"引号参数", "http://a.example/ad.htm\" \"--injected"},
  };
  const AdPair web = {"新闻", "http://good.example/新闻?a=1&b=2"};
  const std::string line = click_refused_then_web(refused, web, {"htmopen.exe", "missing.exe"});
  ASSERT_EQ(line.rfind("htmopen.exe|", 0), 0u) << uidriver::utf8(line);
  const std::string command_line = line.substr(12, line.size() - 14);
  const std::vector<std::string> expected = {targets + "\\htmopen.exe", "-osint", "-url", web.address};
  EXPECT_EQ(arguments_of(command_line), expected) << uidriver::utf8(command_line);
  EXPECT_EQ(command_line, "\"" + targets + "\\htmopen.exe\" -osint -url  \"" + web.address + "\"")
      << "the registered command cut before its \"%1\"";
}

// An address at the ticker's limit opens; one byte longer opens nothing (the shell under
// Wine overran its stack on addresses from about 1,600 bytes, and crashed the viewer).
TEST_F(VexoraTickerLink, AnAddressAtTheLimitOpensAndOneByteLongerOpensNothing) {
  const std::string targets = uidriver::fresh_temp_directory("vxlong");
  ASSERT_TRUE(CopyFileA(STANDIN_EXE, (targets + "\\browser.exe").c_str(), FALSE));
  const ProtocolStandIn browser("http", targets + "\\browser.exe");
  ASSERT_TRUE(browser.registered());
  const std::string start = "http://long.example/";
  const AdPair longest = {"最长地址", start + std::string(viewer::kAddressBytes - start.size(), 'a')};
  const std::vector<AdPair> refused = {{"过长地址", longest.address + "a"}};
  EXPECT_EQ(click_refused_then_web(refused, longest, {"browser.exe"}),
            "browser.exe|\"" + targets + "\\browser.exe\" \"" + longest.address + "\"\r\n");
}

TEST_F(VexoraWorkers, AnEmptyListLeavesTheTickerWaiting) {
  serve("ad.txt", "");
  serve("sj.txt", VEXORA_VERSION);
  start();
  // The ad worker is done with its list once it has closed the file it wrote and read back
  // (the file opens for this test alone then); a list would be handed over right after, on
  // the way to the window, which has handled its queue then.
  ASSERT_EVENTUALLY([&] {
    const HANDLE alone = CreateFileA((run_ + "\\ad.vxtxt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (alone == INVALID_HANDLE_VALUE) return false;
    CloseHandle(alone);
    return true;
  }());
  uidriver::handled(window_);
  HWND link = uidriver::control(window_, k超级链接框1);
  EXPECT_EQ(uidriver::text(link), "hold on 稍等下");
  POINT place = {0, 0};
  MapWindowPoints(link, GetParent(link), &place, 1);
  EXPECT_EQ(place.y, 1) << "the ticker never moves";
  EXPECT_EVENTUALLY_EQ(update_flag(), "yes") << "the version worker's last step";
  EXPECT_EQ(uidriver::message_boxes("信息：", process_.dwProcessId), 0) << "no message";
}

}  // namespace

namespace {


class VexoraWorkersMore : public VexoraWorkers {};

TEST_F(VexoraWorkersMore, WithVerYesNoVersionRequestReachesTheServer) {
  serve("sj.txt", "5.7");
  // conver.ini is in place before the start: the run directory is made first.
  const std::string log = kContent + "/access.log";
  const std::size_t before = uidriver::read_file(log).size();
  run_ = uidriver::fresh_temp_directory("vxyes");
  WritePrivateProfileStringA("update", "ver", "yes", (run_ + "\\conver.ini").c_str());
  ASSERT_TRUE(CopyFileA(VEXORA_EXE, (run_ + "\\vexora.exe").c_str(), FALSE));
  process_ = uidriver::start_program(run_ + "\\vexora.exe");
  window_ = uidriver::wait_for_window(kMainWindowTitle);
  ASSERT_NE(window_, nullptr);
  uidriver::BoxWatcher questions("信息：", process_.dwProcessId);
  // The three workers start together and fetch at once; judged when the other two have
  // been answered and the program has ended.
  ASSERT_EVENTUALLY(requested("/ruanjian/ad.txt", before) && requested("/ruanjian/db/5.2.txt", before));
  EXPECT_EQ(end_with_esc(), 0u);
  EXPECT_FALSE(requested("/ruanjian/sj.txt", before)) << "a version request";
  EXPECT_FALSE(questions.stop()) << "a question was asked";
}

}  // namespace

namespace {

// The real program in a run directory of its own that asks no version question.
class VexoraRun : public ::testing::Test {
 protected:
  void start() {
    run_ = uidriver::fresh_temp_directory("vxrun");
    WritePrivateProfileStringA("update", "ver", "yes", (run_ + "\\conver.ini").c_str());
    ASSERT_TRUE(CopyFileA(VEXORA_EXE, (run_ + "\\vexora.exe").c_str(), FALSE));
    process_ = uidriver::start_program(run_ + "\\vexora.exe");
    ASSERT_NE(process_.hProcess, nullptr);
  }
  void TearDown() override { uidriver::end_program(process_); }
  // The visible pop-up of the program under test, or null.
  HWND popup() const {
    HWND popup = FindWindowA(kPopupClass, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(popup, &owner);
    return popup && owner == process_.dwProcessId && IsWindowVisible(popup) ? popup : nullptr;
  }
  // Esc on the main window's search box: the box does not take the key, so the window
  // closes and the program ends.
  DWORD close_with_esc(HWND main_window) {
    uidriver::click(uidriver::control(main_window, k编辑框1));
    uidriver::press_key(VK_ESCAPE);
    return uidriver::wait_for_exit(process_.hProcess);
  }
  std::string run_;
  PROCESS_INFORMATION process_ = {};
};

// The pop-up's creation step handles messages while it fades in and while it then looks for
// its page's document window (which Wine never makes). A close in that time destroys the
// window under the running step: the viewer must go on, and end normally later.
TEST_F(VexoraRun, ClosingThePopupRightAfterItsFadeLeavesTheViewerRunning) {
  struct Case {
    const char* how;
    void (*close)(HWND popup);
  };
  const Case cases[] = {
      {"its close button", [](HWND popup) { uidriver::click(uidriver::control(popup, kPopup图形按钮4)); }},
      {"Esc",
       [](HWND popup) {
         SetForegroundWindow(popup);
         uidriver::wait_until([&] { return GetForegroundWindow() == popup; });
         uidriver::press_key(VK_ESCAPE);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    start();
    HWND faded = nullptr;
    ASSERT_TRUE(uidriver::wait_until([&] {
      faded = popup();
      return faded && IsWindowEnabled(faded);
    })) << "the pop-up did not finish its fade";
    HWND main_window = uidriver::wait_for_window(kMainWindowTitle);
    ASSERT_NE(main_window, nullptr);
    c.close(faded);
    EXPECT_EVENTUALLY(!IsWindow(faded)) << "the pop-up did not close";
    // The close and what the creation step still had to do are handled by the GUI thread
    // before it answers: the viewer goes on, and ends normally when asked.
    uidriver::handled(main_window);
    EXPECT_EQ(WaitForSingleObject(process_.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the viewer ended; exit code " << std::hex << uidriver::wait_for_exit(process_.hProcess, 0ms);
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      EXPECT_EQ(close_with_esc(main_window), 0u);
    }
    uidriver::end_program(process_);
  }
}

// A watcher sees every moment of the start: the pop-up never shows while the main window is
// still hidden, since the pop-up belongs in front of a window the user already sees.
TEST_F(VexoraRun, ThePopupNeverShowsBeforeTheMainWindow) {
  std::atomic<bool> watching{true};
  std::atomic<bool> popup_seen{false}, popup_before_main{false};
  start();
  const DWORD process_id = process_.dwProcessId;
  std::thread watcher([&] {
    while (watching && !popup_seen) {
      HWND popup = FindWindowA(kPopupClass, nullptr);
      DWORD owner = 0;
      GetWindowThreadProcessId(popup, &owner);
      if (popup && owner == process_id && IsWindowVisible(popup)) {
        HWND main_window = FindWindowA(nullptr, kMainWindowTitle);
        if (!main_window || !IsWindowVisible(main_window)) popup_before_main = true;
        popup_seen = true;
      }
      Sleep(1);  // a sampler's pace: it looks again and again while the program starts
    }
  });
  uidriver::wait_until([&] { return popup_seen.load(); });
  watching = false;
  watcher.join();
  ASSERT_TRUE(popup_seen) << "the pop-up never came";
  EXPECT_FALSE(popup_before_main) << "the pop-up showed while the main window was hidden";
}

}  // namespace

namespace {

// Real drags, as a user makes them: a press on the window's surface, its labels and its
// frame moves the window; a press on anything else does not. Each row starts with the
// window where it was.
struct DragCase {
  const char* what;
  int control;        // 0: the window's surface
  POINT point;        // in the control's client area; {-1, -1}: its middle
  int hide[2];        // controls hidden for the row, so that the press meets the one below
  bool drags;
};

void expect_drags(HWND window, const DragCase& c) {
  SCOPED_TRACE(c.what);
  HWND target = c.control ? uidriver::control(window, c.control) : window;
  ASSERT_NE(target, nullptr);
  for (int hidden : c.hide)
    if (hidden) ShowWindow(uidriver::control(window, hidden), SW_HIDE);
  POINT point = c.point;
  if (point.x < 0) {
    RECT client = {};
    GetClientRect(target, &client);
    point = {client.right / 2, client.bottom / 2};
  }
  const RECT before = uidriver::screen_rect(window);
  uidriver::drag(target, point, {-40, -30});
  // A drag moves the window while the window handles the mouse's moves, which the drag waits
  // for: the place is read once it has, and a window that was not dragged stays.
  const auto moved = [&] {
    const RECT now = uidriver::screen_rect(window);
    return now.left != before.left || now.top != before.top;
  };
  if (c.drags) {
    EXPECT_EVENTUALLY(moved());
  }
  const RECT after = uidriver::screen_rect(window);
  EXPECT_EQ(moved(), c.drags) << "from " << before.left << "," << before.top << " to " << after.left << ","
                              << after.top;
  for (int hidden : c.hide)
    if (hidden) ShowWindow(uidriver::control(window, hidden), SW_SHOWNA);
  SetWindowPos(window, nullptr, before.left, before.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TEST_F(VexoraRun, DraggingMovesTheWindowsFromTheirSurfacesLabelsAndFramesOnly) {
  serve("ad.txt", "");  // the ticker's link stays where it is, without an address
  start();
  HWND main_window = uidriver::wait_for_window(kMainWindowTitle);
  ASSERT_NE(main_window, nullptr);
  HWND popup_window = nullptr;
  ASSERT_TRUE(uidriver::wait_until([&] {
    popup_window = popup();
    return popup_window && IsWindowEnabled(popup_window);
  }));

  const DragCase popup_cases[] = {
      {"the surface", 0, {250, 8}, {}, true},
      {"标签4", kPopup标签4, {-1, -1}, {}, true},
      {"标签1", kPopup标签1, {100, 1}, {}, true},
      {"外形框1", kPopup外形框1, {-1, -1}, {kPopup超文本浏览框5}, true},
      {"the page", kPopup超文本浏览框5, {200, 200}, {}, false},
  };
  for (const DragCase& c : popup_cases) expect_drags(popup_window, c);

  // Points of the main window away from the pop-up in the screen's lower right.
  const DragCase main_cases[] = {
      {"the surface", 0, {300, 40}, {}, true},
      {"标签1", k标签1, {200, 1}, {}, true},
      {"标签2", k标签2, {200, 1}, {}, true},
      {"标签4", k标签4, {-1, -1}, {}, true},
      {"外形框1", k外形框1, {-1, -1}, {k标签4, k超文本浏览框2}, true},
      {"画板1", k画板1, {2, 11}, {}, false},
      {"超级链接框1", k超级链接框1, {-1, -1}, {}, false},
      {"透明标签2", k透明标签2, {-1, -1}, {}, false},
      {"图形按钮6", k图形按钮6, {-1, -1}, {}, false},
      {"编辑框1", k编辑框1, {-1, -1}, {}, false},
      {"超文本浏览框1", k超文本浏览框1, {300, 200}, {}, false},
  };
  for (const DragCase& c : main_cases) expect_drags(main_window, c);
}

}  // namespace
