#include "app/providers/message_ref.h"
#include "app/providers/search_query.h"
#include "domain/models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zilo::domain;
using namespace zilo::app;
using namespace Qt::StringLiterals;

namespace {

QJsonObject obj(const char* json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qFatal("bad fixture JSON: %s", json);
    }
    return doc.object();
}

}  // namespace

class ModelsTest : public QObject {
    Q_OBJECT

private slots:
    void placeholder() { QCOMPARE(MailAddress({u"a@b.c"_s, {}}).display(), u"a"_s); }
};

QTEST_GUILESS_MAIN(ModelsTest)
#include "tst_models.moc"
