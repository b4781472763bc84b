#include "host/sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// RENDER names its handles Picture, as we name the monitor's picture.
#define Picture XRenderPicture
#include <X11/extensions/Xrender.h>
#undef Picture
#ifdef MVX_HAVE_XSHM
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/change_rects.h"
#include "host/host.h"
#include "art/window_icon.h"

namespace {

// The window can vanish at any moment: XScreenSaver destroys its window as it
// sends SIGTERM, a user closes ours with xkill or a window manager's force
// quit, the X server goes away. Xlib's default handlers then print an error
// dump and exit(1); ours note it, and the run ends as after a SIGTERM.
const char* volatile g_lost = nullptr;   // why, once the window is gone
bool g_foreign = false;
unsigned long g_window = 0;   // ours; errors about other resources are not about it
int g_shm_major = 0;          // MIT-SHM's request code once we use it
bool g_shm_failed = false;    // an MIT-SHM request failed (a server that cannot share our memory)

int OnXError(Display*, XErrorEvent* e) {
  if (g_shm_major != 0 && e->request_code == g_shm_major) g_shm_failed = true;
  const bool about_ours = (e->error_code == BadDrawable || e->error_code == BadWindow) && e->resourceid == g_window;
  // XScreenSaver's window: any of these means it is gone.
  const bool about_foreign =
      g_foreign && (e->error_code == BadDrawable || e->error_code == BadWindow || e->error_code == BadMatch);
  if (about_ours || about_foreign) {
    if (g_lost == nullptr) g_lost = "the window was closed from outside";
    if (g_foreign) RequestStopFromSignal();
  }
  return 0;
}

int OnXIoError(Display*) {
  if (g_lost == nullptr) g_lost = "the connection to the X server was lost";
  if (g_foreign) RequestStopFromSignal();
  return 0;
}

// Returning here, Xlib marks the display dead instead of ending the process;
// nothing may use it afterwards.
void OnXIoErrorExit(Display*, void*) {}

#ifdef MVX_HAVE_XSHM
// One shared put of the rectangles' bounding box, clipped to them: a request
// and its handling in the server cost as much as a few hundred pixels copied.
// `clipped` says whether the GC holds a clip from the put before.
void PutClipped(Display* d, Drawable to, GC gc, XImage* image, const std::vector<SDL_Rect>& rects,
                std::vector<XRectangle>& clip, bool& clipped) {
  int x0 = rects[0].x, y0 = rects[0].y, x1 = x0, y1 = y0;
  clip.clear();
  for (const SDL_Rect& r : rects) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.w);
    y1 = std::max(y1, r.y + r.h);
    clip.push_back(XRectangle{static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.w),
                              static_cast<unsigned short>(r.h)});
  }
  if (rects.size() > 1) {
    XSetClipRectangles(d, gc, 0, 0, clip.data(), static_cast<int>(clip.size()), Unsorted);
    clipped = true;
  } else if (clipped) {
    XSetClipMask(d, gc, None);
    clipped = false;
  }
  XShmPutImage(d, to, gc, image, x0, y0, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
               True);
}

