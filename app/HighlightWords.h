#pragma once
// The user's highlight words and the desktop notification a highlighted line raises while the
// window is not active: the freedesktop notification service over D-Bus where it runs (on
// Linux desktops it needs no icon of ours in the tray), else a message of a system tray icon
// where a tray exists (Windows, or a desktop without the service), else none (the lines are
// only marked, and the words' dialog says so). Built without QtDBus: the tray alone.
//
// User-interface thread.
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QWidget;

namespace murmel {

class TDesktopNotifier : public QObject {
    Q_OBJECT

public:
    enum class TWay { None, Service, Tray };
    static constexpr const char* kService = "org.freedesktop.Notifications";

    // Window: whose icon a tray message shows.
    explicit TDesktopNotifier(QWidget* window);

    // The D-Bus connection (by its QDBusConnection name) the service is looked for on; empty,
    // the default: the session bus. Tests give a bus of their own.
    void SetBusName(const QString& name) { FBusName = name; }
    // How a notification would go now: asked each time, as the service may come and go.
    TWay Way() const;
    // Shows Title and Body by Way(); false when there is no way. Never waits for the service.
    bool Notify(const QString& Title, const QString& Body);

private:
    QWidget* FWindow;
    QString FBusName;
    QSystemTrayIcon* FTray = nullptr;
};

} // namespace murmel
