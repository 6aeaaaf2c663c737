#include "ui/theme/app_theme_controller.h"

#include <QSettings>

namespace talvora {

SettingsPreferences::SettingsPreferences()
    : m_settings(std::make_unique<QSettings>()) {}

SettingsPreferences::SettingsPreferences(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings)) {}

SettingsPreferences::~SettingsPreferences() = default;

QString SettingsPreferences::value(const QString& key) const {
    const QVariant v = m_settings->value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool SettingsPreferences::setValue(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

AppThemeController::AppThemeController(PreferencesStore& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences) {}

void AppThemeController::load() {
    m_mode = m_preferences.value(kKey) == QLatin1String("dark") ? ThemeMode::Dark : ThemeMode::Light;
}

void AppThemeController::_set(ThemeMode mode) {
    if (mode == m_mode)
        return;
    // The new theme is applied before it is stored: a failed write keeps it for this
    // run and leaves the old choice for the next one, without a message.
    m_mode = mode;
    emit changed();
    m_preferences.setValue(kKey, mode == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

} // namespace talvora
