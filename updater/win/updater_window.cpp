#include "updater/win/updater_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "shared/paths.h"
#include "shared/win/gui_queue.h"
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

class UpdaterWindow;

// The download's sink values, handed to the window coalesced: the latest value of each wins
// and the worker never waits for the window per chunk. Status texts, which the sequence
// watches, take effect at once.
class WindowSinks : public DownloadSinks {
 public:
  WindowSinks(const vx::win::GuiQueue& queue, HWND window) : queue_(queue), window_(window) {}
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
  void set_status(const Text& text) override;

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
  void update(Change change);

  const vx::win::GuiQueue& queue_;
  HWND window_;
  std::mutex mutex_;
  Values values_;
  bool pending_ = false;
};

enum Ended : int { kRunning, kUpdated, kFailed };

// One run of the updater as its workers see it: they hold it, never the window, and reach
// the window only through the GUI thread's queue. The window holds it too; it ends with the
// last holder.
struct Run {
  Run(const vx::win::GuiQueue& queue, HWND window, const UpdaterSettings& settings)
      : queue(queue), window(window), settings(settings), sinks(queue, window) {}

  const vx::win::GuiQueue& queue;
  const HWND window;
  const UpdaterSettings settings;
  WindowSinks sinks;
  DownloadState download_state;
  ArchiveDownload downloaded;          // the download worker's, until it sets archive_written
  std::atomic<bool> archive_written{false};
  std::atomic<int> ended{kRunning};    // seen by the window's next tick: a state no lost message can hide
  // The installed viewer's version, read once by the download worker; the extraction worker,
  // started after it, checks the downloaded archive against it.
  installation::InstalledRelease installed;
  Version release{};  // the release the extraction installs
  const BcryptSignatureCheck publisher{kUpdateKey};
};

void download_worker(const std::shared_ptr<Run>& run);
void extraction_worker(const std::shared_ptr<Run>& run);
void finish(Run& run, bool updated);

class UpdaterWindow {
 public:
  struct Parameters {
    const vx::win::GuiQueue& queue;
    UpdaterSettings settings;
  };
  UpdaterWindow(HWND window, const Parameters& parameters)
      : window_(window), timer_(window), run_(std::make_shared<Run>(parameters.queue, window, parameters.settings)) {}

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  void on_create() {
    vx::win::build_controls(window_, kControls, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window_, GWLP_HINSTANCE));
    vx::win::set_background_picture(window_, background_.load_jpeg(instance, IDR_BACKGROUND_JPEG));
    SendMessageA(control(k进度条1), PBM_SETPOS, 1, 0);
    // A run directory that takes no new file (Program Files for a standard user) could take
    // nothing of the update: nothing is downloaded, and the user is told at once.
    timer_.set_period(1000);
    if (!installation::win::folder_takes_new_files(run_->settings.run_directory)) {
      extracting_ = true;  // nothing to download or extract: the tick waits for the end
      vx::win::start_worker([run = run_] { finish(*run, false); });
      return;
    }
    vx::win::start_worker([run = run_] { download_worker(run); });
  }

  void on_command(int id, int code) {
    if (code != vx::win::kLabelPressed) return;
    if (id == k透明标签2) DestroyWindow(window_);  // ends the program at once
    if (id == k透明标签4) ShowWindow(window_, SW_MINIMIZE);
  }

  // The download's values: kept here, and shown in the hidden fields the sinks name.
  void on_sinks_changed() {
    WindowSinks::Values values = run_->sinks.take();
    if (values.progress >= 0) set_progress(values.progress);
    keep(k标签1, total_, values.total, values.has_total);
    keep(k标签3, position_, values.position, values.has_position);
    keep(k标签4, speed_, values.speed, values.has_speed);
    keep(k标签5, remaining_, values.remaining, values.has_remaining);
  }
  void on_status(const Text& status) {
    on_sinks_changed();
    bool changed = true;
    keep(k标签2, status_, status, changed);
  }
  void set_line(const char* line) {
    HWND target = control(k透明标签1);
    SetWindowTextA(target, line);
    UpdateWindow(target);
  }
  void set_progress(int percent) { SendMessageA(control(k进度条1), PBM_SETPOS, static_cast<WPARAM>(percent), 0); }

  // Every second until the end: the fields, the next step, and the end itself. The window's
  // own thread ends the run, from the state the workers leave, so no message a worker posts
  // can be lost on the way and leave the program up.
  void on_tick() {
    if (run_->ended != kRunning) {
      end_run();
      return;
    }
    if (extracting_) return;
    SetWindowTextA(control(k文件大小), kilobytes_text(total_).c_str());
    SetWindowTextA(control(k文件大小1), kilobytes_text(position_).c_str());
    SetWindowTextA(control(k文件大小2), speed_field_text(speed_).c_str());
    if (status_ == kStatusStarted) SetWindowTextA(control(k透明标签1), kLineUpdating);
    // The extraction waits until the archive file is written and closed.
    if (status_ == kStatusFinished && run_->archive_written) {
      SetWindowTextA(control(k透明标签1), kLineDownloaded);
      extracting_ = true;
      vx::win::start_worker([run = run_] { extraction_worker(run); });
    }
  }

  // The end of every run, on the window's thread, once: the viewer opened again (the user
  // keeps a working program), the change log after an update, and the window closed.
  void end_run() {
    if (closing_) return;
    closing_ = true;
    timer_.set_period(0);
    const Text& directory = run_->settings.run_directory;
    ShellExecuteA(window_, nullptr, (directory + "\\vexora.exe").c_str(), nullptr, "", SW_SHOWNORMAL);
    if (run_->ended == kUpdated)
      ShellExecuteA(window_, nullptr, (directory + "\\更新日志.txt").c_str(), nullptr, "", SW_SHOWNORMAL);
    DestroyWindow(window_);
  }

  HWND control(int id) const { return vx::win::find_control(window_, id); }

 private:
  void keep(int id, Text& kept, const Text& value, bool changed) {
    if (!changed) return;
    kept = value;
    SetWindowTextA(control(id), value.c_str());
  }

  HWND window_;
  vx::win::Timer timer_;
  std::shared_ptr<Run> run_;
  vx::win::ResourcePicture background_;
  Text total_, position_, speed_, remaining_, status_;  // the sinks' latest values
  bool extracting_ = false;  // the extraction worker was started
  bool closing_ = false;
};

