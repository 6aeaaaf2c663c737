#pragma once

#include "ui/shell/app_context.h"
#include "ui/shell/app_shell.h"

#include <QWidget>

#include <memory>

namespace talvora {

class ProductImages;

// The root of the interface. Fixes the title, the theme, the text direction and the
// text scale for every page, and holds the shell.
class TalvoraPosApp final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDesignWidth = 1280.0;
    static constexpr double kMinTextScale = 0.85;
    static constexpr double kMaxTextScale = 1.1;

    explicit TalvoraPosApp(AppContext& context, ScreenFactory factory = {}, QWidget* parent = nullptr);
    ~TalvoraPosApp() override;

    AppShell* shell() const { return m_shell; }
    double textScale() const { return m_textScale; }

    // Text is designed for a window 1280 logical pixels wide.
    static double textScaleFor(int windowWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTheme();
    void applyDirection();

    AppContext& m_context;
    // The product pictures, kept across visits of the sales page, when the context had none.
    std::unique_ptr<ProductImages> m_images;
    AppShell* m_shell;
    double m_textScale = 1.0;
    double m_appliedScale = -1.0;
    bool m_themePending = false;
};

} // namespace talvora