// A w x h image of 32-bit pixels in memory the server shares, attached; null
// where it cannot be had (a server elsewhere, or one that may not read our
// memory, fails the attach). `major` is the extension's request code, by
// which the error handler tells that failure from others.
XImage* AttachSharedImage(Display* d, Visual* visual, int w, int h, int major, bool read_only, XShmSegmentInfo& info) {
  info = XShmSegmentInfo{};
  XImage* image =
      XShmCreateImage(d, visual, 24, ZPixmap, nullptr, &info, static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (image == nullptr) return nullptr;
  if (image->bits_per_pixel != 32 || image->bytes_per_line != w * 4) {
    XDestroyImage(image);
    return nullptr;
  }
  info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
  void* memory = info.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(info.shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    if (info.shmid >= 0) shmctl(info.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    info = XShmSegmentInfo{};
    return nullptr;
  }
  info.shmaddr = image->data = static_cast<char*>(memory);
  info.readOnly = read_only ? True : False;
  g_shm_major = major;
  g_shm_failed = false;
  XShmAttach(d, &info);
  XSync(d, False);   // a failed attach is reported here
  // Removed now, gone once the server and we have let go (also after a crash).
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (g_shm_failed || g_lost != nullptr) {
    shmdt(memory);
    image->data = nullptr;   // our memory, not Xlib's to free
    XDestroyImage(image);
    info = XShmSegmentInfo{};
    return nullptr;
  }
  return image;
}

// Until `done` finds the server's report that it has taken the last put from
// a shared image (a tenth of a second at most: a server that stopped
// answering gets a torn picture, not a hung saver).
void WaitForCompletion(Display* d, Bool (*done)(Display*, XEvent*, XPointer), XPointer state) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (g_lost == nullptr) {
    XEvent e;
    if (XCheckIfEvent(d, &e, done, state)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
}
#endif

// A real GPU: a render node of the kernel's DRM. Software GL (llvmpipe)
// presents at many times the cost of the plain surface.
bool HaveRenderNode() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

bool IsSoftwareGl(const char* renderer) {
  if (renderer == nullptr) return true;
  for (const char* name : {"llvmpipe", "softpipe", "Software", "SWR", "swrast"}) {
    if (std::strstr(renderer, name) != nullptr) return true;
  }
  return false;
}

// SDL scancode -> set-1 make code (0: not a PC key).
uint8_t ToSet1(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
    static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return kLetters[s - SDL_SCANCODE_A];
  }
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return static_cast<uint8_t>(0x02 + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return static_cast<uint8_t>(0x3B + (s - SDL_SCANCODE_F1));
  switch (s) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return 0x1D;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return 0x38;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_UP: return 0x48;
    case SDL_SCANCODE_DOWN: return 0x50;
    case SDL_SCANCODE_LEFT: return 0x4B;
    case SDL_SCANCODE_RIGHT: return 0x4D;
    case SDL_SCANCODE_HOME: return 0x47;
    case SDL_SCANCODE_END: return 0x4F;
    case SDL_SCANCODE_PAGEUP: return 0x49;
    case SDL_SCANCODE_PAGEDOWN: return 0x51;
    case SDL_SCANCODE_INSERT: return 0x52;
    case SDL_SCANCODE_DELETE: return 0x53;
    default: return 0;
  }
}

class SdlWindow : public Presenter {
 public:
  ~SdlWindow() override {
    // A dead display must not be touched again: the process is about to end anyway.
    if (g_lost != nullptr && !foreign_) {
      ReleaseShmMemory();
      ReleaseXRenderShm();
      return;
    }
    TearDownShm();
    TearDownXRender();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (source_) SDL_FreeSurface(source_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Open(const WindowOptions& o, std::string& error) {
    smooth_ = o.smooth;
    // The plain surface path unless a real GPU takes the picture (below).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    // Without a reachable display SDL falls back to windows nobody can see.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (asked == nullptr || *asked == 0) &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      const char* display = SDL_getenv("DISPLAY");
      error = std::string("cannot open a window: no display reachable") +
              (display != nullptr ? std::string(" at DISPLAY=") + display : std::string());
      return false;
    }
    if (o.foreign_window != 0) {
      foreign_ = g_foreign = true;
      window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(o.foreign_window)));
      if (window_ == nullptr) {
        error = std::string("cannot draw into X window: ") + SDL_GetError();
        return false;
      }
      SDL_ShowCursor(SDL_DISABLE);
      WatchX();
      own_shm_ = x_render_ = !RendererForced("surface");
      server_scales_always_ = x_render_ && RendererForced("xrender");
      return true;
    }
    SDL_DisplayMode desktop{};
    int screen_w = 1920, screen_h = 1080;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
      screen_w = desktop.w;
      screen_h = desktop.h;
    }
    int scale = 0, x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = 0, h = 0;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (o.fullscreen) {
      // The window manager makes it full screen; without one the window's own
      // size and place already cover the screen.
      flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
      x = y = 0;
      w = screen_w;
      h = screen_h;
    } else {
      scale = WindowScale(o.scale, screen_w, screen_h);
      if (o.scale > scale) {
        std::fprintf(stderr, "%s: --scale %d does not fit the %dx%d screen; using %d\n",
                     o.program.empty() ? program_invocation_short_name : o.program.c_str(), o.scale, screen_w,
                     screen_h, scale);
      }
      w = 320 * scale;
      h = 240 * scale;
    }
    const bool gpu = WantGpu();
    if (gpu) flags |= SDL_WINDOW_OPENGL;
    flags |= SDL_WINDOW_HIDDEN;   // shown with its icon already set: a window manager reads it at the map
    window_ = SDL_CreateWindow(o.title.c_str(), x, y, w, h, flags);
    if (window_ == nullptr) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    if (gpu && !OpenRenderer()) {
      // Software GL after all: a fresh window for the surface path.
      SDL_DestroyWindow(window_);
      window_ = SDL_CreateWindow(o.title.c_str(), x, y, w, h, flags & ~SDL_WINDOW_OPENGL);
      if (window_ == nullptr) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
      }
    }
    // MENUVOX_RENDERER=surface keeps SDL's window surface (to compare them).
    x_render_ = renderer_ == nullptr && !RendererForced("surface");
    server_scales_always_ = x_render_ && RendererForced("xrender");
    own_shm_ = x_render_;
    SetIcon();
    WatchX();   // before anyone can see the window, and so close it
    SDL_ShowWindow(window_);
    SDL_ShowCursor(SDL_DISABLE);   // the saver owns the pointer over its window
    return true;
  }

  void Present(const Picture& p) override {
    if (g_lost != nullptr) return;
    full_ = true;
    Draw(p, nullptr);
  }

  void PresentChanges(const Picture& p, const VgaChanges& changed) override {
    if (g_lost != nullptr) return;
    Draw(p, &changed);
  }

  bool Visible() const override {
    if (g_lost != nullptr) return false;
    return (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
  }

  bool TakeRepaint() override {
    const bool r = repaint_;
    repaint_ = false;
    return r;
  }

  void Poll(std::vector<HostInput>& out, int driver_width, int driver_height) override {
    if (g_lost != nullptr) {
      // Reported once; SDL must not read from a dead display again.
      if (!lost_reported_ && !foreign_) {
        lost_reported_ = true;
        HostInput in{HostInput::Kind::WindowLost};
        in.why = g_lost;
        out.push_back(in);
      }
      return;
    }
    SDL_Event e;
    while (g_lost == nullptr && SDL_PollEvent(&e)) {
      if (e.type == SDL_SYSWMEVENT && e.syswm.msg != nullptr && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = e.syswm.msg->msg.x11.event;
        if (shm_.image != nullptr && x.type == shm_.completion) shm_.pending = false;
        if (IsXRenderCompletion(x, xr_)) xr_.pending = false;
        if (x.type == DestroyNotify && x.xdestroywindow.window == x_window_ && g_lost == nullptr) {
          g_lost = "the window was closed from outside";
          if (foreign_) RequestStopFromSignal();
        }
        continue;
      }
      if (e.type == SDL_WINDOWEVENT) {
        switch (e.window.event) {
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            repaint_ = true;   // uncovered or back: the picture must be drawn whole, changing or not
            break;
          default:
            break;
        }
      }
      if (foreign_) continue;   // XScreenSaver ends a hack with a signal; its window's input is not ours
      switch (e.type) {
        case SDL_QUIT:
          out.push_back(HostInput{HostInput::Kind::Quit});
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.push_back(HostInput{HostInput::Kind::Quit});
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          const uint8_t scan = ToSet1(e.key.keysym.scancode);
          if (scan != 0) {
            HostInput in{HostInput::Kind::Key};
            in.scan = scan;
            in.down = e.type == SDL_KEYDOWN;
            out.push_back(in);
          }
          break;
        }
        case SDL_MOUSEMOTION: {
          // Window pixels to driver units across the picture.
          const int dw = dest_.w > 0 ? dest_.w : 640, dh = dest_.h > 0 ? dest_.h : 480;
          fx_ += static_cast<double>(e.motion.xrel) * driver_width / dw;
          fy_ += static_cast<double>(e.motion.yrel) * driver_height / dh;
          const int dx = static_cast<int>(std::trunc(fx_)), dy = static_cast<int>(std::trunc(fy_));
          fx_ -= dx;
          fy_ -= dy;
          if (dx != 0 || dy != 0) {
            HostInput in{HostInput::Kind::MouseMove};
            in.dx = dx;
            in.dy = dy;
            out.push_back(in);
          }
          break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                        : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
          if (b >= 0) {
            HostInput in{HostInput::Kind::MouseButton};
            in.button = static_cast<uint8_t>(b);
            in.down = e.type == SDL_MOUSEBUTTONDOWN;
            out.push_back(in);
          }
          break;
        }
        default:
          break;
      }
    }
  }

  int RefreshHz() const override {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 60;
  }

 private:
  // The largest whole scale whose 4:3 window fits: in 80 % of the screen when
  // asked to fit (0), in the whole screen when a scale was given.
  static int WindowScale(int asked, int screen_w, int screen_h) {
    const int fit = std::max(1, std::min(screen_w * 4 / 5 / 320, screen_h * 4 / 5 / 240));
    if (asked <= 0) return fit;
    const int most = std::max(1, std::min(screen_w / 320, screen_h / 240));
    return std::min(asked, most);
  }

  // MENUVOX_RENDERER=gpu, =surface or =xrender overrides the choice (to compare them).
  static bool RendererForced(const char* path) {
    const char* forced = std::getenv("MENUVOX_RENDERER");
    return forced != nullptr && std::strcmp(forced, path) == 0;
  }

  static bool WantGpu() {
    if (RendererForced("gpu")) return true;
    if (RendererForced("surface")) return false;
    return HaveRenderNode();
  }

  bool OpenRenderer() {
    const bool insist = RendererForced("gpu");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, smooth_ ? "linear" : "nearest");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ == nullptr) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = get_string != nullptr ? reinterpret_cast<const char*>(get_string(0x1F01)) : nullptr;  // GL_RENDERER
    if (!insist && IsSoftwareGl(name)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
      return false;
    }
    return true;
  }

  void SetIcon() {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(kWindowIcon), kWindowIconSize,
                                                           kWindowIconSize, 32, kWindowIconSize * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }

  // Our own error handlers on SDL's display, and its raw events to see the
  // window destroyed from outside.
  void WatchX() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
      x_window_ = g_window = info.info.x11.window;
      XSetErrorHandler(&OnXError);
      XSetIOErrorHandler(&OnXIoError);
      XSetIOErrorExitHandler(info.info.x11.display, &OnXIoErrorExit, nullptr);
      SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
  }

  // 4:3 inside the window, black around it.
  static SDL_Rect Letterbox(int w, int h) {
    SDL_Rect dest;
    if (w * 3 > h * 4) {
      dest.h = h;
      dest.w = h * 4 / 3;
    } else {
      dest.w = w;
      dest.h = w * 3 / 4;
    }
    dest.x = (w - dest.w) / 2;
    dest.y = (h - dest.h) / 2;
    return dest;
  }

  // Picture columns x0..x1-1 of a row through the DAC table into window
  // pixels; `out` is the window row at the picture's left edge.
  void ConvertRow(const uint8_t* in, int x0, int x1, Uint32* out, const Uint32* lut) const {
    out += xstart_[static_cast<size_t>(x0)];
    switch (repeat_) {
      case 1:   // a 640-wide picture in a 640-wide window
        for (int x = x0; x < x1; ++x) *out++ = lut[in[x]];
        break;
      case 2:
        for (int x = x0; x < x1; ++x, out += 2) out[0] = out[1] = lut[in[x]];
        break;
      case 0: {   // not a whole multiple: each column covers xmap_ window columns
        int x = x0;
        if (widest_column_ <= 8) {
          // Eight copies at a time while eight window columns are left: the
          // next column writes over those beyond its own.
          const Uint32* end = out + (xstart_[static_cast<size_t>(x1)] - xstart_[static_cast<size_t>(x0)]);
          for (; x < x1 && end - out >= 8; ++x) {
            const Uint32 v = lut[in[x]];
            for (int n = 0; n < 8; ++n) out[n] = v;
            out += xmap_[static_cast<size_t>(x)];
          }
        }
        for (; x < x1; ++x) {
          const Uint32 v = lut[in[x]];
          for (int n = xmap_[static_cast<size_t>(x)]; n > 0; --n) *out++ = v;
        }
        break;
      }
      default:
        for (int x = x0; x < x1; ++x) {
          const Uint32 v = lut[in[x]];
          for (int n = 0; n < repeat_; ++n) *out++ = v;
        }
        break;
    }
  }

  void MapColumns(const Picture& p, int dest_w) {
    if (xmap_dest_ == dest_w && xmap_width_ == p.width) return;
    xmap_.assign(static_cast<size_t>(p.width), 0);
    for (int x = 0; x < dest_w; ++x) ++xmap_[static_cast<size_t>(x * p.width / dest_w)];
    xstart_.assign(static_cast<size_t>(p.width) + 1, 0);
    for (int x = 0; x < p.width; ++x) xstart_[static_cast<size_t>(x) + 1] = xstart_[static_cast<size_t>(x)] + xmap_[static_cast<size_t>(x)];
    xmap_width_ = p.width;
    xmap_dest_ = dest_w;
    repeat_ = dest_w % p.width == 0 ? dest_w / p.width : 0;
    widest_column_ = *std::max_element(xmap_.begin(), xmap_.end());
  }

  // The changed parts of the picture as rectangles of picture pixels into rects_.
  void PlanRects(const Picture& p, const VgaChanges* changed, const SDL_Rect& dest) {
    rects_.clear();
    if (changed == nullptr) {
      rects_.push_back(SDL_Rect{0, 0, p.width, p.height});
      return;
    }
    const double cost = static_cast<double>(dest.w) * dest.h / (static_cast<double>(p.width) * p.height);
    for (const ChangeRect& r : planner_.Plan(*changed, p.width, p.height, cost)) {
      rects_.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
    }
  }

  // The changed rows as runs of whole rows (a texture takes whole rows).
  static void ChangedRows(const Picture& p, const VgaChanges* changed, std::vector<SDL_Rect>& rows) {
    rows.clear();
    for (int y = 0; y < p.height; ++y) {
      if (changed != nullptr && !changed->RowChanged(y)) continue;
      if (!rows.empty() && rows.back().y + rows.back().h == y) ++rows.back().h;
      else rows.push_back(SDL_Rect{0, y, p.width, 1});
    }
  }

  void Draw(const Picture& p, const VgaChanges* changed) {
    if (renderer_ != nullptr) {
      DrawWithRenderer(p, changed);
      return;
    }
    // Measured under Xvfb (bench/window_cost): the server's scaling pays on
    // 4K screens, where our own scaling writes 6 million pixels a picture,
    // and where a picture pixel becomes 20 window pixels or more (320x200 on
    // 1920x1080) unless most of the picture changes at every present (palette
    // cycling), which our own row copies take faster; below, and for 640x480
    // up to 1920x1080, our own costs less.
    constexpr long kServerScalesFrom = 3000000;   // window pixels of the picture
    constexpr long kServerScalesPixelsFrom = 20;   // window pixels of a picture pixel
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    const SDL_Rect box = Letterbox(ww, wh);
    const long shown = static_cast<long>(box.w) * box.h;
    if (shown < kServerScalesFrom && changed != nullptr) NoteChangedShare(p, *changed);
    const bool server_scales =
        x_render_ && (server_scales_always_ || shown >= kServerScalesFrom ||
                      (shown >= kServerScalesPixelsFrom * p.width * p.height && !mostly_whole_));
    if (server_scales != last_server_scaled_) {
      last_server_scaled_ = server_scales;
      if (server_scales) TearDownShm();
      else WaitForXRenderPut();   // its completion is not left for the other image's wait to take
      full_ = true;
      changed = nullptr;
      dest_ = SDL_Rect{-1, -1, 0, 0};
    }
    if (server_scales && DrawWithXRender(p, changed)) return;
    if (ww <= 0 || wh <= 0) return;
    // Our own shared image where we can, else SDL's window surface.
    const bool own = !smooth_ && OwnShm(ww, wh);
    SDL_Surface* screen = nullptr;
    int screen_w = 0, screen_h = 0;
    if (own) {
      screen_w = shm_.width;
      screen_h = shm_.height;
    } else {
      screen = SDL_GetWindowSurface(window_);
      if (screen == nullptr) return;
      screen_w = screen->w;
      screen_h = screen->h;
    }
    const SDL_Rect dest = Letterbox(screen_w, screen_h);
    const bool moved = dest.x != dest_.x || dest.y != dest_.y || dest.w != dest_.w || dest.h != dest_.h ||
                       p.width != last_width_ || p.height != last_height_;
    if (moved || full_) {
      if (own) std::memset(shm_.image->data, 0, static_cast<size_t>(shm_.image->bytes_per_line) * screen_h);
      else SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
      changed = nullptr;
    }
    dest_ = dest;
    last_width_ = p.width;
    last_height_ = p.height;
    full_ = false;
    // Through the DAC once per present: a table of 256 native pixels.
    Uint32 lut[256];
    for (int i = 0; i < 256; ++i) {
      lut[i] = own ? (Uint32{p.rgb[i * 3]} << 16) | (Uint32{p.rgb[i * 3 + 1]} << 8) | p.rgb[i * 3 + 2]
                   : SDL_MapRGB(screen->format, p.rgb[i * 3], p.rgb[i * 3 + 1], p.rgb[i * 3 + 2]);
    }
    if (!own && (smooth_ || screen->format->BytesPerPixel != 4)) {
      PresentThroughSdl(p, screen, lut);
      SDL_UpdateWindowSurface(window_);
      return;
    }
    MapColumns(p, dest.w);
    PlanRects(p, changed, dest);
    uint8_t* base = nullptr;
    int pitch = 0;
    if (own) {
      base = reinterpret_cast<uint8_t*>(shm_.image->data);
      pitch = shm_.image->bytes_per_line;
    } else {
      SDL_LockSurface(screen);
      base = static_cast<uint8_t*>(screen->pixels);
      pitch = screen->pitch;
    }
    window_rects_.clear();
    for (const SDL_Rect& r : rects_) {
      // Window rows y0..y1-1 show picture rows r.y..r.y+r.h-1 (nearest row),
      // window columns x0..x1-1 picture columns r.x..r.x+r.w-1.
      const int y0 = (r.y * dest.h + p.height - 1) / p.height;
      const int y1 = ((r.y + r.h) * dest.h + p.height - 1) / p.height;
      const int x0 = xstart_[static_cast<size_t>(r.x)], x1 = xstart_[static_cast<size_t>(r.x + r.w)];
      int previous = -1;
      Uint32* previous_row = nullptr;
      for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<Uint32*>(base + (dest.y + y) * pitch) + dest.x;
        const int sy = y * p.height / dest.h;
        if (sy == previous) {
          std::memcpy(row + x0, previous_row + x0, static_cast<size_t>(x1 - x0) * 4);
        } else {
          ConvertRow(p.pixels.data() + static_cast<size_t>(sy) * p.width, r.x, r.x + r.w, row, lut);
        }
        previous = sy;
        previous_row = row;
      }
      window_rects_.push_back(SDL_Rect{dest.x + x0, dest.y + y0, x1 - x0, y1 - y0});
    }
    if (own) {
      if (changed == nullptr) window_rects_.assign(1, SDL_Rect{0, 0, screen_w, screen_h});
      PutShm();
      return;
    }
    SDL_UnlockSurface(screen);
    if (changed == nullptr) {
      SDL_UpdateWindowSurface(window_);
    } else if (!window_rects_.empty()) {
      SDL_UpdateWindowSurfaceRects(window_, window_rects_.data(), static_cast<int>(window_rects_.size()));
    }
  }

  // Whether most of the picture changes at every present, as a running share
  // of its blocks (a few seconds' worth), with a margin both ways so that
  // the path does not flip at every fade.
  void NoteChangedShare(const Picture& p, const VgaChanges& changed) {
    const int blocks = (p.width + kChangeBlock - 1) / kChangeBlock;
    long set = 0;
    for (int y = 0; y < p.height; ++y) {
      if (changed.RowChanged(y)) set += __builtin_popcountll(changed.blocks[static_cast<size_t>(y)][0]) +
                                        __builtin_popcountll(changed.blocks[static_cast<size_t>(y)][1]);
    }
    const double share = static_cast<double>(set) / (static_cast<double>(blocks) * p.height);
    // Refreshes without a present changed nothing.
    const Uint64 now = SDL_GetTicks64();
    const double missed = std::min(600.0, static_cast<double>(now - share_noted_ms_) / 16.7 - 1);
    if (missed > 0) changed_share_ *= std::pow(63.0 / 64, missed);
    share_noted_ms_ = now;
    changed_share_ += (share - changed_share_) / 64;
    if (changed_share_ > 0.6) mostly_whole_ = true;
    else if (changed_share_ < 0.3) mostly_whole_ = false;
  }

  // A shared image the size of the window, ours to write once the server has
  // taken the last put from it (its completion event), where the X server can
  // share our memory. The present then costs no round trip: SDL's surface
  // waits for the server (XSync) after every update.
  bool OwnShm(int w, int h) {
#ifdef MVX_HAVE_XSHM
    if (!own_shm_) return false;
    if (shm_.image != nullptr && shm_.width == w && shm_.height == h) {
      WaitForPut();
      return true;
    }
    TearDownShm();
    if (!SetUpShm(w, h)) {
      TearDownShm();
      own_shm_ = false;   // SDL's surface from now on
      return false;
    }
    dest_ = SDL_Rect{-1, -1, 0, 0};   // a new image: drawn whole
    return true;
#else
    (void)w;
    (void)h;
    return false;
#endif
  }

