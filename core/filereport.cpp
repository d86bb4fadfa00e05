/*
 * Turns the outcome of one file into a single JSON object, written key by key in a fixed order. A
 * failed result is finished early with its error and reason. Otherwise the counts and part lists
 * come from the plan when there is one and from the result when there is not, through the same
 * helpers, so both kinds of report have the same shape. Nothing is kept between calls.
 */
#include "filereport.h"

#include "formattable.h"
#include "model/jsonwriter.h"

namespace vantelle {

namespace {

// A template because removed and kept parts are separate types that share label, offset and size.
template <typename Part>
void writePart(JsonWriter &json, const Part &part)
{
    json.beginObject()
        .key("label").string(part.label)
        .key("offset").number(part.offset)
        .key("size").number(part.size)
        .endObject();
}

void writeRemoved(JsonWriter &json, const std::vector<RemovedPart> &parts)
{
    // Written even when nothing was removed, as an empty array, unlike "kept" and "written".
    json.key("removed").beginArray();
    for (const RemovedPart &part : parts)
        writePart(json, part);
    json.endArray();
}

// "kept" and "written", each only when the choices keep or write anything.
void writeKept(JsonWriter &json, const std::vector<KeptPart> &parts)
{
    // Kept and written parts may be mixed in the list, while each JSON array has to be written in
    // one stretch, so the list is walked once for each. The array is opened at the first match and
    // closed only if it was opened.
    for (const KeptPart::How how : {KeptPart::How::Kept, KeptPart::How::Written}) {
        bool any = false;
        for (const KeptPart &part : parts) {
            if (part.how != how)
                continue;
            if (!any)
                json.key(how == KeptPart::How::Kept ? "kept" : "written").beginArray();
            any = true;
            writePart(json, part);
        }
        if (any)
            json.endArray();
    }
}

} // namespace

std::string fileReportJson(const std::string &path, const CleanResult &result, const Plan *plan,
                           const Disclosure *disclosure)
{
    JsonWriter json;
    json.beginObject().key("path").string(path);
    // Failure is tested before the plan, so a listing that failed is reported as "failed" too,
    // without counts or parts.
    if (!result.ok()) {
        json.key("outcome").string("failed")
            .key("error").string(cleanErrorName(result.error))
            .key("reason").string(result.reason())
            .endObject();
        return json.take();
    }
    json.key("outcome").string(plan ? "listed" : "cleaned");
    const Format format = plan ? plan->format : result.format;
    if (format != Format::Unknown)
        json.key("format").string(formatName(format));
    json.key("bytes_read").number(result.bytesRead);
    if (plan) {
        json.key("bytes_removed").number(plan->removedSize()).key("removed_count").number(plan->removedCount());
        writeRemoved(json, plan->removed);
        writeKept(json, plan->kept);
    } else {
        json.key("bytes_removed").number(result.bytesRemoved).key("removed_count").number(result.removedPartCount);
        writeRemoved(json, result.removedParts);
        writeKept(json, result.keptParts);
    }
    // An empty array says that the file was looked through and gave nothing; a missing key says
    // that no disclosure was passed.
    if (disclosure) {
        json.key("gives_away").beginArray();
        for (const TellingField &field : disclosure->fields) {
            json.beginObject().key("what").string(tellingName(field.what));
            if (!field.key.empty())
                json.key("key").string(field.key);
            json.key("value").string(field.value).endObject();
        }
        json.endArray();
    }
    json.endObject();
    return json.take();
}

} // namespace vantelle
