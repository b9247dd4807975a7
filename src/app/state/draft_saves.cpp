#include "app/state/draft_saves.h"

#include <QElapsedTimer>
#include <QTimer>
#include <qcorotimer.h>

namespace zilo::app {

std::shared_ptr<DraftSaveGate> DraftSaves::gateFor(const domain::ComposeDraftRecord& record) {
    // A record lives as long as a gate holder does (each holder also holds the record), so an
    // address is not reused while its entry is alive.
    gates_.removeIf([](const auto& item) { return item.value().expired(); });
    std::shared_ptr<DraftSaveGate> gate = gates_.value(record.get()).lock();
    if (!gate) {
        gate = std::make_shared<DraftSaveGate>();
        gates_.insert(record.get(), gate);
    }
    return gate;
}

void DraftSaves::addForm(QObject* form, std::function<bool()> hasChanges, std::function<void()> save,
                         std::function<std::optional<Unsaved>()> unsaved) {
    forms_.removeIf([](const Form& f) { return f.object.isNull(); });
    forms_.append({form, std::move(hasChanges), std::move(save), std::move(unsaved)});
}

QList<DraftSaves::Unsaved> DraftSaves::unsaved() const {
    QList<Unsaved> list;
    for (const Form& f : forms_) {
        if (!f.object || !f.unsaved) continue;
        if (auto u = f.unsaved()) list.append(std::move(*u));
    }
    return list;
}

int DraftSaves::keepUnsaved() {
    if (!keeper_) return 0;
    int kept = 0;
    for (const Unsaved& u : unsaved()) kept += keeper_(u) ? 1 : 0;
    return kept;
}

bool DraftSaves::pending() const {
    if (running_ > 0) return true;
    for (const Form& f : forms_) {
        if (f.object && f.hasChanges()) return true;
    }
    return false;
}

QCoro::Task<> DraftSaves::flush(std::chrono::milliseconds limit) {
    QPointer<DraftSaves> self(this);
    QElapsedTimer elapsed;
    elapsed.start();
    // Two rounds: a form whose save joined one under way still holds changes after it, and a
    // failed save gets one more try.
    for (int round = 0; round < 2 && self; ++round) {
        for (const Form& f : QList<Form>(forms_)) {
            if (f.object && f.hasChanges()) f.save();
        }
        while (self && running_ > 0 && elapsed.elapsed() < limit.count()) {
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(std::chrono::milliseconds(50));
            co_await pause;
        }
    }
}

}  // namespace zilo::app
