/*
 * Hosts the system web-browser control inside a child window of its own class. create makes the
 * window and a Site that answers the control's OLE container calls, then the control itself, which
 * it activates in place. When asked, it also connects an EventSink that cancels new windows. The
 * destructor takes these apart in reverse order. The Site and the sink count references but are
 * freed only by delete in ~BrowserHost. Free functions find the control's inner document window,
 * swallow its right-button messages and set the program's browser-emulation value.
 */
#include "viewer/win/browser_host.h"

#include "shared/paths.h"
#include "shared/win/window_builder.h"
#include "shared/win/window_settings.h"

#include <commctrl.h>
#include <exdispid.h>
#include <ole2.h>
#include <olectl.h>

#include <string>

namespace viewer::win {

namespace {

constexpr char kHostClass[] = "VexoraBrowserHost";
constexpr UINT_PTR kRightButtonFilterId = 1;

// Converts with the system ANSI code page: the first call measures and the second fills. An empty
// text gives an empty string.
std::wstring wide(const vx::Text& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

// Passing -1 makes the measured length count the terminating zero, which the result leaves out. A
// null text or a failed measure gives an empty text.
vx::Text narrow(const wchar_t* text) {
  if (!text) return vx::Text();
  int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  vx::Text result(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), length, nullptr, nullptr);
  return result;
}

// The host window has no behaviour of its own: every message goes to the default procedure.
LRESULT CALLBACK host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

void register_host_class(HINSTANCE instance) {
  vx::win::register_control_class(instance, kHostClass, host_procedure, IDC_ARROW,
                                  static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// Returning 0 for both right-button messages keeps them from the window's own procedure. On
// WM_NCDESTROY the subclass is removed before the message is passed on, while the window still
// exists.
LRESULT CALLBACK right_button_filter(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) return 0;
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, right_button_filter, kRightButtonFilterId);
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

// The client site, in-place site and in-place frame the control talks to: it lives in the
// host window and never moves. It offers the page the keys the window would act on (Esc),
// through the in-place active object, as a container does.
class BrowserHost::Site final : public IOleClientSite,
                                public IOleInPlaceSite,
                                public IOleInPlaceFrame,
                                public vx::win::KeyTaker {
 public:
  explicit Site(HWND host) : host_(host) {}

  // The control, asked for its in-place active object while its page has named none.
  void set_object(IOleObject* object) { object_ = object; }
  void forget_object() { object_.Reset(); }

  // KeyTaker: the page used the key when its TranslateAccelerator says S_OK.
  bool take_key(const MSG& message) override {
    // The active object the page named comes first; before one is named, the control itself is
    // asked for its in-place active object. The message is copied because TranslateAccelerator
    // takes a non-const pointer.
    Microsoft::WRL::ComPtr<IOleInPlaceActiveObject> active = active_;
    if (!active && (!object_ || FAILED(object_.As(&active)))) return false;
    MSG copy = message;
    return active->TranslateAccelerator(&copy) == S_OK;
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    // IOleWindow resolves through the in-place site and IOleInPlaceUIWindow through the frame.
    // Both bases share the one GetWindow, so either pointer reports the host window.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
      *object = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleInPlaceSite || iid == IID_IOleWindow)
      *object = static_cast<IOleInPlaceSite*>(this);
    else if (iid == IID_IOleInPlaceFrame || iid == IID_IOleInPlaceUIWindow)
      *object = static_cast<IOleInPlaceFrame*>(this);
    else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // Owned by the BrowserHost, which outlives the control's use of it: the control's
  // references are counted but never free the object.
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (shared by the site and the frame)
  STDMETHODIMP GetWindow(HWND* window) override {
    *window = host_;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // The control gets the frame with the reference an out pointer carries, hence the AddRef. It
  // also gets no document window, the host's whole client area as both position and clip, the
  // host's top-level ancestor as frame window, and no accelerator table.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
    *document = nullptr;
    GetClientRect(host_, position);
    GetClientRect(host_, clip);
    info->fMDIApp = FALSE;
    info->hwndFrame = GetAncestor(host_, GA_ROOT);
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow / IOleInPlaceFrame: no toolbars, menus or status line of ours.
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  // The object that is UI-active in the control (its page) names itself here, and takes the
  // keys from then on.
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR) override {
    active_ = active;
    return S_OK;
  }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  // S_FALSE: the frame handles none of the keys the control passes up.
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

 private:
  HWND host_;
  ULONG references_ = 1;
  Microsoft::WRL::ComPtr<IOleObject> object_;
  Microsoft::WRL::ComPtr<IOleInPlaceActiveObject> active_;
};

// DWebBrowserEvents2 of the browser pane: BeforeNavigate2 allowed, NewWindow2 cancelled.
class BrowserHost::EventSink final : public IDispatch {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the BrowserHost, which outlives the control's use of it: the control's
  // references are counted but never free the object.
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Every other event, BeforeNavigate2 among them, is answered S_OK with its arguments untouched,
  // which lets navigations through.
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    // NewWindow2(ppDisp, Cancel): arguments come in reverse order, Cancel first.
    if (member == DISPID_NEWWINDOW2 && parameters && parameters->cArgs >= 2 &&
        parameters->rgvarg[0].vt == (VT_BYREF | VT_BOOL))
      *parameters->rgvarg[0].pboolVal = VARIANT_TRUE;
    return S_OK;
  }

 private:
  ULONG references_ = 1;
};

std::unique_ptr<BrowserHost> BrowserHost::create(HWND parent, int id, RECT place, const vx::Text& address,
                                                 bool refuse_new_windows) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
  register_host_class(instance);
  std::unique_ptr<BrowserHost> host(new BrowserHost());
  host->host_ = CreateWindowExA(0, kHostClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, place.left, place.top,
                                place.right - place.left, place.bottom - place.top, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  // From here on, each failure returns null and the unique_ptr's deletion runs ~BrowserHost, which
  // takes apart whatever has been made so far.
  if (!host->host_) return nullptr;
  // The site needs the host window, so it is made after the window and before the control, which
  // is handed the site at once.
  host->site_ = new Site(host->host_);
  if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                              reinterpret_cast<void**>(host->object_.GetAddressOf()))))
    return nullptr;
  // The client site is set before the in-place activation below, which asks the site for its
  // window context.
  host->object_->SetClientSite(static_cast<IOleClientSite*>(host->site_));
  host->site_->set_object(host->object_.Get());
  // The site is registered as the host window's key taker; the destructor clears this first.
  vx::win::set_key_taker(host->host_, host->site_);
  RECT area;
  GetClientRect(host->host_, &area);
  host->object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(host->site_), 0,
                        host->host_, &area);
  if (FAILED(host->object_.As(&host->browser_))) return nullptr;
  host->browser_->put_Left(0);
  host->browser_->put_Top(0);
  // The client rectangle starts at 0,0, so its right and bottom are the width and height.
  host->browser_->put_Width(area.right);
  host->browser_->put_Height(area.bottom);

  VARIANT zoom;
  VariantInit(&zoom);
  zoom.vt = VT_I4;
  zoom.lVal = 2;
  host->browser_->ExecWB(OLECMDID_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &zoom, nullptr);
  host->browser_->put_Offline(VARIANT_FALSE);
  host->browser_->put_Silent(VARIANT_FALSE);

  // Without refuse_new_windows, or when the control offers no DWebBrowserEvents2 connection point,
  // no sink is made and the control handles new windows as it would by itself.
  if (refuse_new_windows) {
    Microsoft::WRL::ComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(host->browser_.As(&container)) &&
        SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, host->events_.GetAddressOf()))) {
      host->sink_ = new EventSink();
      host->events_->Advise(host->sink_, &host->cookie_);
    }
  }
  // Navigates last, once any sink is connected, so new windows from the first page are already
  // refused.
  host->navigate(address);
  return host;
}

