#pragma once

// Keyboard, mouse and touch input straight from the filter drivers, past the window system.
//
// Any thread may start and stop a capture. Clients are called on a thread of the capturing object, one call at a time,
// and a slow one delays the next input. Their results are ignored, and a record is valid during the call only. The
// object holds a reference to each, and lets it go only once it holds no lock, so a client's release may call it.
//
// Inside a call, a start, stop, registration or unregistration on the same object answers `result::InvalidState`
// (touch's start `result::AlreadyExists`, as after any start that succeeded): it would change the clients under the
// call, or wait for the thread that makes it. A client may release the object there: the capture ends, no client is
// called once the release has returned, and the object and all that it holds go soon after the call has returned. A
// call must not wait for another thread that starts or stops a capture of the same object.
//
// A start that fails leaves nothing registered. When a stop fails, the device may still be captured: call it again.
// The last release switches off what is still on.

#include <oxa/rtl/types.h>
#include <zorv/result.h>

namespace zorv::secure_keyboard {

namespace client_type {
/// The types differ in the capture mode that they ask of the driver. Clients of type 0 are called first.
enum Enum : uint32_t { Type0 = 0, Type1 = 1 };
} // namespace client_type

using ClientType = oxa::enum_value_t<client_type::Enum>;

namespace indicator {
constexpr uint16_t ScrollLock = 0x1;
constexpr uint16_t NumLock = 0x2;
constexpr uint16_t CapsLock = 0x4;
constexpr uint16_t Kana = 0x8;
} // namespace indicator

namespace key_prefix {
constexpr uint16_t E0 = 0x2;
constexpr uint16_t E1 = 0x4;
} // namespace key_prefix

struct KeyboardEvent {
    uint16_t ScanCode;
    uint16_t ExScanCode; ///< a `key_prefix`, or 0
    uint8_t isPressed;
    uint8_t reserved[3];
};
static_assert(sizeof(KeyboardEvent) == 8);

struct IInputClient : oxa::IObject {
    virtual ResultCode OXA_CALL OnKeyDown(const KeyboardEvent* event) = 0;
    virtual ResultCode OXA_CALL OnKeyUp(const KeyboardEvent* event) = 0;
};

/// `class_id::KeyboardInputManager`. The keyboard is captured while a client is registered, and the lock indicators
/// follow the captured keys. When the driver fails a read, the keyboard is given back until the next registration; the
/// clients are not told.
struct IInputManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xd205e38e;
    /// `result::NotReady` unless the filter's service runs; `result::InvalidState` inside a client's call. A client is
    /// called once for each of its registrations.
    virtual ResultCode OXA_CALL RegisterClient(IInputClient* client, ClientType type) = 0;
    /// Ends every registration of the client, which is not called afterwards. Succeeds also when it has none;
    /// `result::InvalidState` inside a client's call. Elsewhere it waits for the client's call that runs, except on
    /// another thread on which the library calls a client (a capture's reader, a loop, a pool's task, an update
    /// notice): there that call finishes on its own, and none begins once this has returned.
    virtual ResultCode OXA_CALL UnregisterClient(IInputClient* client) = 0;
    /// Lights the `indicator`s given and no others.
    virtual ResultCode OXA_CALL SwitchLed(uint16_t leds) = 0;
};

} // namespace zorv::secure_keyboard

