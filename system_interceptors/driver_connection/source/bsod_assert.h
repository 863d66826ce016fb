#pragma once

#include "utils/component.h"

#include <zorv/bsod_assert.h>

namespace zorv {

class BsodAssertImpl : public Component<IBsodAssertControl, IBsodAssert> {
public:
    using Component::Component;

    ResultCode OXA_CALL EnableBsodAsserts() override;
    ResultCode OXA_CALL GenerateBsod() override;

private:
    std::atomic<bool> m_enabled = false;
};

} // namespace zorv
