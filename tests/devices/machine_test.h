#pragma once

#include "support/library_test.h"

#include "sim/windows/machine.h"

#include <zorv/device.h>

/// The library on a simulated machine, on which it may leave nothing open.
class MachineTest : public LibraryTest {
protected:
    ~MachineTest() override {
        host.locator.ReleaseSharedObjects();
        EXPECT_EQ(machine.OpenObjects(), 0u);
    }

    sim::Machine machine{library.Module()};
};

/// Such as "0x8000004b".
inline std::wstring CodeText(oxa::ResultCode code) {
    return (std::wostringstream() << L"0x" << std::hex << code).str();
}

/// What a getter answers, or the code of its failure.
template <class Object, class Getter>
std::wstring TextOf(const Object& object, Getter getter) {
    oxa::types::wstring_t text;
    const oxa::ResultCode code = ((*object).*getter)(text);
    if (code == 0)
        return std::wstring(text.view());
    EXPECT_TRUE(text.empty());
    return CodeText(code);
}

/// All that an enumerator has left. Its end must leave the out pointer alone.
template <class Element, class Enumerator>
std::vector<oxa::objptr_t<Element>> Drain(Enumerator& enumerator) {
    auto* const untouched = reinterpret_cast<Element*>(1);
    std::vector<oxa::objptr_t<Element>> elements;
    for (;;) {
        Element* element = untouched;
        if (const oxa::ResultCode code = enumerator.Next(&element); code != 0) {
            EXPECT_CODE(code, 1);
            EXPECT_EQ(element, untouched);
            return elements;
        }
        elements.push_back(oxa::objptr_t<Element>::adopt(element));
    }
}

using Texts = std::vector<std::wstring>;

template <class Element>
Texts InstancePathsOf(const std::vector<oxa::objptr_t<Element>>& elements) {
    Texts paths;
    for (const auto& element : elements)
        paths.push_back(TextOf(element, &Element::GetDeviceInstancePath));
    return paths;
}