BrowserHost::~BrowserHost() {
  // The key taker is cleared first, so no key reaches the site while the control is being taken
  // apart.
  if (host_) vx::win::set_key_taker(host_, nullptr);
  if (site_) site_->forget_object();
  if (events_) {
    // The sink is disconnected with the cookie Advise gave, before the browser reference goes.
    events_->Unadvise(cookie_);
    events_.Reset();
  }
  browser_.Reset();
  if (object_) {
    // Closing without saving, then clearing the client site, ends the control's use of the site
    // before the site is deleted below.
    object_->Close(OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
    object_.Reset();
  }
  // The control is gone: nothing refers to the site or the sink any more.
  delete sink_;
  delete site_;
  if (host_) DestroyWindow(host_);
}

void BrowserHost::navigate(const vx::Text& address) {
  if (!browser_) return;
  // The BSTR is built through the ANSI code page and freed after Navigate; one VT_EMPTY variant
  // serves for all four optional arguments.
  BSTR url = SysAllocString(wide(address.empty() ? vx::Text("about:blank") : address).c_str());
  VARIANT empty;
  VariantInit(&empty);
  browser_->Navigate(url, &empty, &empty, &empty, &empty);
  SysFreeString(url);
}

vx::Text BrowserHost::location() const {
  BSTR url = nullptr;
  // Empty when there is no browser or the control cannot report its address; the BSTR the control
  // returns is freed here.
  if (!browser_ || FAILED(browser_->get_LocationURL(&url))) return vx::Text();
  vx::Text result = narrow(url);
  SysFreeString(url);
  return result;
}

HWND find_document_window(HWND host) {
  // Each link is looked up only under the one before it, as the first child of that class; a null
  // at any step ends the chain.
  HWND embedding = FindWindowExA(host, nullptr, "Shell Embedding", nullptr);
  HWND view = embedding ? FindWindowExA(embedding, nullptr, "Shell DocObject View", nullptr) : nullptr;
  return view ? FindWindowExA(view, nullptr, "Internet Explorer_Server", nullptr) : nullptr;
}

void install_right_button_filter(HWND window) { SetWindowSubclass(window, right_button_filter, kRightButtonFilterId, 0); }

void use_current_browser_engine() {
  char path[MAX_PATH * 2] = {};
  // The registry value is named by what vx::module_file_name makes of the program's full path.
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  const vx::Text file_name = vx::module_file_name(vx::Text(path, length));
  HKEY key = nullptr;
  // Creates the feature key under the current user when it is absent; if the key cannot be opened,
  // nothing is written.
  if (RegCreateKeyExA(HKEY_CURRENT_USER,
                      "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION", 0,
                      nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // The current engine in its standards mode, whatever document mode a page declares.
  const DWORD mode = 11001;
  // Written under that name as a DWORD; the key is closed whether or not the write worked.
  RegSetValueExA(key, file_name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode);
  RegCloseKey(key);
}

}  // namespace viewer::win