#ifdef MVX_HAVE_XSHM
  bool SetUpShm(int w, int h) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* d = info.info.x11.display;
    const Window win = info.info.x11.window;
    int major = 0, first_event = 0, first_error = 0;
    if (!XShmQueryExtension(d) || !XQueryExtension(d, "MIT-SHM", &major, &first_event, &first_error)) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, win, &attributes)) return false;
    // Pixels are written as 0xRRGGBB: only for the usual true-colour visual.
    const Visual* v = attributes.visual;
    if (attributes.depth != 24 || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF) return false;
    shm_.display = d;
    shm_.window = win;
    shm_.image = AttachSharedImage(d, attributes.visual, w, h, major, false, shm_.info);
    if (shm_.image == nullptr) return false;
    shm_.attached = true;
    shm_.gc = XCreateGC(d, win, 0, nullptr);
    shm_.completion = XShmGetEventBase(d) + ShmCompletion;
    shm_.width = w;
    shm_.height = h;
    return true;
  }

  // Until the server has taken the last put from the image.
  void WaitForPut() {
    if (!shm_.pending) return;
    WaitForCompletion(shm_.display, &IsShmCompletionOf, reinterpret_cast<XPointer>(&shm_));
    shm_.pending = false;
  }

  static Bool IsShmCompletionOf(Display*, XEvent* e, XPointer state) {
    return e->type == reinterpret_cast<const ShmState*>(state)->completion ? True : False;
  }

  void PutShm() {
    if (window_rects_.empty()) return;
    PutClipped(shm_.display, shm_.window, shm_.gc, shm_.image, window_rects_, clip_, shm_.clipped);
    XFlush(shm_.display);
    shm_.pending = true;
  }
