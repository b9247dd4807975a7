#pragma once
// The text cursor blinks while the user works and then stops blinking (it stays shown), as
// desktop toolkits do: a field left with the keyboard focus would otherwise redraw the window
// twice a second for as long as the program is open. Any key, click or input-method event
// starts the blinking again at the platform's rate, for `limit` more.

#include <QObject>
#include <QTimer>
#include <chrono>

namespace zilo::design {

class CursorBlinkLimit : public QObject {
    Q_OBJECT
public:
    // Watches every input event of the application; the blinking stops `limit` after the last.
    explicit CursorBlinkLimit(std::chrono::milliseconds limit = std::chrono::seconds(10),
                              QObject* parent = nullptr);
    ~CursorBlinkLimit() override;

    bool blinking() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stop();

    QTimer quiet_;
    int flashTime_ = 0;  // the platform's cursor flash time, restored on input
};

}  // namespace zilo::design
