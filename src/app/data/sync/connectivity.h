#pragma once

#include <QObject>
#include <QStringList>

namespace talvora {

// Tells when the machine's connections change. A report lists the current connection
// kinds ("wifi", "ethernet", "mobile", "other"...), or "none" when there is none.
class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts listening; reports arrive from then on.
    virtual void start() = 0;

signals:
    void reported(const QStringList& kinds);
};

// The operating system's reachability notifications through QNetworkInformation. Where no
// backend loads (no NetworkManager on the system bus, say) nothing is reported and the
// sync service keeps working from its timer.
class SystemConnectivity final : public Connectivity {
    Q_OBJECT
public:
    using Connectivity::Connectivity;
    void start() override;

    // Whether a platform backend was loaded by start().
    bool available() const { return m_available; }

private:
    void report();

    bool m_available = false;
};

} // namespace talvora
