#pragma once
#include "store.h"

namespace devserver {

struct ImportResult {
    int imported = 0;
    int skipped = 0;
};

// Imports an .eml file, an mbox file, a Maildir folder (cur/ and new/) or a folder of .eml files into
// `folder`. Flags come from Maildir file names and mbox Status/X-Status headers. A message whose
// Message-ID the folder already holds is skipped, so importing the same source twice adds nothing.
ImportResult importPath(Store &store, const Folder &folder, const QString &path);

}  // namespace devserver
