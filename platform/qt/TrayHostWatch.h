#pragma once

#include <QObject>
#include <QTimer>

class QDBusServiceWatcher;

// Whether a tray host is there to show an icon, and when one comes: a StatusNotifierItem host
// (registered with the watcher org.kde.StatusNotifierWatcher on the session bus) or an XEmbed
// system tray (the owner of the X selection _NET_SYSTEM_TRAY_S<screen>). At a session's login
// the program may start before its tray host, so the icon is made when the host appears.
class TTrayHostWatch : public QObject {
    Q_OBJECT
public:
    explicit TTrayHostWatch(QObject* parent = nullptr);
    ~TTrayHostWatch() override;

    // A host of either kind is there now.
    bool HostPresent() const;
    bool StatusNotifierHostPresent() const;
    bool XEmbedTrayPresent() const;

signals:
    // A host has come where there was none before (the first one the watch saw).
    void HostAppeared();

private slots:
    void Check();

private:
    void Appear();

    QDBusServiceWatcher* FWatcher = nullptr;
    QTimer FPoll;
    bool FPresent = false;
};
