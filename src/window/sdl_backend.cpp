#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "display/cp437.h"
#include "platform/shared_library.h"
#include "window/sdl_window.h"
#include "window/window_scale.h"

namespace korvale {

namespace {

constexpr int kAudioRate = 44100;

// ALSA tells of a machine without a sound card in a dozen lines on standard
// error, through its own error handler, before SDL sees the failure and goes
// on without sound. SDL loads ALSA itself when it looks for an audio device;
// loading the same library here first (the same copy: it is loaded once per
// process) and giving it a handler that says nothing keeps the terminal
// clean, without linking ALSA into the program. Which audio driver SDL
// chooses is left alone. The library stays loaded, so the handler stays set.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietenAlsa() {
  SharedLibrary alsa = openSharedLibrary("libasound.so.2");
  if (!alsa.handle) return;  // no ALSA: nothing to quieten
  using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetErrorHandler = int (*)(ErrorHandler);
  if (auto set = reinterpret_cast<SetErrorHandler>(findSymbol(alsa, "snd_lib_error_set_handler"))) set(&ignoreAlsaError);
}

// The display's usable area (less panels and task bars) or, when the
// system does not say, the whole display; zero when neither is known.
DesktopArea usableArea() {
  SDL_Rect r{};
  if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0)
    if (SDL_GetDisplayBounds(0, &r) != 0) return {};
  return {r.x, r.y, r.w, r.h};
}

