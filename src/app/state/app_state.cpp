#include "state/app_state.h"

namespace talvora {

AppState::AppState(QObject* parent)
    : QObject(parent) {}

AppState::~AppState() = default;

void AppState::notifyListeners() {
    emit changed();
}

void AppState::_goTo(AppPage page) {
    m_page = page;
    notifyListeners();
}

void AppState::_setError(std::optional<QString> message) {
    m_error = std::move(message);
    notifyListeners();
}

} // namespace talvora
