#include "updater/win/updater_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "shared/paths.h"
#include "shared/win/picture.h"
#include "shared/win/timer.h"
#include "shared/win/window_builder.h"
#include "shared/win/window_object.h"
#include "shared/win/window_settings.h"
#include "updater/download.h"
#include "updater/extract.h"
#include "updater/updater_display.h"
#include "updater/update_key.h"
#include "updater/win/bcrypt_signature_check.h"
#include "shared/win/install_lock.h"
#include "updater/win/archive_download.h"
#include "installation/win/installation_entry.h"
#include "installation/win/registration.h"
#include "updater/win/resource.h"
#include "updater/win/wininet_transport.h"

namespace updater::win {

namespace {

using vx::win::ControlKind;
using vx::win::ControlSpec;
using vx::win::FontSpec;
using vx::win::kBlackText;
using vx::win::kCentred;
using vx::win::kVisible;

constexpr FontSpec kHeadingFont = {"宋体", 12, true};
constexpr FontSpec kButtonFont = {"宋体", 19, true};

constexpr ControlSpec kControls[] = {
    {k透明标签5, "透明标签5", ControlKind::kTransparentLabel, 24, 8, 120, 16, 0, "Vexora更新软件", kVisible | kBlackText, &kHeadingFont},
    {k透明标签4, "透明标签4", ControlKind::kTransparentLabel, 496, 43, 22, 22, 0, "-", kVisible | kCentred, &kButtonFont},
    {k透明标签3, "透明标签3", ControlKind::kTransparentLabel, 530, 26, 22, 22, 0, "■", kVisible | kCentred, &kButtonFont},
    {k透明标签2, "透明标签2", ControlKind::kTransparentLabel, 564, 11, 22, 22, 0, "X", kVisible | kCentred, &kButtonFont},
    {k透明标签1, "透明标签1", ControlKind::kTransparentLabel, 232, 99, 80, 24, 0, kLineUpdating, kVisible | kBlackText},
    {k进度条1, "进度条1", ControlKind::kProgressBar, 319, 106, 235, 11, 0, "", kVisible},
    {k透明标签6, "透明标签6", ControlKind::kTransparentLabel, 208, 129, 80, 24, 0, "更新文件长：", kVisible},
    {k文件大小, "文件大小", ControlKind::kTransparentLabel, 296, 129, 248, 24, 0, "0", kVisible},
    {k透明标签8, "透明标签8", ControlKind::kTransparentLabel, 208, 166, 80, 24, 0, "已下载长度：", kVisible},
    {k文件大小1, "文件大小1", ControlKind::kTransparentLabel, 296, 166, 248, 24, 0, "0", kVisible},
    {k透明标签9, "透明标签9", ControlKind::kTransparentLabel, 208, 203, 80, 24, 0, "更新速度KB：", kVisible},
    {k文件大小2, "文件大小2", ControlKind::kTransparentLabel, 296, 204, 248, 24, 0, "0", kVisible},
    {k外形框1, "外形框1", ControlKind::kShapeBox, -10, 0, 16, 248, 0, "", kVisible},
    {k外形框2, "外形框2", ControlKind::kShapeBox, 601, 0, 8, 248, 0, "", kVisible},
    {k分组框1, "分组框1", ControlKind::kShapeBox, -1, -1, 611, 8, 0, "", kVisible},
    {k分组框2, "分组框2", ControlKind::kShapeBox, 0, 244, 611, 8, 0, "", kVisible},
    // The hidden fields lie beyond the right edge: the download's sinks, never seen.
    {k标签1, "标签1", ControlKind::kLabel, 608, 0, 80, 24, 0, "", kVisible},
    {k标签2, "标签2", ControlKind::kLabel, 608, 32, 80, 24, 0, "", kVisible},
    {k标签3, "标签3", ControlKind::kLabel, 608, 64, 80, 24, 0, "", kVisible},
    {k标签4, "标签4", ControlKind::kLabel, 616, 96, 80, 24, 0, "", kVisible},
    {k标签5, "标签5", ControlKind::kLabel, 616, 136, 80, 24, 0, "", kVisible},
};

constexpr vx::win::WindowSpec kWindow = {"VexoraUpdaterWindow", kUpdaterTitle, 608, 251, WS_POPUP | WS_MINIMIZEBOX,
                                         WS_EX_TOPMOST | WS_EX_APPWINDOW};

// Messages from the workers to the window.
constexpr UINT kSinksChanged = WM_APP + 1;   // coalesced sink values are waiting
constexpr UINT kSetText = WM_APP + 2;        // wparam: control id, lparam: const char*; sent
constexpr UINT kEnded = WM_APP + 3;  // the run has ended: the window ends it at once (or at its next tick)
constexpr UINT kSetProgress = WM_APP + 4;    // wparam: percent; posted

constexpr DWORD kFinalStatusPauseMs = 1500;
// Long enough for a start's recovery of an interrupted installation to end.
constexpr DWORD kInstallLockWaitMs = 30000;

// How long a request may make no progress. Test builds take a shorter period from
// VEXORA_TEST_STALL_MS, so their tests meet a silent server in seconds through the same code;
// the shipped program always waits kStallTimeout.
std::chrono::milliseconds stall_period() {
#ifdef VEXORA_TEST_HOOKS
  char value[16] = {};
  DWORD length = GetEnvironmentVariableA("VEXORA_TEST_STALL_MS", value, sizeof value);
  if (length > 0 && length < sizeof value) {
    const long long ms = leading_integer(value);
    if (ms > 0) return std::chrono::milliseconds(ms);
  }
#endif
  return kStallTimeout;
}

// The download's sink values, handed to the GUI thread coalesced: the latest value of each
// wins and the worker never waits for the window per chunk. Status texts, which the
// sequence watches, are sent and take effect at once.
class WindowSinks : public DownloadSinks {
 public:
  explicit WindowSinks(HWND window) : window_(window) {}
  void set_progress(int percent) override { update([&] { values_.progress = percent; }); }
  void set_total(const Text& text) override { update([&] { values_.total = text, values_.has_total = true; }); }
  void set_position(const Text& text) override {
    update([&] { values_.position = text, values_.has_position = true; });
  }
  void set_speed(const Text& text) override { update([&] { values_.speed = text, values_.has_speed = true; }); }
  void set_remaining(const Text& text) override {
    update([&] { values_.remaining = text, values_.has_remaining = true; });
  }
  void set_chunk(int progress, const Text& speed, const Text& remaining, const Text& position) override {
    update([&] {
      values_.progress = progress;
      values_.speed = speed, values_.has_speed = true;
      values_.remaining = remaining, values_.has_remaining = true;
      values_.position = position, values_.has_position = true;
    });
  }
  void set_status(const Text& text) override {
    flush_now();
    SendMessageA(window_, kSetText, k标签2, reinterpret_cast<LPARAM>(text.c_str()));
  }

