#pragma once

#include "ui/theme/app_theme.h"

#include <QObject>
#include <QString>

#include <memory>

class QSettings;

namespace talvora {

// A per-user key/value store of preferences.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    virtual QString value(const QString& key) const = 0;
    // False when the value could not be stored.
    virtual bool setValue(const QString& key, const QString& value) = 0;
};

// The platform's preferences (QSettings: the registry on Windows, a file elsewhere).
class SettingsPreferences final : public PreferencesStore {
public:
    SettingsPreferences();
    explicit SettingsPreferences(std::unique_ptr<QSettings> settings);
    ~SettingsPreferences() override;
    QString value(const QString& key) const override;
    bool setValue(const QString& key, const QString& value) override;

private:
    std::unique_ptr<QSettings> m_settings;
};

// The light/dark choice of the cashier, remembered under "theme_mode".
class AppThemeController final : public QObject {
    Q_OBJECT
public:
    static inline const QString kKey = QStringLiteral("theme_mode");

    explicit AppThemeController(PreferencesStore& preferences, QObject* parent = nullptr);

    // Reads the stored choice: "dark" selects the dark theme, anything else the light one.
    void load();

    ThemeMode mode() const { return m_mode; }
    bool isDark() const { return m_mode == ThemeMode::Dark; }
    const AppTheme& theme() const { return AppTheme::of(m_mode); }

    void setLight() { _set(ThemeMode::Light); }
    void setDark() { _set(ThemeMode::Dark); }

signals:
    void changed();

private:
    void _set(ThemeMode mode);

    PreferencesStore& m_preferences;
    ThemeMode m_mode = ThemeMode::Light;
};

} // namespace talvora
