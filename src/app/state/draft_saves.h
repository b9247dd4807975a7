#pragma once
// The drafts being written, for one provider container: one save at a time per draft record
// (two forms over the same record must not both create a copy on the service), the saves under
// way, and the forms that hold changes, so that closing the window can store them first.

#include "domain/models.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zilo::app {

// The save lock of one draft record. `changed` is emitted when a save or a send over the record
// ends.
class DraftSaveGate : public QObject {
    Q_OBJECT
public:
    bool busy = false;
signals:
    void changed();
};

class DraftSaves : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The gate of record, shared by every holder of the same record while one holds it.
    std::shared_ptr<DraftSaveGate> gateFor(const domain::ComposeDraftRecord& record);

    // A save is under way from begin to end (the close waits for it).
    void begin() { ++running_; }
    void end() { running_ = std::max(0, running_ - 1); }
    int running() const { return running_; }

    // What a form holds that the service may not have: its fields as a draft, and the account
    // it was written for.
    struct Unsaved {
        QString account;
        domain::ComposeDraft draft;
    };

    // A form that may hold changes: asked before a close whether it has any, and told to save.
    // unsaved gives its fields when they may not have reached the service (changes not stored,
    // or a save still under way). It is forgotten when it is destroyed.
    void addForm(QObject* form, std::function<bool()> hasChanges, std::function<void()> save,
                 std::function<std::optional<Unsaved>()> unsaved = {});

    // The fields of every form that may hold what the service does not have, to be kept
    // elsewhere when they cannot be stored there (the window closing, the session ended).
    QList<Unsaved> unsaved() const;
    // Where unsaved() goes when the service cannot take it; keepUnsaved() hands it there and
    // says how many drafts were kept.
    void setKeeper(std::function<bool(const Unsaved&)> keeper) { keeper_ = std::move(keeper); }
    int keepUnsaved();

    // Whether a form has unsaved changes or a save is under way.
    bool pending() const;
    // Saves every form with changes and waits for every save under way, at most limit.
    QCoro::Task<> flush(std::chrono::milliseconds limit);

private:
    struct Form {
        QPointer<QObject> object;
        std::function<bool()> hasChanges;
        std::function<void()> save;
        std::function<std::optional<Unsaved>()> unsaved;
    };
    QHash<const domain::ComposeDraft*, std::weak_ptr<DraftSaveGate>> gates_;
    QList<Form> forms_;
    std::function<bool(const Unsaved&)> keeper_;
    int running_ = 0;
};

}  // namespace zilo::app