  struct Values {
    int progress = -1;
    Text total, position, speed, remaining;
    bool has_total = false, has_position = false, has_speed = false, has_remaining = false;
  };
  // On the GUI thread: the values waiting since the last call.
  Values take() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = false;
    Values taken = values_;
    values_ = Values();
    return taken;
  }

 private:
  template <typename Change>
  void update(Change change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change();
    if (!pending_) {
      pending_ = true;
      PostMessageA(window_, kSinksChanged, 0, 0);
    }
  }
  void flush_now() { SendMessageA(window_, kSinksChanged, 0, 0); }

  HWND window_;
  std::mutex mutex_;
  Values values_;
  bool pending_ = false;
};

class UpdaterWindow {
 public:
  UpdaterWindow(HWND window, const UpdaterSettings& settings)
      : window_(window), settings_(settings), timer_(window), sinks_(window) {}

  void on_create() {
    vx::win::build_controls(window_, kControls, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window_, GWLP_HINSTANCE));
    vx::win::set_background_picture(window_, background_.load_jpeg(instance, IDR_BACKGROUND_JPEG));
    SendMessageA(control(k进度条1), PBM_SETPOS, 1, 0);
    // A run directory that takes no new file (Program Files for a standard user) could take
    // nothing of the update: nothing is downloaded, and the user is told at once.
    timer_.set_period(1000);
    if (!installation::win::folder_takes_new_files(settings_.run_directory)) {
      extracting_ = true;  // nothing to download or extract: the tick waits for the end
      start_worker(&UpdaterWindow::refusal_worker);
      return;
    }
    start_worker(&UpdaterWindow::download_worker);
  }