class SdlBackend : public DisplayBackend {
 public:
  explicit SdlBackend(const SdlWindowOptions& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
      throw DisplayUnavailable(std::string("cannot start the display: ") + SDL_GetError());
    // When no display answers, SDL may fall back to a driver that shows
    // nothing; a program nobody can see would wait for clicks forever.
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string driverName = driver ? driver : "";
    if (!SDL_getenv("SDL_VIDEODRIVER") && (driverName == "offscreen" || driverName == "dummy")) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      throw DisplayUnavailable("no display found (only the \"" + driverName + "\" video driver started)");
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour
    // On a small screen a window twice the picture's size would put its
    // title bar or the form's buttons beyond the edge.
    const WindowChoice place = chooseWindow(usableArea(), kFrameAllowance, options.scaleRequest);
    if (!place.note.empty() && options.notes) *options.notes << "korvale: " << place.note << "\n";
    window_ =
        SDL_CreateWindow("KORVALE", place.x.value_or(SDL_WINDOWPOS_CENTERED), place.y.value_or(SDL_WINDOWPOS_CENTERED),
                         kScreenWidth * place.scale, kScreenHeight * place.scale, SDL_WINDOW_RESIZABLE);
    // Resized, the picture keeps the largest whole scale that fits the window
    // (SDL_RenderSetIntegerScale), never less than 1: a smaller window would
    // cut the form.
    if (window_) SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
    if (window_) renderer_ = createRenderer(window_);
    if (renderer_) {
      SDL_RenderSetLogicalSize(renderer_, kScreenWidth, kScreenHeight);
      SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                   kScreenWidth, kScreenHeight);
    }
    if (!texture_) {
      std::string why = SDL_GetError();
      release();
      throw DisplayUnavailable("cannot open the window: " + why);
    }
    SDL_ShowCursor(SDL_DISABLE);  // our own pointer is drawn into the picture
    SDL_StartTextInput();
    openAudio();
  }

  ~SdlBackend() override { release(); }

  bool hasPointer() const override { return true; }

  void pumpEvents(InputState& in) override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: in.quitRequested = true; break;
        case SDL_MOUSEMOTION: pointerMovedTo(in, e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          int b = buttonNumber(e.button.button);
          if (b < 0) break;
          pointerMovedTo(in, e.button.x, e.button.y);
          if (e.type == SDL_MOUSEBUTTONDOWN) buttonDown(in, b);
          else buttonUp(in, b);
          break;
        }
        case SDL_TEXTINPUT: typeText(in, e.text.text); break;
        case SDL_KEYDOWN: keyDown(in, e.key.keysym); break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
              e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            redraw();
          break;
        default: break;
      }
    }
  }

  void present(const RgbImage& frame) override {
    SDL_UpdateTexture(texture_, nullptr, frame.rgb.data(), frame.width * 3);
    redraw();
  }

  uint64_t nowMs() override { return SDL_GetTicks64(); }
  void sleepMs(int ms) override {
    if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
  }
  bool virtualTime() const override { return false; }

  void toneOn(int hz) override {
    if (!audio_) return;
    toneHz_.store(hz);
    SDL_PauseAudioDevice(audio_, 0);
  }
  void toneOff() override { toneHz_.store(0); }

  void setGraphicsMode(bool on) override {
    if (on) SDL_ShowWindow(window_);
  }

  SdlWindowGeometry geometry() const {
    SdlWindowGeometry g;
    SDL_GetWindowSize(window_, &g.width, &g.height);
    float sx = 0, sy = 0;
    SDL_RenderGetScale(renderer_, &sx, &sy);
    g.scale = static_cast<int>(std::min(sx, sy));
    return g;
  }

  void resize(int width, int height) { SDL_SetWindowSize(window_, width, height); }

  std::string rendererName() const {
    SDL_RendererInfo info;
    return renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 && info.name ? info.name : "";
  }

  // SDL keeps the data of a window surface shown through a texture under
  // this name (SDL_video.c, SDL_WINDOWTEXTUREDATA).
  bool surfaceThroughTexture() const {
    return window_ && SDL_GetWindowData(window_, "_SDL_WindowTextureData") != nullptr;
  }

  bool readPixels(RgbImage& out) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    std::vector<uint8_t> all(static_cast<std::size_t>(w) * h * 3);
    // The whole output: without a rectangle SDL reads the viewport alone,
    // which starts past the bars of a window the picture does not fill.
    const SDL_Rect whole{0, 0, w, h};
    bool ok = SDL_RenderReadPixels(renderer_, &whole, SDL_PIXELFORMAT_RGB24, all.data(), w * 3) == 0;
    SDL_RenderPresent(renderer_);
    if (!ok) return false;
    // Back from window pixels to picture pixels: the centre of each scaled pixel.
    SDL_Rect vp;
    float sx = 1, sy = 1;
    SDL_RenderGetViewport(renderer_, &vp);
    SDL_RenderGetScale(renderer_, &sx, &sy);
    out.width = kScreenWidth;
    out.height = kScreenHeight;
    out.rgb.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 3, 0);
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        int px = static_cast<int>((vp.x + x + 0.5f) * sx);
        int py = static_cast<int>((vp.y + y + 0.5f) * sy);
        if (px < 0 || py < 0 || px >= w || py >= h) return false;
        const uint8_t* src = &all[(static_cast<std::size_t>(py) * w + px) * 3];
        uint8_t* dst = &out.rgb[(static_cast<std::size_t>(y) * kScreenWidth + x) * 3];
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
    return true;
  }

 private:
  // SDL's first choice, unless that is OpenGL drawn by a software rasteriser
  // (a machine or virtual display without a GPU): its threads would take the
  // cores from a run, where SDL's own software renderer costs next to
  // nothing for a 640x480 picture. A renderer the user named
  // (SDL_RENDER_DRIVER) is kept.
  static SDL_Renderer* createRenderer(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer || SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return renderer;
    if (!isSoftwareRasteriser(openGlRendererOf(renderer))) return renderer;
    SDL_DestroyRenderer(renderer);
    // The software renderer draws into the window's surface, which SDL may
    // in turn show through an OpenGL texture, the same rasteriser again:
    // the surface goes to the display directly (an environment variable
    // SDL_FRAMEBUFFER_ACCELERATION still decides).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer ? renderer : SDL_CreateRenderer(window, -1, 0);
  }

  // The OpenGL driver's name for what draws (GL_RENDERER), or an empty text
  // for a renderer that is not OpenGL. The renderer's context is current
  // right after it was made.
  static std::string openGlRendererOf(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return "";
    const std::string name = info.name;
    if (name != "opengl" && name != "opengles2" && name != "opengles") return "";
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned int kGlRenderer = 0x1F01;  // GL_RENDERER
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
  }

  static int buttonNumber(Uint8 sdlButton) {
    switch (sdlButton) {
      case SDL_BUTTON_LEFT: return 0;
      case SDL_BUTTON_RIGHT: return 1;
      case SDL_BUTTON_MIDDLE: return 2;
      default: return -1;
    }
  }

  // Typed text arrives as UTF-8; each character becomes its code page 437 code.
  static void typeText(InputState& in, const char* utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
      char32_t u = 0;
      int extra = 0;
      if (*s < 0x80) u = *s;
      else if ((*s & 0xE0) == 0xC0) u = *s & 0x1F, extra = 1;
      else if ((*s & 0xF0) == 0xE0) u = *s & 0x0F, extra = 2;
      else u = *s & 0x07, extra = 3;
      ++s;
      for (int i = 0; i < extra && (*s & 0xC0) == 0x80; ++i, ++s) u = (u << 6) | (*s & 0x3F);
      int code = unicodeToCp437(u);
      if (code > 0) keyTyped(in, static_cast<uint8_t>(code));
    }
  }

  // Keys that are not text: Enter, Backspace, ESC as their codes; cursor,
  // function and editing keys as keys without a character.
  static void keyDown(InputState& in, const SDL_Keysym& k) {
    switch (k.sym) {
      case SDLK_RETURN:
      case SDLK_KP_ENTER: keyTyped(in, 13); return;
      case SDLK_BACKSPACE: keyTyped(in, 8); return;
      case SDLK_ESCAPE: keyTyped(in, 27); return;
      case SDLK_TAB: keyTyped(in, 9); return;
      case SDLK_UP: case SDLK_DOWN: case SDLK_LEFT: case SDLK_RIGHT:
      case SDLK_HOME: case SDLK_END: case SDLK_PAGEUP: case SDLK_PAGEDOWN:
      case SDLK_INSERT: case SDLK_DELETE:
        keyTyped(in, 0);
        return;
      default:
        if (k.sym >= SDLK_F1 && k.sym <= SDLK_F12) keyTyped(in, 0);
        return;
    }
  }

  void redraw() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  void openAudio() {
    quietenAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;  // silent
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &SdlBackend::fillAudio;
    want.userdata = this;
    SDL_AudioSpec have{};
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio_) audioRate_ = have.freq;
  }

  // Runs on SDL's audio thread: a square wave while a tone is on.
  static void fillAudio(void* self, Uint8* stream, int len) {
    auto* b = static_cast<SdlBackend*>(self);
    auto* out = reinterpret_cast<Sint16*>(stream);
    int n = len / 2;
    int hz = b->toneHz_.load();
    for (int i = 0; i < n; ++i) {
      if (hz <= 0) {
        out[i] = 0;
        continue;
      }
      b->phase_ += static_cast<double>(hz) / b->audioRate_;
      if (b->phase_ >= 1.0) b->phase_ -= 1.0;
      out[i] = b->phase_ < 0.5 ? 3000 : -3000;
    }
  }

  void release() {
    if (audio_) SDL_CloseAudioDevice(audio_);
    audio_ = 0;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_AUDIO);
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_AudioDeviceID audio_ = 0;
  int audioRate_ = kAudioRate;
  std::atomic<int> toneHz_{0};
  double phase_ = 0;  // audio thread only
};

}  // namespace

