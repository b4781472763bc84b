#include "host/sdl_window.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/host.h"

namespace {

// The foreign window can vanish at any moment (XScreenSaver destroys it as it
// sends SIGTERM): an X error then means "stop", not "exit with a message".
volatile bool g_foreign_lost = false;
int OnForeignXError(Display*, XErrorEvent* e) {
  if (e->error_code == BadDrawable || e->error_code == BadWindow || e->error_code == BadMatch) {
    g_foreign_lost = true;
    RequestStopFromSignal();
  }
  return 0;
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
    if (source_) SDL_FreeSurface(source_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Open(const WindowOptions& o, std::string& error) {
    smooth_ = o.smooth;
    // The plain surface path: a GPU-less X server pays far less for it than for GL.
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
      foreign_ = true;
      window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(o.foreign_window)));
      if (window_ == nullptr) {
        error = std::string("cannot draw into X window: ") + SDL_GetError();
        return false;
      }
      SDL_ShowCursor(SDL_DISABLE);
      XSetErrorHandler(&OnForeignXError);
      return true;
    }
    const int scale = o.scale > 0 ? o.scale : 2;
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                               240 * scale, flags);
    if (window_ == nullptr) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    SDL_ShowCursor(SDL_DISABLE);   // the saver owns the pointer over its window
    return true;
  }

  void Present(const Picture& p) override {
    if (foreign_ && g_foreign_lost) return;
    SDL_Surface* screen = SDL_GetWindowSurface(window_);
    if (screen == nullptr) return;
    // 4:3 inside the window, black around it.
    const int w = screen->w, h = screen->h;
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
    if (dest.x != last_dest_.x || dest.y != last_dest_.y || dest.w != last_dest_.w || dest.h != last_dest_.h) {
      SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
      last_dest_ = dest;
    }
    dest_ = dest;
    // Through the DAC once per present: a table of 256 native pixels.
    Uint32 lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = SDL_MapRGB(screen->format, p.rgb[i * 3], p.rgb[i * 3 + 1], p.rgb[i * 3 + 2]);
    if (smooth_ || screen->format->BytesPerPixel != 4) {
      PresentThroughSdl(p, screen, lut);
    } else {
      PresentNearest(p, screen, lut);
    }
    SDL_UpdateWindowSurface(window_);
  }

  void Poll(std::vector<HostInput>& out, int driver_width, int driver_height) override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (foreign_) {
        // XScreenSaver ends a hack with a signal; the window's own events only matter for drawing.
        if (e.type == SDL_WINDOWEVENT) last_dest_ = SDL_Rect{-1, -1, 0, 0};
        continue;
      }
      switch (e.type) {
        case SDL_QUIT:
          out.push_back(HostInput{HostInput::Kind::Quit});
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.push_back(HostInput{HostInput::Kind::Quit});
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            last_dest_ = SDL_Rect{-1, -1, 0, 0};
          }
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
  // Whole pixels straight from the colour numbers into the window: each source
  // row is converted once and repeated by copying.
  void PresentNearest(const Picture& p, SDL_Surface* screen, const Uint32* lut) {
    const SDL_Rect& d = dest_;
    if (xmap_dest_ != d.w || xmap_width_ != p.width) {
      // How many window columns each source column covers.
      xmap_.assign(static_cast<size_t>(p.width), 0);
      for (int x = 0; x < d.w; ++x) ++xmap_[static_cast<size_t>(x * p.width / d.w)];
      xmap_width_ = p.width;
      xmap_dest_ = d.w;
      uniform_ = d.w == 2 * p.width ? 2 : 0;
    }
    SDL_LockSurface(screen);
    auto* base = static_cast<uint8_t*>(screen->pixels);
    int previous = -1;
    Uint32* previous_row = nullptr;
    for (int y = 0; y < d.h; ++y) {
      auto* row = reinterpret_cast<Uint32*>(base + (d.y + y) * screen->pitch) + d.x;
      const int sy = y * p.height / d.h;
      if (sy == previous) {
        std::memcpy(row, previous_row, static_cast<size_t>(d.w) * 4);
      } else {
        const uint8_t* in = p.pixels.data() + static_cast<size_t>(sy) * p.width;
        Uint32* out = row;
        if (uniform_ == 2) {   // the usual window: every source column twice
          for (int x = 0; x < p.width; ++x, out += 2) out[0] = out[1] = lut[in[x]];
        } else {
          for (int x = 0; x < p.width; ++x) {
            const Uint32 v = lut[in[x]];
            for (int n = xmap_[static_cast<size_t>(x)]; n > 0; --n) *out++ = v;
          }
        }
      }
      previous = sy;
      previous_row = row;
    }
    SDL_UnlockSurface(screen);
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

  std::vector<int> xmap_;
  int xmap_width_ = 0, xmap_dest_ = 0, uniform_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_Surface* source_ = nullptr;
  bool smooth_ = false;
  bool foreign_ = false;
  SDL_Rect dest_{0, 0, 0, 0};
  SDL_Rect last_dest_{-1, -1, 0, 0};
  double fx_ = 0, fy_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> OpenSdlWindow(const WindowOptions& options, std::string& error) {
  auto window = std::make_unique<SdlWindow>();
  if (!window->Open(options, error)) return nullptr;
  return window;
}