  void on_command(int id, int code) {
    if (code != vx::win::kLabelPressed) return;
    if (id == k透明标签2) DestroyWindow(window_);  // ends the program at once
    if (id == k透明标签4) ShowWindow(window_, SW_MINIMIZE);
  }

  void on_sinks_changed() {
    WindowSinks::Values values = sinks_.take();
    if (values.progress >= 0) SendMessageA(control(k进度条1), PBM_SETPOS, static_cast<WPARAM>(values.progress), 0);
    set_text(k标签1, values.total, values.has_total);
    set_text(k标签3, values.position, values.has_position);
    set_text(k标签4, values.speed, values.has_speed);
    set_text(k标签5, values.remaining, values.has_remaining);
  }

  // Every second until the end: the fields, the next step, and the end itself. The window's
  // own thread ends the run, from the state the workers leave, so no message a worker posts
  // can be lost on the way and leave the program up.
  void on_tick() {
    if (ended_ != kRunning) {
      end_run();
      return;
    }
    if (extracting_) return;
    SetWindowTextA(control(k文件大小), kilobytes_text(text(k标签1)).c_str());
    SetWindowTextA(control(k文件大小1), kilobytes_text(text(k标签3)).c_str());
    SetWindowTextA(control(k文件大小2), speed_field_text(text(k标签4)).c_str());
    const Text status = text(k标签2);
    if (status == kStatusStarted) SetWindowTextA(control(k透明标签1), kLineUpdating);
    // The extraction waits until the archive file is written and closed.
    if (status == kStatusFinished && archive_written_) {
      SetWindowTextA(control(k透明标签1), kLineDownloaded);
      extracting_ = true;
      start_worker(&UpdaterWindow::extraction_worker);
    }
  }

  // The end of every run, on the window's thread, once: the viewer opened again (the user
  // keeps a working program), the change log after an update, and the window closed.
  void end_run() {
    if (closing_) return;
    closing_ = true;
    timer_.set_period(0);
    ShellExecuteA(window_, nullptr, (settings_.run_directory + "\\vexora.exe").c_str(), nullptr, "", SW_SHOWNORMAL);
    if (ended_ == kUpdated) {
      ShellExecuteA(window_, nullptr, (settings_.run_directory + "\\更新日志.txt").c_str(), nullptr, "",
                    SW_SHOWNORMAL);
    }
    DestroyWindow(window_);
  }

  HWND control(int id) const { return vx::win::find_control(window_, id); }

 private:
  Text text(int id) const { return vx::win::window_text(control(id)); }
  void set_text(int id, const Text& value, bool changed) {
    if (changed) SetWindowTextA(control(id), value.c_str());
  }

  // Worker side: a control change that has taken effect when the call returns.
  void send_text(int id, const char* value) { SendMessageA(window_, kSetText, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(value)); }

  using Routine = void (UpdaterWindow::*)();
  struct WorkerStart {
    UpdaterWindow* self;
    Routine routine;
  };
  static DWORD WINAPI run_worker(void* parameter) {
    auto* start = static_cast<WorkerStart*>(parameter);
    (start->self->*(start->routine))();
    delete start;
    return 0;
  }
  // A detached worker: its handle is closed at once and it is never waited for.
  void start_worker(Routine routine) {
    HANDLE thread = CreateThread(nullptr, 0, run_worker, new WorkerStart{this, routine}, 0, nullptr);
    if (thread) CloseHandle(thread);
  }

  void download_worker() {
    WinInetTransport transport(stall_period());
    DownloadRequest request{settings_.host, settings_.port, "gx.zip", false, 0};
    installed_ = installation::win::installed_release(settings_.run_directory);
    downloaded_ = download_archive(request, download_state_, transport, sinks_);
    // Seen by the window's next tick: a state, not a message that a full or busy queue could
    // lose.
    archive_written_ = true;
  }