#else
  void PutShm() {}
#endif

  void TearDownShm() {
#ifdef MVX_HAVE_XSHM
    if (shm_.display != nullptr && g_lost == nullptr) {
      WaitForPut();
      if (shm_.attached) XShmDetach(shm_.display, &shm_.info);
      if (shm_.gc != nullptr) XFreeGC(shm_.display, shm_.gc);
      XFlush(shm_.display);
    }
    ReleaseShmMemory();
#endif
  }

  // Our side of the image only: what a dead display leaves to free.
  void ReleaseShmMemory() {
#ifdef MVX_HAVE_XSHM
    if (shm_.image != nullptr) {
      if (shm_.image->data != nullptr) shmdt(shm_.image->data);
      shm_.image->data = nullptr;   // our memory, not Xlib's to free
      XDestroyImage(shm_.image);
    }
    shm_ = ShmState{};
#endif
  }

  // The GPU scales: only the changed rows go into the texture.
  void DrawWithRenderer(const Picture& p, const VgaChanges* changed) {
    if (texture_ == nullptr || texture_w_ != p.width || texture_h_ != p.height) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
      if (texture_ == nullptr) return;
      texture_w_ = p.width;
      texture_h_ = p.height;
      changed = nullptr;
    }
    if (full_) changed = nullptr;
    full_ = false;
    Uint32 lut[256];
    for (int i = 0; i < 256; ++i) {
      lut[i] = 0xFF000000u | (Uint32{p.rgb[i * 3]} << 16) | (Uint32{p.rgb[i * 3 + 1]} << 8) | p.rgb[i * 3 + 2];
    }
    MapColumns(p, p.width);   // one texel per picture pixel: the GPU scales
    ChangedRows(p, changed, rects_);
    for (const SDL_Rect& r : rects_) {
      SDL_Rect rows{0, r.y, p.width, r.h};
      void* pixels = nullptr;
      int pitch = 0;
      if (SDL_LockTexture(texture_, &rows, &pixels, &pitch) != 0) continue;
      for (int y = 0; y < r.h; ++y) {
        ConvertRow(p.pixels.data() + static_cast<size_t>(r.y + y) * p.width, 0, p.width,
                   reinterpret_cast<Uint32*>(static_cast<uint8_t*>(pixels) + y * pitch), lut);
      }
      SDL_UnlockTexture(texture_);
    }
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    dest_ = Letterbox(w, h);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest_);
    SDL_RenderPresent(renderer_);
  }

  // Without a GPU the X server scales: only the picture's changed pixels go
  // to it, at the picture's own size, and RENDER draws them whole-pixel (or
  // smoothly) into the window. False when that cannot be set up here.
  bool DrawWithXRender(const Picture& p, const VgaChanges* changed) {
    if (xr_.width != p.width || xr_.height != p.height) {
      if (!SetUpXRender(p.width, p.height)) {
        x_render_ = false;
        return false;
      }
      changed = nullptr;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const SDL_Rect dest = Letterbox(w, h);
    if (dest.w <= 0 || dest.h <= 0) return true;   // nothing to show it in
    const bool moved = dest.x != dest_.x || dest.y != dest_.y || dest.w != dest_.w || dest.h != dest_.h;
    if (moved || full_) changed = nullptr;
    full_ = false;
    Display* d = xr_.display;
    if (moved || changed == nullptr) {
      if (moved) {
        XTransform t{};
        t.matrix[0][0] = XDoubleToFixed(static_cast<double>(p.width) / dest.w);
        t.matrix[1][1] = XDoubleToFixed(static_cast<double>(p.height) / dest.h);
        t.matrix[2][2] = XDoubleToFixed(1);
        XRenderSetPictureTransform(d, xr_.source, &t);
        MapSampledPixels(t.matrix[0][0], p.width, dest.w, xr_.first_x, xr_.end_x);
        MapSampledPixels(t.matrix[1][1], p.height, dest.h, xr_.first_y, xr_.end_y);
      }
      SetXRenderWindowClip(nullptr, 0);
      const XRenderColor black{0, 0, 0, 0xFFFF};
      XRenderFillRectangle(d, PictOpSrc, xr_.window, &black, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    dest_ = dest;
    Uint32 lut[256];
    for (int i = 0; i < 256; ++i) {
      lut[i] = (Uint32{p.rgb[i * 3]} << 16) | (Uint32{p.rgb[i * 3 + 1]} << 8) | p.rgb[i * 3 + 2];
    }
    MapColumns(p, p.width);   // one pixel per picture pixel: the server scales
    WaitForXRenderPut();   // the shared image is the server's to read until then
    ConvertForXRender(p, changed, dest, lut);
    if (xr_.puts.empty()) return true;
    if (xr_.shared) {
      PutXRenderShm();
    } else {
      for (const SDL_Rect& r : xr_.puts) {
        XPutImage(d, xr_.pixmap, xr_.gc, xr_.image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                  static_cast<unsigned>(r.h));
      }
    }
    // One composite, clipped to the window boxes that show changed pixels:
    // the server's nearest-pixel scaling costs it per window pixel written.
    const size_t n = xr_.boxes.size();
    if (n > 0) {
      int x0 = xr_.boxes[0].x, y0 = xr_.boxes[0].y, x1 = x0, y1 = y0;
      for (const XRectangle& b : xr_.boxes) {
        x0 = std::min<int>(x0, b.x);
        y0 = std::min<int>(y0, b.y);
        x1 = std::max(x1, b.x + b.width);
        y1 = std::max(y1, b.y + b.height);
      }
      SetXRenderWindowClip(n > 1 ? xr_.boxes.data() : nullptr, n > 1 ? n : 0);
      XRenderComposite(d, PictOpSrc, xr_.source, None, xr_.window, x0 - dest.x, y0 - dest.y, 0, 0, x0, y0,
                       static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
    }
    // Shared: the completion of the put says when the image may be written
    // again, no round trip. Through the socket Xlib copied the pixels already;
    // the sync keeps the client from running ahead of the server.
    if (xr_.shared) XFlush(d);
    else XSync(d, False);
    return true;
  }

  // The changed blocks through the DAC table into the image; in xr_.puts
  // rectangles of the picture holding them (the pixmap's update), and in
  // xr_.boxes the window boxes showing the pixels that differ from what the
  // pixmap held (all of the picture when `changed` is null): runs of a row
  // joined where the gap costs less than a box, runs of the same columns
  // joined downwards.
  void ConvertForXRender(const Picture& p, const VgaChanges* changed, const SDL_Rect& dest, const Uint32* lut) {
    xr_.boxes.clear();
    xr_.puts.clear();
    auto& boxes = xr_.picture_boxes;
    boxes.clear();
    if (changed == nullptr) {
      for (int y = 0; y < p.height; ++y) {
        ConvertRow(p.pixels.data() + static_cast<size_t>(y) * p.width, 0, p.width,
                   xr_.pixels + static_cast<size_t>(y) * p.width, lut);
      }
      xr_.puts.push_back(SDL_Rect{0, 0, p.width, p.height});
      xr_.boxes.push_back(XRectangle{static_cast<short>(dest.x), static_cast<short>(dest.y),
                                     static_cast<unsigned short>(dest.w), static_cast<unsigned short>(dest.h)});
      return;
    }
    constexpr double kBoxCost = 256;   // window pixels
    // A rectangle of the pixmap's update costs the server about as much as
    // copying this many picture pixels more; at most this many of them.
    constexpr long kPutCost = 1024;
    constexpr size_t kMostPuts = 256;
    const double pixel = static_cast<double>(dest.w) * dest.h / (static_cast<double>(p.width) * p.height);
    const int gap = std::max(1, static_cast<int>(kBoxCost / std::max(pixel, 1.0)));
    const int blocks = (p.width + kChangeBlock - 1) / kChangeBlock;
    xr_.row.resize(static_cast<size_t>(p.width));
    uint32_t* row = xr_.row.data();
    xr_.open.clear();
    for (int y = 0; y < p.height; ++y) {
      xr_.next_open.clear();
      if (changed->RowChanged(y)) {
        uint32_t* held = xr_.pixels + static_cast<size_t>(y) * p.width;
        const uint8_t* source = p.pixels.data() + static_cast<size_t>(y) * p.width;
        size_t above = 0;
        // A run of differing columns x0..x1-1 of this row into a box.
        auto add_run = [&](int x0, int x1) {
          while (above < xr_.open.size() && boxes[xr_.open[above]].x0 < x0) ++above;
          if (above < xr_.open.size() && boxes[xr_.open[above]].x0 == x0 && boxes[xr_.open[above]].x1 == x1) {
            boxes[xr_.open[above]].y1 = y + 1;
            xr_.next_open.push_back(xr_.open[above]);
            ++above;
          } else {
            xr_.next_open.push_back(boxes.size());
            boxes.push_back(PictureBox{x0, x1, y, y + 1});
          }
        };
        int run0 = -1, run1 = -1;   // the run not yet added
        int lo = p.width, hi = 0;   // the columns converted
        const int first = changed->left[static_cast<size_t>(y)] / kChangeBlock;
        const int end = std::min<int>((changed->right[static_cast<size_t>(y)] + kChangeBlock - 1) / kChangeBlock, blocks);
        for (int b = changed->NextBlock(y, first, end, true); b < end; b = changed->NextBlock(y, b, end, true)) {
          const int e = changed->NextBlock(y, b, end, false);
          const int x0 = changed->FirstChanged(y, b), x1 = std::min(changed->EndChanged(y, e - 1), p.width);
          b = e;
          if (x0 >= x1) continue;
          ConvertRow(source, x0, x1, row, lut);
          for (int x = x0; x < x1; ++x) {
            if (row[x] == held[x]) continue;
            if (run1 >= 0 && x - run1 < gap) {
              run1 = x + 1;
              continue;
            }
            if (run1 >= 0) add_run(run0, run1);
            run0 = x;
            run1 = x + 1;
          }
          std::memcpy(held + x0, row + x0, static_cast<size_t>(x1 - x0) * 4);
          lo = std::min(lo, x0);
          hi = std::max(hi, x1);
        }
        if (run1 >= 0) add_run(run0, run1);
        if (lo < hi) {
          SDL_Rect* last = xr_.puts.empty() ? nullptr : &xr_.puts.back();
          if (last != nullptr && last->y + last->h == y) {
            const int u0 = std::min(last->x, lo), u1 = std::max(last->x + last->w, hi);
            const long added = static_cast<long>(u1 - u0) * (last->h + 1) - static_cast<long>(last->w) * last->h - (hi - lo);
            if (added <= kPutCost || xr_.puts.size() >= kMostPuts) {
              *last = SDL_Rect{u0, last->y, u1 - u0, last->h + 1};
              last = nullptr;
              lo = hi;
            }
          } else if (last != nullptr && xr_.puts.size() >= kMostPuts) {
            const int u0 = std::min(last->x, lo), u1 = std::max(last->x + last->w, hi);
            *last = SDL_Rect{u0, last->y, u1 - u0, y + 1 - last->y};
            lo = hi;
          }
          if (lo < hi) xr_.puts.push_back(SDL_Rect{lo, y, hi - lo, 1});
        }
      }
      std::swap(xr_.open, xr_.next_open);
    }
    // Smoothed, the window pixels that blend these picture pixels in, half a
    // picture pixel out and one more; else those that sample them.
    const int mx = (dest.w / p.width + 1) / 2 + 1, my = (dest.h / p.height + 1) / 2 + 1;
    for (const PictureBox& b : boxes) {
      int x0 = xr_.first_x[static_cast<size_t>(b.x0)], x1 = xr_.end_x[static_cast<size_t>(b.x1)];
      int y0 = xr_.first_y[static_cast<size_t>(b.y0)], y1 = xr_.end_y[static_cast<size_t>(b.y1)];
      if (smooth_) {
        x0 = std::max(0, b.x0 * dest.w / p.width - mx);
        x1 = std::min(dest.w, (b.x1 * dest.w + p.width - 1) / p.width + mx);
        y0 = std::max(0, b.y0 * dest.h / p.height - my);
        y1 = std::min(dest.h, (b.y1 * dest.h + p.height - 1) / p.height + my);
      }
      xr_.boxes.push_back(XRectangle{static_cast<short>(dest.x + x0), static_cast<short>(dest.y + y0),
                                     static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
    }
  }

  // Which window pixels show picture pixel c under the server's nearest
  // sampling with the scale `unit` (16.16, window to picture): it reads
  // window pixel X's centre less the smallest step, (X + 1/2) * unit - 1,
  // rounded at the box it starts from; two steps either way cover that.
  // first[c]: the first window pixel that may show c or one right of it;
  // end[c]: the first that can show only c or right of it.
  static void MapSampledPixels(long unit, int picture, int window, std::vector<int>& first, std::vector<int>& end) {
    first.assign(static_cast<size_t>(picture) + 1, window);
    end.assign(static_cast<size_t>(picture) + 1, window);
    int hi_seen = -1, lo_seen = -1;
    for (int x = 0; x < window; ++x) {
      const long long v = (static_cast<long long>(2 * x + 1) * unit) / 2 - 1;
      const long long hi = std::min<long long>((v + 2) >> 16, picture), lo = std::min<long long>(std::max<long long>((v - 2) >> 16, 0), picture);
      for (; hi_seen < hi; ++hi_seen) first[static_cast<size_t>(hi_seen + 1)] = x;
      for (; lo_seen < lo; ++lo_seen) end[static_cast<size_t>(lo_seen + 1)] = x;
    }
    first[0] = end[0] = 0;
  }

  // The window picture's clip: these boxes, or none (n 0).
  void SetXRenderWindowClip(const XRectangle* boxes, size_t n) {
    if (n > 0) {
      XRenderSetPictureClipRectangles(xr_.display, xr_.window, 0, 0, boxes, static_cast<int>(n));
      xr_.window_clipped = true;
    } else if (xr_.window_clipped) {
      XRenderPictureAttributes none{};
      none.clip_mask = None;
      XRenderChangePicture(xr_.display, xr_.window, CPClipMask, &none);
      xr_.window_clipped = false;
    }
  }

  bool SetUpXRender(int width, int height) {
    TearDownXRender();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* d = info.info.x11.display;
    const Window win = info.info.x11.window;
    int event_base = 0, error_base = 0;
    XWindowAttributes attributes;
    if (!XRenderQueryExtension(d, &event_base, &error_base) || !XGetWindowAttributes(d, win, &attributes)) return false;
    // Pixels are written as 0xRRGGBB: only for the usual true-colour visual.
    const Visual* v = attributes.visual;
    if (attributes.depth != 24 || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF) return false;
    XRenderPictFormat* window_format = XRenderFindVisualFormat(d, attributes.visual);
    XRenderPictFormat* rgb = XRenderFindStandardFormat(d, PictStandardRGB24);
    if (window_format == nullptr || rgb == nullptr) return false;
    xr_.display = d;
    xr_.width = width;
    xr_.height = height;
    xr_.pixmap = XCreatePixmap(d, win, static_cast<unsigned>(width), static_cast<unsigned>(height), 24);
    xr_.gc = XCreateGC(d, xr_.pixmap, 0, nullptr);
    if (!ShareXRenderImage(attributes.visual)) {
      xr_.own_pixels.assign(static_cast<size_t>(width) * height, 0);
      xr_.pixels = xr_.own_pixels.data();
      xr_.image = XCreateImage(d, attributes.visual, 24, ZPixmap, 0, reinterpret_cast<char*>(xr_.pixels),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    }
    if (xr_.image == nullptr) {
      TearDownXRender();
      return false;
    }
    xr_.source = XRenderCreatePicture(d, xr_.pixmap, rgb, 0, nullptr);
    xr_.window = XRenderCreatePicture(d, win, window_format, 0, nullptr);
    const char* filter = smooth_ ? FilterBilinear : FilterNearest;
    XRenderSetPictureFilter(d, xr_.source, filter, nullptr, 0);
    dest_ = SDL_Rect{-1, -1, 0, 0};   // sets the transform at the first draw
    return true;
  }

  // The picture-sized image in memory the server shares, where it can: its
  // pixels then reach the pixmap without passing through the socket.
  bool ShareXRenderImage(Visual* visual) {
#ifdef MVX_HAVE_XSHM
    if (!own_shm_) return false;
    Display* d = xr_.display;
    int major = 0, first_event = 0, first_error = 0;
    if (!XShmQueryExtension(d) || !XQueryExtension(d, "MIT-SHM", &major, &first_event, &first_error)) return false;
    XImage* image = AttachSharedImage(d, visual, xr_.width, xr_.height, major, true, xr_.shm);
    if (image == nullptr) return false;
    std::memset(image->data, 0, static_cast<size_t>(image->bytes_per_line) * xr_.height);
    xr_.image = image;
    xr_.pixels = reinterpret_cast<uint32_t*>(image->data);
    xr_.shared = true;
    xr_.completion = XShmGetEventBase(d) + ShmCompletion;
    return true;
#else
    (void)visual;
    return false;
#endif
  }

#ifdef MVX_HAVE_XSHM
  // One put of the changed rectangles' bounding box into the pixmap, clipped to them.
  void PutXRenderShm() {
    PutClipped(xr_.display, xr_.pixmap, xr_.gc, xr_.image, xr_.puts, xr_.clip, xr_.clipped);
    xr_.pending = true;
  }

  static Bool IsXRenderCompletionOf(Display*, XEvent* e, XPointer state) {
    return IsXRenderCompletion(*e, *reinterpret_cast<const XRenderState*>(state)) ? True : False;
  }
#else
  void PutXRenderShm() {}
#endif

  struct XRenderState;
  static bool IsXRenderCompletion(const XEvent& e, const XRenderState& xr) {
#ifdef MVX_HAVE_XSHM
    return xr.shared && e.type == xr.completion && reinterpret_cast<const XShmCompletionEvent&>(e).drawable == xr.pixmap;
#else
    (void)e;
    (void)xr;
    return false;
#endif
  }

  // Until the server has taken the last put from the shared image.
  void WaitForXRenderPut() {
#ifdef MVX_HAVE_XSHM
    if (!xr_.pending) return;
    WaitForCompletion(xr_.display, &IsXRenderCompletionOf, reinterpret_cast<XPointer>(&xr_));
#endif
    xr_.pending = false;
  }

  // Our side of the shared image only (also what a dead display leaves to free).
  void ReleaseXRenderShm() {
#ifdef MVX_HAVE_XSHM
    if (xr_.image != nullptr && xr_.shm.shmaddr != nullptr) {
      shmdt(xr_.shm.shmaddr);
      xr_.image->data = nullptr;
      XDestroyImage(xr_.image);
      xr_.image = nullptr;
      xr_.pixels = nullptr;
      xr_.shm = XShmSegmentInfo{};
    }
#endif
  }

  void TearDownXRender() {
    Display* d = xr_.display;
    if (d == nullptr) return;
    if (g_lost != nullptr) {
      ReleaseXRenderShm();
      xr_ = XRenderState{};
      return;
    }
    if (xr_.shared) {
      WaitForXRenderPut();
#ifdef MVX_HAVE_XSHM
      XShmDetach(d, &xr_.shm);
#endif
      XSync(d, False);   // detached before our side lets go of the memory
      ReleaseXRenderShm();
    }
    if (xr_.image != nullptr) {
      xr_.image->data = nullptr;   // our buffer, not Xlib's to free
      XDestroyImage(xr_.image);
    }
    if (xr_.source) XRenderFreePicture(d, xr_.source);
    if (xr_.window) XRenderFreePicture(d, xr_.window);
    if (xr_.gc) XFreeGC(d, xr_.gc);
    if (xr_.pixmap) XFreePixmap(d, xr_.pixmap);
    xr_ = XRenderState{};
  }

  void PresentThroughSdl(const Picture& p, SDL_Surface* screen, const Uint32* lut) {
    if (source_ == nullptr || source_->w != p.width || source_->h != p.height ||
        source_->format->format != screen->format->format) {
      if (source_) SDL_FreeSurface(source_);
      source_ = SDL_CreateRGBSurfaceWithFormat(0, p.width, p.height, 32, screen->format->format);
      if (source_ == nullptr) return;
    }
    SDL_LockSurface(source_);
    for (int y = 0; y < p.height; ++y) {
      auto* row = reinterpret_cast<Uint32*>(static_cast<uint8_t*>(source_->pixels) + y * source_->pitch);
      const uint8_t* in = p.pixels.data() + static_cast<size_t>(y) * p.width;
      for (int x = 0; x < p.width; ++x) row[x] = lut[in[x]];
    }
    SDL_UnlockSurface(source_);
    if (smooth_) SDL_SoftStretchLinear(source_, nullptr, screen, &dest_);
    else SDL_BlitScaled(source_, nullptr, screen, &dest_);
  }

  struct PictureBox {
    int x0, x1, y0, y1;   // columns x0..x1-1 of rows y0..y1-1
  };
  struct XRenderState {
    Display* display = nullptr;
    int width = 0, height = 0;
    Pixmap pixmap = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XRenderPicture source = 0, window = 0;
    uint32_t* pixels = nullptr;   // the picture as 0xRRGGBB, what the pixmap holds
    std::vector<uint32_t> own_pixels;   // where the server cannot share our memory
#ifdef MVX_HAVE_XSHM
    XShmSegmentInfo shm{};
#endif
    bool shared = false;    // pixels are in memory the server shares
    bool pending = false;   // a put from it the server has not reported done
    bool clipped = false;   // the GC's clip is the last put's rectangles
    int completion = -1;    // the event type of that report
    bool window_clipped = false;   // the window picture's clip is the last composite's boxes
    std::vector<XRectangle> clip, boxes;
    std::vector<PictureBox> picture_boxes;
    std::vector<SDL_Rect> puts;   // picture rectangles of the pixmap's update
    std::vector<size_t> open, next_open;   // boxes that reach the row above
    std::vector<uint32_t> row;
    std::vector<int> first_x, end_x, first_y, end_y;   // the window pixels showing a picture column, row
  } xr_;
  struct ShmState {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
#ifdef MVX_HAVE_XSHM
    XShmSegmentInfo info{};
#endif
    bool attached = false;
    bool clipped = false;   // the GC's clip is the last present's rectangles
    bool pending = false;   // a put the server has not reported done
    int completion = -1;    // the event type of that report
    int width = 0, height = 0;
  } shm_;
  bool own_shm_ = false;
  bool x_render_ = false, last_server_scaled_ = false;
  bool server_scales_always_ = false;   // MENUVOX_RENDERER=xrender, whatever the size
  double changed_share_ = 0;   // of the picture's blocks a present, running
  Uint64 share_noted_ms_ = 0;
  bool mostly_whole_ = false;  // most of the picture changes at every present
  std::vector<int> xmap_, xstart_;   // window columns per picture column, and where each starts
  int xmap_width_ = 0, xmap_dest_ = 0, repeat_ = 0, widest_column_ = 0;
  std::vector<SDL_Rect> rects_, window_rects_;
  std::vector<XRectangle> clip_;
  ChangeRects planner_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  SDL_Surface* source_ = nullptr;
  unsigned long x_window_ = 0;
  bool smooth_ = false;
  bool foreign_ = false;
  bool full_ = true;
  bool repaint_ = false;
  bool lost_reported_ = false;
  int last_width_ = 0, last_height_ = 0;
  SDL_Rect dest_{-1, -1, 0, 0};
  double fx_ = 0, fy_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> OpenSdlWindow(const WindowOptions& options, std::string& error) {
  auto window = std::make_unique<SdlWindow>();
  if (!window->Open(options, error)) return nullptr;
  return window;
}
