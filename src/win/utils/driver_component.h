#pragma once

#include "utils/component.h"

#include <zorv/driver_connection.h>

namespace zorv {

/// The connection that the host has published. Throws `std::runtime_error` when there is none.
oxa::objptr_t<IDriverConnection> GetDriverConnection(oxa::IServiceLocator* locator);

/// Null when the connection gives none, which every request refuses.
QRT_CLIENT_CONTEXT* ContextOf(IDriverConnection& connection) noexcept;

/// A class that takes the driver connection in its constructor and sends requests on it.
template <class... Interfaces>
class DriverComponent : public Component<Interfaces...> {
public:
    explicit DriverComponent(oxa::IServiceLocator* locator)
        : Component<Interfaces...>(locator), m_connection(GetDriverConnection(locator)) {}
    DriverComponent(oxa::IServiceLocator* locator, IDriverConnection* connection)
        : Component<Interfaces...>(locator), m_connection(connection) {}

protected:
    IDriverConnection* Connection() const noexcept { return m_connection.get(); }
    QRT_CLIENT_CONTEXT* Context() const noexcept { return ContextOf(*m_connection); }

private:
    oxa::objptr_t<IDriverConnection> m_connection;
};

} // namespace zorv