namespace zorv::secure_mouse {

/// The flags of a button are the system's "down" flags.
namespace button_flag {
constexpr uint16_t Left = 0x1;
constexpr uint16_t Right = 0x4;
constexpr uint16_t Middle = 0x10;
constexpr uint16_t Button4 = 0x40;
constexpr uint16_t Button5 = 0x100;
constexpr uint16_t Wheel = 0x400;
constexpr uint16_t HorizontalWheel = 0x800;
constexpr uint16_t Captured = 0x1000; ///< in every call of a handler
} // namespace button_flag

struct MousePosition {
    int32_t x;
    int32_t y;
};
static_assert(sizeof(MousePosition) == 8);

struct MouseSettings {
    int32_t threshold1;
    int32_t threshold2;
    int32_t acceleration;
    int32_t speed;
};
static_assert(sizeof(MouseSettings) == 16);

/// Only the driver reads these.
struct DisplayMetrics {
    int32_t f0, f1, f2, f3, f4, f5;
};
static_assert(sizeof(DisplayMetrics) == 24);

/// `class_id::MouseDataProvider2`. The driver tracks a pointer and the caller polls it. The object keeps no state, so
/// its release switches nothing off.
struct IMouseDataProvider2 : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x297fd423;
    /// `result::NotReady` unless the filter's service runs.
    virtual ResultCode OXA_CALL StartCapture(const MousePosition& position, const MouseSettings& settings,
                                             const DisplayMetrics& metrics) = 0;
    /// `position` is where the pointer ended; it stays as it is when the driver does not say.
    virtual ResultCode OXA_CALL StopCapture(MousePosition& position) = 0;
    /// `buttons` is the `button_flag` of the first button that is held, or 0.
    virtual ResultCode OXA_CALL QueryMouseData(uint32_t& x, uint32_t& y, uint16_t& buttons) const = 0;
};

struct IMouseDataHandler : oxa::IObject {
    /// A position on the virtual screen, and the `button_flag`s of what went down with this record.
    virtual ResultCode OXA_CALL OnMouseData(int32_t x, int32_t y, uint16_t buttons) = 0;
    /// No more records will come, and the mouse is given back until another handler starts, from outside a handler's
    /// call. The handler is still registered.
    virtual ResultCode OXA_CALL OnCaptureEnded() = 0;
};

/// `class_id::MouseManager`. The mouse is captured while a handler is registered.
struct IMouseManager : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xff8f597e;
    /// `result::NotReady` unless the filter's service runs; `result::AlreadyDone` for a registered handler;
    /// `result::InvalidState` inside a handler's call, `OnCaptureEnded` too.
    virtual ResultCode OXA_CALL StartMouseCapture(IMouseDataHandler* handler) = 0;
    /// `result::InvalidHandle` when no capture runs; `result::InvalidState` inside a handler's call. It waits for the
    /// handler's call that runs, and for the capture's thread, as `IInputManager::UnregisterClient` does.
    virtual ResultCode OXA_CALL StopMouseCapture(IMouseDataHandler* handler) = 0;
};

} // namespace zorv::secure_mouse

namespace zorv::secure_touch {

/// In pixels.
struct ScreenMetrics {
    int32_t width;
    int32_t height;
};
static_assert(sizeof(ScreenMetrics) == 8);

namespace touch_flag {
constexpr uint32_t InContact = 0x1;
} // namespace touch_flag

/// In pixels. Width and height are 0 when the screen does not report both.
struct TouchEvent {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t flags;
    uint32_t contactId;
};
static_assert(sizeof(TouchEvent) == 24);

struct ISecureTouchHandler : oxa::IObject {
    virtual ResultCode OXA_CALL OnTouch(const TouchEvent* event) = 0;
};

/// `class_id::SecureTouch`. An object captures once, for one handler.
struct ISecureTouch : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0xc17f5f89;
    /// `result::NotReady` without a usable touch screen; `result::AlreadyExists` after any start that succeeded.
    virtual ResultCode OXA_CALL StartTouchCapture(const ScreenMetrics& metrics, ISecureTouchHandler* handler) = 0;
    /// The argument is not looked at. `result::InvalidHandle` before the start; after a stop it does nothing;
    /// `result::InvalidState` inside the handler's call. It ends the pause of a reader that the driver fails. It waits
    /// for the handler's call that runs, and for the capture's thread, as `IInputManager::UnregisterClient` does.
    virtual ResultCode OXA_CALL StopTouchCapture(ISecureTouchHandler* handler) = 0;
};

} // namespace zorv::secure_touch