template <typename Change>
void WindowSinks::update(Change change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change();
  if (!pending_) pending_ = vx::win::post_to<UpdaterWindow>(queue_, window_, [](UpdaterWindow& w) { w.on_sinks_changed(); });
}

void WindowSinks::set_status(const Text& text) {
  vx::win::send_to<UpdaterWindow>(queue_, window_, [text](UpdaterWindow& w) { w.on_status(text); });
}

// Worker side: a change of the status line that has taken effect when the call returns.
void show_line(Run& run, const char* line) {
  vx::win::send_to<UpdaterWindow>(run.queue, run.window, [line](UpdaterWindow& w) { w.set_line(line); });
}

void download_worker(const std::shared_ptr<Run>& run) {
  WinInetTransport transport(stall_period());
  DownloadRequest request{run->settings.host, run->settings.port, "gx.zip", false, 0};
  run->installed = installation::win::installed_release(run->settings.run_directory);
  run->downloaded = download_archive(request, run->download_state, transport, run->sinks);
  run->archive_written = true;
}

void extraction_worker(const std::shared_ptr<Run>& run) {
  show_line(*run, kLineExtracting);
  int extracted = kExtractFailed;
  if (run->downloaded.complete) {
    const UpdaterSettings& settings = run->settings;
    // A program starting meanwhile must not recover the installation under way; the viewer
    // opened at the end finds the lock free again.
    vx::win::InstallLock lock(settings.run_directory, kInstallLockWaitMs);
    // Checked as it lies on disk, held so that nothing can change it before the extraction
    // has read it.
    std::unique_ptr<installation::InputFile> held =
        hold_downloaded_archive(run->downloaded.file, run->publisher, run->installed, run->release);
    if (lock.owned() && held) {
      // The entry shows the release in the same transaction as the files.
      installation::win::UserRegistration registration;
      const Version release = run->release;
      extracted = extract_archive(
          run->downloaded.file, vx::with_trailing_backslash(settings.run_directory),
          [run](int percent) {
            vx::win::post_to<UpdaterWindow>(run->queue, run->window,
                                            [percent](UpdaterWindow& w) { w.set_progress(percent); });
          },
          release, &registration, [release](const vx::Text& staged_viewer) {
            // The program inside is the release the signature names: a mis-signed archive
            // would otherwise reopen every rollback above it.
            return installation::win::installed_version(staged_viewer) == std::optional<Version>(release);
          });
    }
    if (held) store_archive(std::move(held), run->downloaded.file, settings.archive_path);
  }
  finish(*run, extracted == kExtractDone);
}

// The end of every run: the outcome on the status line, long enough to be read (a failed
// update must be seen, not flash by); then the window ends the run (end_run) at once, or at
// its next tick should the word not reach it.
void finish(Run& run, bool updated) {
  show_line(run, updated ? kLineExtracted : kLineFailed);
  vx::win::post_to<UpdaterWindow>(run.queue, run.window, [](UpdaterWindow& w) { w.set_progress(100); });
  Sleep(kFinalStatusPauseMs);
  run.ended = updated ? kUpdated : kFailed;
  vx::win::post_to<UpdaterWindow>(run.queue, run.window, [](UpdaterWindow& w) { w.end_run(); });
}

LRESULT UpdaterWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      on_create();
      return 0;
    case WM_ERASEBKGND:
      if (vx::win::paint_background_picture(window_, reinterpret_cast<HDC>(wparam))) return 1;
      break;
    case WM_COMMAND:
      on_command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_TIMER:
      if (wparam == vx::win::Timer::kId) on_tick();
      return 0;
    case WM_DESTROY:
      // The workers hold the run, not the window: the process ends with the window without
      // waiting for them.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window_, message, wparam, lparam);
}

}  // namespace

vx::Text archive_path_in(const vx::Text& folder) { return vx::with_trailing_backslash(folder) + "gx.zip"; }

HWND open_updater_window(HINSTANCE instance, const vx::win::GuiQueue& queue, const UpdaterSettings& settings) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_UPDATE));
  UpdaterWindow::Parameters parameters{queue, settings};
  HWND window = vx::win::create_centred_window(instance, kWindow, nullptr, vx::win::object_procedure<UpdaterWindow>,
                                               icon, &parameters);
  if (!window) return nullptr;
  vx::win::apply_window_settings(window, {true, true});
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

}  // namespace updater::win