  void extraction_worker() {
    send_text(k透明标签1, kLineExtracting);
    int extracted = kExtractFailed;
    if (downloaded_.complete) {
      // A program starting meanwhile must not recover the installation under way; the viewer
      // opened below finds the lock free again.
      vx::win::InstallLock lock(settings_.run_directory, kInstallLockWaitMs);
      // Checked as it lies on disk, held so that nothing can change it before the extraction
      // has read it.
      std::unique_ptr<installation::InputFile> held =
          hold_downloaded_archive(downloaded_.file, publisher_, installed_, release_);
      if (lock.owned() && held) {
        // The entry shows the release in the same transaction as the files.
        installation::win::UserRegistration registration;
        extracted = extract_archive(
            downloaded_.file, vx::with_trailing_backslash(settings_.run_directory),
            [this](int percent) { PostMessageA(window_, kSetProgress, static_cast<WPARAM>(percent), 0); }, release_,
            &registration, [this](const vx::Text& staged_viewer) {
              // The program inside is the release the signature names: a mis-signed archive
              // would otherwise reopen every rollback above it.
              return installation::win::installed_version(staged_viewer) == std::optional<Version>(release_);
            });
      }
      if (held) store_archive(std::move(held), downloaded_.file, settings_.archive_path);
    }
    finish(extracted == kExtractDone);
  }

  void refusal_worker() { finish(false); }


  // The end of every run: the outcome on the status line, long enough to be read (a failed
  // update must be seen, not flash by); then the window's next tick ends the run (end_run).
  void finish(bool updated) {
    send_text(k透明标签1, updated ? kLineExtracted : kLineFailed);
    PostMessageA(window_, kSetProgress, 100, 0);
    Sleep(kFinalStatusPauseMs);
    ended_ = updated ? kUpdated : kFailed;
    PostMessageA(window_, kEnded, 0, 0);
  }

  HWND window_;
  UpdaterSettings settings_;
  vx::win::Timer timer_;
  WindowSinks sinks_;
  DownloadState download_state_;
  vx::win::ResourcePicture background_;
  std::atomic<bool> archive_written_{false};
  ArchiveDownload downloaded_;  // the download worker's, until it sets archive_written_
  bool extracting_ = false;  // the extraction worker was started
  enum Ended : int { kRunning, kUpdated, kFailed };
  std::atomic<int> ended_{kRunning};
  bool closing_ = false;
  // The installed viewer's version, read once by the download worker; the extraction worker,
  // started after it, checks the downloaded archive against it.
  installation::InstalledRelease installed_;
  Version release_{};  // the release the extraction installs
  const BcryptSignatureCheck publisher_{kUpdateKey};
};

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = vx::win::window_object<UpdaterWindow>(window);
  switch (message) {
    case WM_CREATE: {
      self = vx::win::attach_window_object(
          window, new UpdaterWindow(window, vx::win::creation_parameter<UpdaterSettings>(lparam)));
      self->on_create();
      return 0;
    }
    case WM_ERASEBKGND:
      if (vx::win::paint_background_picture(window, reinterpret_cast<HDC>(wparam))) return 1;
      break;
    case WM_COMMAND:
      if (self) self->on_command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_TIMER:
      if (self && wparam == vx::win::Timer::kId) self->on_tick();
      return 0;
    case kSinksChanged:
      if (self) self->on_sinks_changed();
      return 0;
    case kSetText:
      if (self) {
        HWND target = self->control(static_cast<int>(wparam));
        SetWindowTextA(target, reinterpret_cast<const char*>(lparam));
        UpdateWindow(target);
      }
      return 0;
    case kSetProgress:
      if (self) SendMessageA(self->control(k进度条1), PBM_SETPOS, wparam, 0);
      return 0;
    case kEnded:
      if (self) self->end_run();
      return 0;
    case WM_DESTROY:
      // The window object stays: a worker may still be running, and the process ends with
      // the window without waiting for it.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

vx::Text archive_path_in(const vx::Text& folder) { return vx::with_trailing_backslash(folder) + "gx.zip"; }

HWND open_updater_window(HINSTANCE instance, const UpdaterSettings& settings) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_UPDATE));
  UpdaterSettings copy = settings;
  HWND window = vx::win::create_centred_window(instance, kWindow, nullptr, procedure, icon, &copy);
  if (!window) return nullptr;
  vx::win::apply_window_settings(window, {true, true});
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

}  // namespace updater::win
