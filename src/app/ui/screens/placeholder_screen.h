#pragma once

#include "state/app_page.h"
#include "ui/shell/screen.h"

class QLabel;

namespace talvora {

class AppBar;

// Stands in for a page whose screen is not built yet: the title bar and the page's name.
class PlaceholderScreen final : public Screen {
    Q_OBJECT
public:
    PlaceholderScreen(AppPage page, AppContext& context, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    AppPage m_page;
    AppBar* m_appBar;
    QLabel* m_label;
};

} // namespace talvora
