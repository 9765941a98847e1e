/*
 * Parses arbitrary bytes as a property list, hands the value to a site document and aborts if the
 * outcome is inconsistent. A refusal must carry a message and leave no pages; an accepted document
 * must hold only text parameters and dictionary records. Page parameters are also computed for
 * each page, with the result ignored.
 */
#include "host/app/SiteDocument.h"
#include "platform/PropertyList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Any bytes as a site document: it is read whole or refused with a message,
// and what was read has the structure the host relies on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const tw::PropertyListResult parsed = tw::parsePropertyList(bytes);
    // Bytes that are no property list never reach the document, so they show nothing about it.
    if (!parsed)
        return 0;
    host::SiteDocument document;
    QString error;
    if (!document.take(parsed.value, QStringLiteral("fuzz.plist"), &error)) {
        if (error.isEmpty() || !document.pages.empty()) {
            std::fprintf(stderr, "a refused document without a message, or with pages\n");
            std::abort();
        }
        return 0;
    }
    for (const host::SiteDocument::Page& page : document.pages) {
        for (auto it = page.parameters.cbegin(); it != page.parameters.cend(); ++it) {
            if (it.value().typeId() != QMetaType::QString) {
                std::fprintf(stderr, "a page parameter that is not text\n");
                std::abort();
            }
        }
        // A page may lack a record; only one that is present must be a dictionary.
        if (page.record.isValid() && page.record.typeId() != QMetaType::QVariantMap) {
            std::fprintf(stderr, "page settings that are not a dictionary\n");
            std::abort();
        }
        (void)document.pageParameters(page, QStringLiteral("export"));
    }
    return 0;
}
