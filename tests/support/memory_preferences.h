/*
 * A PreferencesStore held in a hash for tests; every setValue call counts in writes, including
 * those that failWrites refuses, which leave values unchanged and return false.
 */
#pragma once

#include "ui/theme/app_theme_controller.h"

#include <QHash>

namespace talvora::test {

// Preferences kept in memory, counting writes.
class MemoryPreferences final : public PreferencesStore {
public:
    QHash<QString, QString> values;
    int writes = 0;
    bool failWrites = false;

    QString value(const QString& key) const override { return values.value(key); }
    bool setValue(const QString& key, const QString& value) override {
        ++writes;
        if (failWrites)
            return false;
        values.insert(key, value);
        return true;
    }
};

} // namespace talvora::test
