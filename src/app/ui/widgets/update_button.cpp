/*
 * Runs a manual update from a title-bar button. _run starts detached on each click and checks the
 * feed through UpdateService. It then asks for confirmation, shows UpdateProgressDialog while
 * downloadAndInstall reports fractions, and reports the outcome with a SnackBar notice. setRunning
 * drives refresh, which keeps the button disabled and spinning during the attempt. The button can
 * be destroyed while _run is suspended. So the coroutine keeps its own share of the UpdateService,
 * checks a QPointer guard after each await, and uses onScreen to stay silent once its page is no
 * longer current.
 */
#include "ui/widgets/update_button.h"

#include "data/async/detached.h"
#include "data/update/update_service.h"
#include "domain/i18n/app_lang.h"
#include "ui/shell/app_context.h"
#include "ui/shell/screen.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/bidi_text.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/leading_label.h"
#include "ui/widgets/snack_bar.h"

#include <QCloseEvent>
#include <QCoroSignal>
#include <QDebug>
#include <QDialog>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace talvora {

namespace {

// Resolution of the bar: a fraction of 0.4235 becomes 423 of 1000.
constexpr int kProgressSteps = 1000;

// The download's dialog: a bar from 0, and no way to dismiss it; the attempt closes it.
class UpdateProgressDialog final : public QDialog {
public:
    explicit UpdateProgressDialog(QWidget* parent)
        : QDialog(parent) {
        setObjectName(QStringLiteral("updateProgressDialog"));
        const QString title = talvora::translate(QStringLiteral("جارٍ التحميل..."));
        setWindowTitle(title);
        setAccessibleName(title);
        setModal(true);
        // No close button; with the reject and closeEvent overrides, only finish ends the dialog.
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        setMinimumWidth(360);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        auto* heading = new LeadingLabel(title, this);
        setTextRole(heading, "title");
        column->addWidget(heading);
        m_bar = new QProgressBar(this);
        m_bar->setObjectName(QStringLiteral("updateProgressBar"));
        m_bar->setRange(0, kProgressSteps);
        m_bar->setValue(0);
        m_bar->setTextVisible(false);
        m_bar->setAccessibleName(title);
        column->addWidget(m_bar);
    }

    QProgressBar* bar() const { return m_bar; }
    void finish() {
        // Set before done() so the reject override lets the dialog close.
        m_finished = true;
        done(QDialog::Accepted);
    }

    // Escape does nothing.
    void reject() override {
        if (m_finished)
            QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!m_finished)
            event->ignore();
    }

private:
    QProgressBar* m_bar;
    bool m_finished = false;
};

UpdateSettings settingsOf(const AppContext& context) {
    // Without configured update settings, the service gets default-constructed ones.
    return context.updates ? *context.updates : UpdateSettings{};
}

} // namespace

UpdateButton::UpdateButton(AppContext& context, bool enabled, QWidget* parent)
    : SpinnerButton(QStringLiteral("updateButton"), parent)
    , m_service(std::make_shared<UpdateService>(settingsOf(context)))
    , m_enabled(enabled) {
    // The task is not awaited; _run itself ignores a click while an attempt runs or the page
    // disallows it.
    connect(this, &QToolButton::clicked, this, [this] { runDetached(_run()); });
    connect(&context.lang, &AppLang::changed, this, &UpdateButton::refresh);
    refresh();
}

UpdateButton::~UpdateButton() = default;

void UpdateButton::setPageEnabled(bool enabled) {
    // An unchanged value skips the refresh.
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    refresh();
}

void UpdateButton::refresh() {
    const QString label =
        talvora::translate(QStringLiteral("تحديث")) + QStringLiteral(" (v") + kRunningVersion + u')';
    if (text() != label) {
        setText(label);
        setAccessibleName(label);
    }
    setEnabled(m_enabled && !m_running);
    setSpinning(m_running);
    // The glyph is set only at rest; while running, the spinner draws instead.
    if (!m_running)
        setIcon(AppIcons::icon(AppIcons::SystemUpdate, AppTheme::onTitleBar, kSpinnerSize));
}

void UpdateButton::setRunning(bool running) {
    m_running = running;
    refresh();
}

QWidget* UpdateButton::dialogParent() {
    // The nearest Screen ancestor is used; with none, the top-level window.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* screen = qobject_cast<Screen*>(w))
            return screen;
    }
    return window();
}

