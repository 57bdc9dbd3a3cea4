// SDL2 is opened on first use: a run that never opens a window or a device (headless) does not load
// it, nor the many libraries behind it. Every SDL function the platform calls is a slot of one
// table; a slot starts as a trampoline that opens the library, fills the table and calls on.
#pragma once

#include <SDL.h>

// The SDL functions the platform calls. A call to one missing here fails the link (SDL is not
// linked into the program).
#define MIRL6_SDL_FUNCTIONS(X) \
  X(SDL_ClearError) \
  X(SDL_CloseAudio) \
  X(SDL_CreateRGBSurfaceFrom) \
  X(SDL_CreateRenderer) \
  X(SDL_CreateTexture) \
  X(SDL_CreateWindow) \
  X(SDL_DestroyRenderer) \
  X(SDL_DestroyTexture) \
  X(SDL_DestroyWindow) \
  X(SDL_FreeSurface) \
  X(SDL_GL_CreateContext) \
  X(SDL_GL_DeleteContext) \
  X(SDL_GL_SetAttribute) \
  X(SDL_GameControllerAddMapping) \
  X(SDL_GameControllerClose) \
  X(SDL_GameControllerGetAttached) \
  X(SDL_GameControllerGetAxis) \
  X(SDL_GameControllerGetButton) \
  X(SDL_GameControllerGetJoystick) \
  X(SDL_GameControllerMapping) \
  X(SDL_GameControllerName) \
  X(SDL_GameControllerOpen) \
  X(SDL_GetAudioDriver) \
  X(SDL_GetClipboardText) \
  X(SDL_GetCurrentAudioDriver) \
  X(SDL_GetCurrentDisplayMode) \
  X(SDL_GetCurrentVideoDriver) \
  X(SDL_GetDesktopDisplayMode) \
  X(SDL_GetDisplayBounds) \
  X(SDL_GetDisplayMode) \
  X(SDL_GetDisplayName) \
  X(SDL_GetError) \
  X(SDL_GetKeyboardFocus) \
  X(SDL_GetKeyboardState) \
  X(SDL_GetModState) \
  X(SDL_GetMouseState) \
  X(SDL_GetNumAudioDrivers) \
  X(SDL_GetNumDisplayModes) \
  X(SDL_GetNumRenderDrivers) \
  X(SDL_GetNumVideoDisplays) \
  X(SDL_GetNumVideoDrivers) \
  X(SDL_GetRenderDriverInfo) \
  X(SDL_GetRendererInfo) \
  X(SDL_GetScancodeName) \
  X(SDL_GetVersion) \
  X(SDL_GetVideoDriver) \
  X(SDL_GetWindowDisplayIndex) \
  X(SDL_GetWindowID) \
  X(SDL_GetWindowPosition) \
  X(SDL_GetWindowSize) \
  X(SDL_GetWindowSurface) \
  X(SDL_GetWindowTitle) \
  X(SDL_HasClipboardText) \
  X(SDL_Init) \
  X(SDL_InitSubSystem) \
  X(SDL_IsGameController) \
  X(SDL_JoystickClose) \
  X(SDL_JoystickGetAxis) \
  X(SDL_JoystickGetButton) \
  X(SDL_JoystickInstanceID) \
  X(SDL_JoystickName) \
  X(SDL_JoystickNumAxes) \
  X(SDL_JoystickNumBalls) \
  X(SDL_JoystickNumButtons) \
  X(SDL_JoystickOpen) \
  X(SDL_LockAudio) \
  X(SDL_LockSurface) \
  X(SDL_NumJoysticks) \
  X(SDL_OpenAudio) \
  X(SDL_PauseAudio) \
  X(SDL_PollEvent) \
  X(SDL_QuitSubSystem) \
  X(SDL_RaiseWindow) \
  X(SDL_RenderClear) \
  X(SDL_RenderCopy) \
  X(SDL_RenderPresent) \
  X(SDL_SetClipboardText) \
  X(SDL_SetHint) \
  X(SDL_SetRenderDrawColor) \
  X(SDL_SetTextureBlendMode) \
  X(SDL_SetTextureScaleMode) \
  X(SDL_SetWindowGrab) \
  X(SDL_SetWindowIcon) \
  X(SDL_SetWindowTitle) \
  X(SDL_ShowCursor) \
  X(SDL_UnlockAudio) \
  X(SDL_UnlockSurface) \
  X(SDL_UpdateTexture) \
  X(SDL_UpdateWindowSurface) \
  X(SDL_WarpMouseInWindow) \
  X(SDL_WasInit) \
  X(SDL_free)

