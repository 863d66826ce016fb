#pragma once

#include "utils/component.h"

#include <zorv/interception.h>

namespace zorv {

/// Registers applications of every generation. It keeps nothing.
class ApplicationFactory
    : public Component<IApplicationFactory085, oxa::Generations<IApplicationFactory0810, IApplicationFactory089>,
                       IApplicationFactory0811> {
public:
    using Component::Component;

    ResultCode OXA_CALL RegisterApplication(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4,
                                            IApplication085** application) override;
    ResultCode OXA_CALL RegisterApplication(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4,
                                            IApplication089** application) override;
    ResultCode OXA_CALL RegisterApplication0810(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4,
                                                uint32_t value5, IApplication0810** application) override;
    ResultCode OXA_CALL RegisterApplication(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4,
                                            uint32_t value5, IApplication0811** application) override;

private:
    template <class Interface>
    ResultCode RegisterApplicationHelper(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4,
                                         uint32_t value5, Interface** application) noexcept;
};

} // namespace zorv
