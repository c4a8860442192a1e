/*
 * Sets a named property; an undeclared name returns false even though Qt stores it dynamically.
 */
#include "bridge/property_writer.h"

bool PropertyWriter::write(QObject* target, const QString& name, const QVariant& value) const {
    return target && target->setProperty(name.toUtf8().constData(), value);
}
