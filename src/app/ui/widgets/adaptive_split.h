#pragma once

#include <QWidget>

class QBoxLayout;

namespace talvora {

class Divider;

// Two panes side by side when there is room, one above the other when there is not.
// From `breakpoint` pixels of its own width the panes sit in a row (the first at the
// leading edge) and one of them keeps a fixed width; below it they are stacked and share
// the height in the stacked proportion. Between them: `gap` pixels, or a 1-pixel divider.
class AdaptiveSplit final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        int breakpoint = 900;
        // Side by side: the pane of fixed width and its width; the other fills the rest.
        bool fixedFirst = true;
        int fixedWidth = 440;
        // Stacked: the shares of the height, first and second.
        int firstShare = 2;
        int secondShare = 3;
        // A 1-pixel divider between the panes, or else an empty gap.
        bool divider = false;
        int gap = 0;
    };

    AdaptiveSplit(QWidget* first, QWidget* second, Options options, QWidget* parent = nullptr);

    bool stacked() const { return m_stacked; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QWidget* m_first;
    QWidget* m_second;
    Options m_options;
    QBoxLayout* m_layout;
    Divider* m_divider = nullptr;
    bool m_stacked = false;
    bool m_arranged = false;
};

} // namespace talvora
