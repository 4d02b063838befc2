// The idle benchmark's helper (bench/idle_bench.sh runs it under Wine, in the viewer's
// session): waits for the viewer's main window and its recommendation pop-up, waits until the
// pop-up has faded in (it takes input then), closes it, and says so. Exit code 0 when the
// pop-up was closed, 1 when a window did not come within a minute.
#include <windows.h>

#include <cstdio>

namespace {

constexpr DWORD kPatienceMs = 60000;

template <typename Ready>
bool wait_for(Ready ready) {
  const DWORD start = GetTickCount();
  while (!ready()) {
    if (GetTickCount() - start > kPatienceMs) return false;
    Sleep(50);  // a sampler's pace
  }
  return true;
}

}  // namespace

int main() {
  HWND popup = nullptr;
  const bool shown = wait_for([] { return FindWindowA("VexoraMainWindow", nullptr) != nullptr; }) &&
                     wait_for([&] { return (popup = FindWindowA("VexoraPopup", nullptr)) && IsWindowEnabled(popup); });
  if (!shown) {
    std::printf("no pop-up came\n");
    return 1;
  }
  PostMessageA(popup, WM_CLOSE, 0, 0);
  if (!wait_for([&] { return !IsWindow(popup); })) return 1;
  std::printf("pop-up closed\n");
  return 0;
}
