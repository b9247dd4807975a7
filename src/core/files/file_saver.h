#pragma once
// Saving attachments into the user's Downloads folder (or the application's documents folder
// where the platform names no Downloads folder) without ever overwriting a file, and opening a
// saved file with the desktop's application for it.
//
// A name that comes from a mail never leaves the folder: only its last path component is kept,
// control characters and characters that folders cannot hold are replaced, and names that the
// file system reserves ("..", "CON", "nul.txt" ...) are changed. A free name is found by numbering
// ("report (1).pdf") and the file is created exclusively, so two saves of the same name that run
// at the same moment never write into one file.

#include "core/platform/url_opener.h"
#include "core/platform/well_known_folders.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QString>
#include <memory>
#include <stdexcept>

namespace zilo::files {

struct SavedFile {
    QString name;  // the file name used, without folder
    QString path;  // the full path of the written file
};

// A file could not be created or written; what() is the text a user reads: the folder is
// read-only or not writable, has too little free space, or the system's own reason.
class FileSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name made safe for a folder: the text after the last "/" or "\", control characters and
// <>:"|?* replaced by "_", trailing dots and blanks dropped, reserved device names prefixed with
// "_"; what remains empty (or only dots) becomes "attachment".
QString safeFileName(const QString& name);

// The candidate for number n (0: the name itself): base + " (" + n + ")" + extension, where the
// extension runs from the last "." unless that "." is the first character.
QString numberedName(const QString& name, int n);

// _uniqueFile: creates and opens for writing the first candidate of name in folder that does not
// exist yet. The creation itself is the existence test (exclusive), so a file appearing between
// two steps is never overwritten. Throws FileSaveError when the folder cannot take the file.
std::unique_ptr<QFile> createUniqueFile(const QString& folder, const QString& name);

// The folder that saveFile writes into.
QString saveFolder(const platform::WellKnownFolders& folders);

// Writes bytes into a new file named after name in the save folder, flushed to disk before it
// answers. A partly written file is removed again. Throws FileSaveError.
QCoro::Task<SavedFile> saveFile(std::shared_ptr<platform::WellKnownFolders> folders, QString name, QByteArray bytes);
SavedFile saveFileNow(const platform::WellKnownFolders& folders, const QString& name, const QByteArray& bytes);

// Opens the saved file with the desktop's application for its type; a failure is not reported.
void revealFile(platform::UrlOpener& opener, const SavedFile& file);

}  // namespace zilo::files
