#include "bridge/atspi_signals.h"

#include <QAccessibleInterface>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMetaType>
#include <QString>

namespace {

// An object on the bus as AT-SPI names it: the sender's bus name and the object's path.
struct ObjectRef {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& arg, const ObjectRef& ref) {
    arg.beginStructure();
    arg << ref.service << ref.path;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ObjectRef& ref) {
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}

}  // namespace

Q_DECLARE_METATYPE(ObjectRef)

namespace qorv_ui::atspi_signals {

namespace {

// The connection Qt's bridge opens to the accessibility bus under this name.
QDBusConnection bus() { return QDBusConnection(QStringLiteral("a11y")); }

// The paths the bridge gives its objects: the application is the root, any other object is
// named by its id.
QString path_of(QAccessible::Id id) {
    if (QAccessibleInterface* iface = QAccessible::accessibleInterface(id);
        iface && iface->role() == QAccessible::Application)
        return QStringLiteral("/org/a11y/atspi/accessible/root");
    return QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(id);
}

// One event of the Object family on `source`, in the bridge's own form: kind, two numbers, the
// object it concerns, and the application that sends it.
void send(QAccessible::Id source, const char* member, const QString& kind, int detail1,
          QAccessible::Id about) {
    QDBusConnection c = bus();
    if (!c.isConnected()) return;
    static const bool registered = [] {
        qDBusRegisterMetaType<ObjectRef>();
        return true;
    }();
    (void)registered;
    const QString service = c.baseService();
    QDBusMessage m = QDBusMessage::createSignal(path_of(source), "org.a11y.atspi.Event.Object",
                                                QString::fromLatin1(member));
    const ObjectRef object{service, QDBusObjectPath(path_of(about))};
    const ObjectRef app{service,
                        QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    m << kind << detail1 << 0 << QVariant::fromValue(QDBusVariant(QVariant::fromValue(object)))
      << QVariant::fromValue(app);
    c.send(m);
}

}  // namespace

bool connected() { return bus().isConnected(); }

void state_changed(QAccessible::Id item, const char* state, bool on) {
    send(item, "StateChanged", QString::fromLatin1(state), on ? 1 : 0, item);
}

void child_added(QAccessible::Id parent, int index, QAccessible::Id child) {
    send(parent, "ChildrenChanged", QStringLiteral("add"), index, child);
}

void child_removed(QAccessible::Id parent, int index, QAccessible::Id child) {
    send(parent, "ChildrenChanged", QStringLiteral("remove"), index, child);
}

}  // namespace qorv_ui::atspi_signals
