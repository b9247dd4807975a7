// The reference service's import of one RFC 5322 message: the MIME parse with its charset and
// encoded-word decoding, the HTML derived from it as the mail endpoint serves it (scripts removed,
// remote images withheld, declared width), the preview, and the extraction of every attachment
// the parse listed. Each listed attachment must be extractable again by its id.

#include "html_tools.h"
#include "mime.h"

#include <cstdint>
#include <cstdlib>

using namespace devserver;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initMime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ParsedMessage message;
    if (!parseMessage(raw, message)) return 0;

    QString html = stripScripts(message.html);
    (void)declaredWidth(html);
    (void)withholdRemoteImages(html);
    (void)previewOf(message.text);
    // Each extraction parses the whole message again (as a download does): the first eight and
    // the last eight are checked, so that a message listing hundreds of parts does not turn one
    // input into hundreds of parses.
    const qsizetype count = message.attachments.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (i >= 8 && i < count - 8) continue;
        const auto part = extractAttachment(raw, message.attachments[i].id);
        if (!part) std::abort();  // listed by the parse, so it must be there
    }
    for (const QList<Addr>* list : {&message.from, &message.to, &message.cc, &message.bcc, &message.replyTo}) {
        for (const Addr& address : *list) (void)isValidAddress(address.address);
    }
    return 0;
}
