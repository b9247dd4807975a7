/*
 * Declares builders that return a whole file as bytes in memory.
 */
#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace devserver::files {

// Real files of each kind, generated deterministically from a seed.
QByteArray picture(int width, int height, quint32 seed, const char *format, int quality = 85, bool grain = false);
// Lines are neither wrapped nor split over pages.
QByteArray pdf(const QString &title, const QStringList &lines);
QByteArray zip(const QList<QPair<QString, QByteArray>> &entries);
QByteArray docx(const QString &title, const QStringList &paragraphs);
// Cells that parse as numbers become numeric, others text.
QByteArray xlsx(const QList<QStringList> &rows);
QByteArray wav(double seconds, quint32 seed);
// The picture changes every third frame, at 10 frames per second.
QByteArray avi(int width, int height, int frames, quint32 seed);

}  // namespace devserver::files
