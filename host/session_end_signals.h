#pragma once
// The signals a desktop or a terminal sends to end a program (SIGTERM at log-out or shutdown,
// SIGHUP when the terminal goes, SIGINT for Ctrl+C) turned into a Qt signal on the event loop, so
// that the program ends through the same close as its window's close button: drafts are stored
// first. A signal handler may only do async-signal-safe work, so it writes one byte to a pipe
// whose reading end a QSocketNotifier watches ("self-pipe"). A second such signal while the
// first close is still under way ends the process at once, with the usual 128 + signal code.

#include <QObject>

class QSocketNotifier;

namespace zilo::host {

class SessionEndSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; only one instance may exist at a time.
    explicit SessionEndSignals(QObject* parent = nullptr);
    ~SessionEndSignals() override;

    // Whether the handlers are installed (the pipe could be made).
    bool installed() const { return notifier_ != nullptr; }

signals:
    // A first ending signal arrived; signalNumber is the signal's number.
    void endRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zilo::host