std::unique_ptr<DisplayBackend> openSdlWindow(const SdlWindowOptions& options) {
  return std::make_unique<SdlBackend>(options);
}

bool isSoftwareRasteriser(std::string_view glRenderer) {
  // Mesa's software rasterisers, as they name themselves.
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
    if (glRenderer.find(name) != std::string_view::npos) return true;
  return false;
}

std::string sdlRendererName(DisplayBackend& backend) {
  auto* sdl = dynamic_cast<SdlBackend*>(&backend);
  return sdl ? sdl->rendererName() : "";
}

bool sdlSurfaceThroughTexture(DisplayBackend& backend) {
  auto* sdl = dynamic_cast<SdlBackend*>(&backend);
  return sdl && sdl->surfaceThroughTexture();
}

bool readSdlWindowPixels(DisplayBackend& backend, RgbImage& out) {
  auto* sdl = dynamic_cast<SdlBackend*>(&backend);
  return sdl && sdl->readPixels(out);
}

std::optional<SdlWindowGeometry> sdlWindowGeometry(DisplayBackend& backend) {
  auto* sdl = dynamic_cast<SdlBackend*>(&backend);
  if (!sdl) return std::nullopt;
  return sdl->geometry();
}

void resizeSdlWindow(DisplayBackend& backend, int width, int height) {
  if (auto* sdl = dynamic_cast<SdlBackend*>(&backend)) sdl->resize(width, height);
}

}  // namespace korvale