// Holds one member per function in MIRL6_SDL_FUNCTIONS, in the same order. Each member is typed as
// a pointer to that SDL function, so calls through it are checked against SDL's own declarations.
struct sdl_api {
// decltype(&::name) takes the type from the real SDL declaration in SDL.h. This works here because
// the redirecting macros below are not yet defined, and sdl_api.cpp never defines them.
#define MIRL6_SDL_SLOT(name) decltype(&::name) name;
  MIRL6_SDL_FUNCTIONS(MIRL6_SDL_SLOT)
#undef MIRL6_SDL_SLOT
};
// The single table every call goes through. sdl_api.cpp starts each slot as a trampoline that
// loads the library and calls on. After a load that succeeded, sdl_api_load copies a fully filled
// table over it in one step, so a slot never mixes the two.
extern sdl_api sdl_fn;

// Opens libSDL2 and fills the table, once; false when the library or a function is missing.
bool sdl_api_load();
// Whether SDL is in the process (loaded by us, or linked by the program); nothing of SDL can be
// running before.
bool sdl_api_loaded();

#ifndef MIRL6_SDL_API_TABLE
// Each define turns SDL_X(...) into sdl_fn.SDL_X(...), a call through the slot, so no file that
// includes this header names the real symbol, and the program links without libSDL2. A function
// added to MIRL6_SDL_FUNCTIONS also needs its line here. Without it, calls name the real symbol
// and fail the link.
#define SDL_ClearError sdl_fn.SDL_ClearError
#define SDL_CloseAudio sdl_fn.SDL_CloseAudio
// SDL_CreateRGBSurfaceFrom wraps the given pixels without copying them, so they must outlive the
// surface.
#define SDL_CreateRGBSurfaceFrom sdl_fn.SDL_CreateRGBSurfaceFrom
#define SDL_CreateRenderer sdl_fn.SDL_CreateRenderer
#define SDL_CreateTexture sdl_fn.SDL_CreateTexture
#define SDL_CreateWindow sdl_fn.SDL_CreateWindow
#define SDL_DestroyRenderer sdl_fn.SDL_DestroyRenderer
#define SDL_DestroyTexture sdl_fn.SDL_DestroyTexture
#define SDL_DestroyWindow sdl_fn.SDL_DestroyWindow
#define SDL_FreeSurface sdl_fn.SDL_FreeSurface
#define SDL_GL_CreateContext sdl_fn.SDL_GL_CreateContext
#define SDL_GL_DeleteContext sdl_fn.SDL_GL_DeleteContext
#define SDL_GL_SetAttribute sdl_fn.SDL_GL_SetAttribute
#define SDL_GameControllerAddMapping sdl_fn.SDL_GameControllerAddMapping
#define SDL_GameControllerClose sdl_fn.SDL_GameControllerClose
#define SDL_GameControllerGetAttached sdl_fn.SDL_GameControllerGetAttached
#define SDL_GameControllerGetAxis sdl_fn.SDL_GameControllerGetAxis
#define SDL_GameControllerGetButton sdl_fn.SDL_GameControllerGetButton
#define SDL_GameControllerGetJoystick sdl_fn.SDL_GameControllerGetJoystick
#define SDL_GameControllerMapping sdl_fn.SDL_GameControllerMapping
#define SDL_GameControllerName sdl_fn.SDL_GameControllerName
#define SDL_GameControllerOpen sdl_fn.SDL_GameControllerOpen
#define SDL_GetAudioDriver sdl_fn.SDL_GetAudioDriver
#define SDL_GetClipboardText sdl_fn.SDL_GetClipboardText
#define SDL_GetCurrentAudioDriver sdl_fn.SDL_GetCurrentAudioDriver
#define SDL_GetCurrentDisplayMode sdl_fn.SDL_GetCurrentDisplayMode
#define SDL_GetCurrentVideoDriver sdl_fn.SDL_GetCurrentVideoDriver
#define SDL_GetDesktopDisplayMode sdl_fn.SDL_GetDesktopDisplayMode
#define SDL_GetDisplayBounds sdl_fn.SDL_GetDisplayBounds
#define SDL_GetDisplayMode sdl_fn.SDL_GetDisplayMode
#define SDL_GetDisplayName sdl_fn.SDL_GetDisplayName
// Like every slot, a first call loads the library, and a missing library ends the process through
// missing_sdl. Code that must not load SDL checks sdl_api_loaded first, as sdl_was_init does.
#define SDL_GetError sdl_fn.SDL_GetError
#define SDL_GetKeyboardFocus sdl_fn.SDL_GetKeyboardFocus
#define SDL_GetKeyboardState sdl_fn.SDL_GetKeyboardState
#define SDL_GetModState sdl_fn.SDL_GetModState
#define SDL_GetMouseState sdl_fn.SDL_GetMouseState
#define SDL_GetNumAudioDrivers sdl_fn.SDL_GetNumAudioDrivers
#define SDL_GetNumDisplayModes sdl_fn.SDL_GetNumDisplayModes
#define SDL_GetNumRenderDrivers sdl_fn.SDL_GetNumRenderDrivers
#define SDL_GetNumVideoDisplays sdl_fn.SDL_GetNumVideoDisplays
#define SDL_GetNumVideoDrivers sdl_fn.SDL_GetNumVideoDrivers
#define SDL_GetRenderDriverInfo sdl_fn.SDL_GetRenderDriverInfo
#define SDL_GetRendererInfo sdl_fn.SDL_GetRendererInfo
#define SDL_GetScancodeName sdl_fn.SDL_GetScancodeName
// Reports the version of the library actually loaded. vell_system_init logs it next to the
// SDL_*_VERSION macros taken from the headers at build time.
#define SDL_GetVersion sdl_fn.SDL_GetVersion
#define SDL_GetVideoDriver sdl_fn.SDL_GetVideoDriver
#define SDL_GetWindowDisplayIndex sdl_fn.SDL_GetWindowDisplayIndex
#define SDL_GetWindowID sdl_fn.SDL_GetWindowID
#define SDL_GetWindowPosition sdl_fn.SDL_GetWindowPosition
#define SDL_GetWindowSize sdl_fn.SDL_GetWindowSize
#define SDL_GetWindowSurface sdl_fn.SDL_GetWindowSurface
// The returned title string belongs to SDL and is not freed by the caller.
#define SDL_GetWindowTitle sdl_fn.SDL_GetWindowTitle
#define SDL_HasClipboardText sdl_fn.SDL_HasClipboardText
#define SDL_Init sdl_fn.SDL_Init
#define SDL_InitSubSystem sdl_fn.SDL_InitSubSystem
#define SDL_IsGameController sdl_fn.SDL_IsGameController
#define SDL_JoystickClose sdl_fn.SDL_JoystickClose
#define SDL_JoystickGetAxis sdl_fn.SDL_JoystickGetAxis
#define SDL_JoystickGetButton sdl_fn.SDL_JoystickGetButton
#define SDL_JoystickInstanceID sdl_fn.SDL_JoystickInstanceID
#define SDL_JoystickName sdl_fn.SDL_JoystickName
#define SDL_JoystickNumAxes sdl_fn.SDL_JoystickNumAxes
#define SDL_JoystickNumBalls sdl_fn.SDL_JoystickNumBalls
#define SDL_JoystickNumButtons sdl_fn.SDL_JoystickNumButtons
#define SDL_JoystickOpen sdl_fn.SDL_JoystickOpen
#define SDL_LockAudio sdl_fn.SDL_LockAudio
#define SDL_LockSurface sdl_fn.SDL_LockSurface
#define SDL_NumJoysticks sdl_fn.SDL_NumJoysticks
#define SDL_OpenAudio sdl_fn.SDL_OpenAudio
#define SDL_PauseAudio sdl_fn.SDL_PauseAudio
#define SDL_PollEvent sdl_fn.SDL_PollEvent
#define SDL_QuitSubSystem sdl_fn.SDL_QuitSubSystem
#define SDL_RaiseWindow sdl_fn.SDL_RaiseWindow
#define SDL_RenderClear sdl_fn.SDL_RenderClear
#define SDL_RenderCopy sdl_fn.SDL_RenderCopy
#define SDL_RenderPresent sdl_fn.SDL_RenderPresent
#define SDL_SetClipboardText sdl_fn.SDL_SetClipboardText
// In vell_system_init, the SDL_SetHint calls ahead of SDL_Init are the first slots called there,
// so a missing library stops a windowed run before SDL_Init.
#define SDL_SetHint sdl_fn.SDL_SetHint
#define SDL_SetRenderDrawColor sdl_fn.SDL_SetRenderDrawColor
#define SDL_SetTextureBlendMode sdl_fn.SDL_SetTextureBlendMode
#define SDL_SetTextureScaleMode sdl_fn.SDL_SetTextureScaleMode
#define SDL_SetWindowGrab sdl_fn.SDL_SetWindowGrab
#define SDL_SetWindowIcon sdl_fn.SDL_SetWindowIcon
#define SDL_SetWindowTitle sdl_fn.SDL_SetWindowTitle
#define SDL_ShowCursor sdl_fn.SDL_ShowCursor
#define SDL_UnlockAudio sdl_fn.SDL_UnlockAudio
#define SDL_UnlockSurface sdl_fn.SDL_UnlockSurface
#define SDL_UpdateTexture sdl_fn.SDL_UpdateTexture
#define SDL_UpdateWindowSurface sdl_fn.SDL_UpdateWindowSurface
#define SDL_WarpMouseInWindow sdl_fn.SDL_WarpMouseInWindow
// A direct call loads the library just to answer. sdl_was_init below returns false without loading
// when SDL is not in the process.
#define SDL_WasInit sdl_fn.SDL_WasInit
// Memory SDL hands out, such as clipboard text from SDL_GetClipboardText, goes back through this
// slot to the loaded library's allocator.
#define SDL_free sdl_fn.SDL_free

// SDL_WasInit that does not open the library just to ask.
inline bool sdl_was_init(uint32_t flags) { return sdl_api_loaded() && SDL_WasInit(flags) != 0; }
#endif