bool UpdateButton::onScreen() const {
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto* screen = qobject_cast<const Screen*>(w))
            return screen->isCurrent();
    }
    // A button outside any Screen counts as on screen, so its notices always show.
    return true;
}

void UpdateButton::_toast(const QString& text, bool success) {
    SnackBar::notify(this, text, success ? SnackBar::Look::success : SnackBar::Look::plain);
}

QCoro::Task<bool> UpdateButton::confirm(QString version) {
    const QString title = talvora::translate(QStringLiteral("تحديث البرنامج"));
    const QString text = talvora::translate(QStringLiteral("تتوفر نسخة {0}. سيُغلق البرنامج أثناء التحديث."),
                                            {isolate(version)});
    const QString no = talvora::translate(QStringLiteral("إلغاء"));
    const QString yes = talvora::translate(QStringLiteral("تحديث"));
    const QString name = QStringLiteral("updateConfirmDialog");
    return askToConfirm(dialogParent(), name, title, text, no, yes);
}

QDialog* UpdateButton::openProgress() {
    auto* dialog = new UpdateProgressDialog(dialogParent());
    // open() shows the modal dialog without blocking, so _run goes on to the download.
    dialog->open();
    return dialog;
}

QCoro::Task<> UpdateButton::_run() {
    if (m_running || !m_enabled)
        co_return;
    QPointer<UpdateButton> guard(this);
    // The updater outlives the button while this attempt runs.
    std::shared_ptr<UpdateService> service = m_service;
    setRunning(true);
    QPointer<UpdateProgressDialog> progress;
    try {
        const std::optional<UpdateInfo> info = co_await service->checkLatest();
        // If the button is gone or its page is no longer current after the check, the attempt
        // returns without a notice.
        if (!guard || !onScreen())
            co_return;
        if (!info) {
            _toast(talvora::translate(QStringLiteral("أنت على آخر نسخة")), true);
            setRunning(false);
            co_return;
        }
        const bool yes = co_await confirm(info->version);
        if (!guard)
            co_return;
        if (!yes || !onScreen()) {
            setRunning(false);
            co_return;
        }
        progress = static_cast<UpdateProgressDialog*>(openProgress());
        // Shared by every copy of the lambda, so the installing notice shows once even if a
        // fraction of 1.0 is reported more than once.
        auto installingShown = std::make_shared<bool>(false);
        QPointer<UpdateProgressDialog> shownProgress = progress;
        std::function<void(double)> onProgress = [guard, shownProgress, installingShown](double fraction) {
            if (!guard || !shownProgress)
                return;
            // Out-of-range fractions are clamped: 1.2 gives 1000 and -0.1 gives 0.
            shownProgress->bar()->setValue(int(qBound(0.0, fraction, 1.0) * kProgressSteps));
            if (fraction >= 1.0 && !*installingShown) {
                *installingShown = true;
                guard->_toast(talvora::translate(QStringLiteral("جارٍ التثبيت...")), false);
            }
        };
        co_await service->downloadAndInstall(*info, std::move(onProgress));
        // With the real exit the program has ended before this line.
        if (guard && progress)
            progress->finish();
    } catch (const UpdateHttpError& e) {
        if (guard && progress)
            progress->finish();
        if (!guard || !onScreen())
            co_return;
        // Status 404 gets its own message; any other HTTP status gets the connection message.
        _toast(e.status() == 404
                   ? talvora::translate(QStringLiteral("لا يوجد إصدار منشور"))
                   : talvora::translate(QStringLiteral("فشل التحديث: تحقق من الاتصال بالإنترنت")),
               false);
    } catch (const std::exception& e) {
        if (guard && progress)
            progress->finish();
        // The exception text is logged and also appended to the failure notice.
        const QString reason = QString::fromUtf8(e.what());
        qDebug().noquote() << QStringLiteral("Update failed: ") + reason;
        if (guard && onScreen())
            _toast(talvora::translate(QStringLiteral("فشل التحديث")) + QStringLiteral(": ") + reason, false);
    } catch (...) {
        if (guard && progress)
            progress->finish();
        qDebug().noquote() << QStringLiteral("Update failed: unknown error");
        if (guard && onScreen())
            _toast(talvora::translate(QStringLiteral("فشل التحديث")), false);
    }
    // Every path that ends normally comes here: the dialog is deleted later and the button returns
    // to rest, but only while the button still exists.
    if (guard) {
        if (progress)
            progress->deleteLater();
        setRunning(false);
    }
}

} // namespace talvora
