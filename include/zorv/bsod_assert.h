#pragma once

// `class_id::BsodAssert`: where components turn when they find their channel to the driver broken. A host that wants
// it creates one object, arms it and publishes it in its locator as `IBsodAssert`.

#include <zorv/result.h>

namespace zorv {

struct IBsodAssertControl : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x9e541d6c;
    /// Arms the object for the rest of its life, and switches the system's crash dumps on for good. That takes
    /// administrative rights; every failure is `result::Unspecified`. Call it early, from one thread.
    virtual ResultCode OXA_CALL EnableBsodAsserts() = 0;
};

struct IBsodAssert : oxa::IObject {
    static constexpr oxa::InterfaceId Id = 0x7aa0425c;
    /// Does nothing unless armed. Then it needs the driver connection, but sends nothing: the driver has no request
    /// that stops the system. Any thread may call it.
    virtual ResultCode OXA_CALL GenerateBsod() = 0;
};

} // namespace zorv
