/*
 * Turns what the core finds in a file into text for the window. read runs the inspection and keeps
 * its plan, its disclosure and, on failure, the reason; summary and rows work from that record
 * alone and do not open the file again. Both look at ok first, so a failed read yields its reason
 * in place of findings. summary names a few chosen fields in one line and counts the others, while
 * rows lists the fields, then the parts to be removed, then the total.
 */
#include "disclosuretext.h"

#include "cleanjob.h"
#include "imageinfocleaner.h"
#include "reasontext.h"

#include <QUrl>

namespace {

QString text(const std::string &value)
{
    // Passing the length keeps a value with a NUL inside it whole; bytes that are not valid UTF-8
    // become replacement characters.
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

QString coordinates(const vantelle::Disclosure &d)
{
    // Without its hemisphere a coordinate is shown as read: "48.858300 N or S, ...".
    if (!d.hemisphereKnown) {
        if (const vantelle::TellingField *position = d.find(vantelle::Telling::GpsPosition))
            return text(position->value);
    }
    // The sign turns into the letter: latitude -33.5 and longitude 151.25 give "33.5000 S,
    // 151.2500 E". Zero counts as N or E.
    return QStringLiteral("%1 %2, %3 %4")
        .arg(qAbs(d.latitude), 0, 'f', 4)
        .arg(d.latitude < 0 ? QLatin1Char('S') : QLatin1Char('N'))
        .arg(qAbs(d.longitude), 0, 'f', 4)
        .arg(d.longitude < 0 ? QLatin1Char('W') : QLatin1Char('E'));
}

// The camera as one name: "Canon EOS 40D" rather than "Canon Canon EOS 40D".
QString camera(const vantelle::Disclosure &d)
{
    const vantelle::TellingField *make = d.find(vantelle::Telling::Make);
    const vantelle::TellingField *model = d.find(vantelle::Telling::Model);
    const QString makeText = make ? text(make->value) : QString();
    const QString modelText = model ? text(model->value) : QString();
    // Only the make's first word is compared, ignoring case: "Acme Corp" with "ACME X1" gives
    // "ACME X1", while "Acme" with "X1" gives "Acme X1". With neither field the result is empty,
    // and summary then leaves the camera out.
    if (makeText.isEmpty() || modelText.startsWith(makeText.section(QLatin1Char(' '), 0, 0), Qt::CaseInsensitive))
        return modelText.isEmpty() ? makeText : modelText;
    return makeText + QLatin1Char(' ') + modelText;
}

} // namespace

FileDisclosure DisclosureText::read(const std::filesystem::path &file, const vantelle::CleanOptions &options)
{
    FileDisclosure result;
    const vantelle::CleanResult outcome = vantelle::inspect(file, options, result.plan, result.disclosure);
    result.ok = outcome.ok();
    if (!result.ok)
        result.failure = ReasonText::of(outcome);
    return result;
}

QString DisclosureText::summary(const FileDisclosure &file)
{
    if (!file.ok)
        return tr("无法读取扩展信息：%1").arg(file.failure);
    const vantelle::Disclosure &d = file.disclosure;
    QStringList parts;
    // Counts fields, not parts, because it is taken from fields.size() below: a camera is one part
    // but two fields when make and model are both there.
    int shown = 0;
    if (d.hasPosition) {
        parts << tr("位置 %1").arg(coordinates(d));
        ++shown;
    }
    if (const vantelle::TellingField *taken = d.find(vantelle::Telling::DateTaken)) {
        // To the minute: "2023-06-14 18:22".
        parts << tr("拍摄于 %1").arg(text(taken->value).left(16));
        ++shown;
    }
    const QString cameraName = camera(d);
    if (!cameraName.isEmpty()) {
        parts << cameraName;
        shown += int(d.find(vantelle::Telling::Make) != nullptr) + int(d.find(vantelle::Telling::Model) != nullptr);
    }
    if (const vantelle::TellingField *origin = d.find(vantelle::Telling::DownloadedFrom)) {
        // The site is what gives it away; the whole address is in the dialog.
        const QString address = text(origin->value);
        // An address that does not parse or names no host leaves this empty, and its first 40
        // characters are shown instead.
        const QString host = QUrl(address).host();
        parts << tr("下载自 %1").arg(host.isEmpty() ? address.left(40) : host);
        ++shown;
    }
    // With a date, a make, a model and two keywords, fields.size() is 5 and shown is 3, so others
    // is 2. The size printed beside that count is the whole removal's, not that of the two alone.
    // When no field is left over, the size is still given as long as something would be removed.
    const int others = int(d.fields.size()) - shown;
    // "另有" only follows fields named before it.
    if (others > 0 && parts.isEmpty())
        parts << tr("共 %1 项，%2").arg(others).arg(ImageInfoCleaner::sizeText(d.removedSize));
    else if (others > 0)
        parts << tr("另有 %1 项，共 %2").arg(others).arg(ImageInfoCleaner::sizeText(d.removedSize));
    else if (d.removedCount > 0)
        parts << tr("扩展信息共 %1").arg(ImageInfoCleaner::sizeText(d.removedSize));
    if (parts.isEmpty())
        return tr("未发现扩展信息");
    return parts.join(QStringLiteral(" · "));
}

QList<QPair<QString, QString>> DisclosureText::rows(const FileDisclosure &file)
{
    QList<QPair<QString, QString>> rows;
    if (!file.ok) {
        rows.append({tr("无法读取"), file.failure});
        return rows;
    }
    for (const vantelle::TellingField &field : file.disclosure.fields) {
        QString name = fieldName(field.what);
        // The key follows the name in quotes, which tells apart several fields of one kind.
        if (!field.key.empty())
            name += QStringLiteral(" \"%1\"").arg(text(field.key));
        rows.append({name, text(field.value)});
    }
    // These rows come from the plan, so they are parts of the file with their sizes rather than
    // single values.
    for (const vantelle::RemovedPart &part : file.plan.removed)
        rows.append({tr("将删除"), tr("%1（%2）").arg(text(part.label), ImageInfoCleaner::sizeText(part.size))});
    // Added even when nothing would be removed, so a file that was read has at least this row.
    rows.append({tr("共删除"), tr("%1 项，%2").arg(file.disclosure.removedCount).arg(ImageInfoCleaner::sizeText(file.disclosure.removedSize))});
    return rows;
}

QString DisclosureText::fieldName(vantelle::Telling what)
{
    using vantelle::Telling;
    // Without a default label, a compiler that warns about unhandled enumerators points here when
    // Telling gains one.
    switch (what) {
    case Telling::GpsPosition: return tr("GPS 位置");
    case Telling::GpsAltitude: return tr("GPS 海拔");
    case Telling::GpsTime: return tr("GPS 时间");
    case Telling::DateTaken: return tr("拍摄时间");
    case Telling::Make: return tr("相机厂商");
    case Telling::Model: return tr("相机型号");
    case Telling::BodySerial: return tr("机身序列号");
    case Telling::LensModel: return tr("镜头型号");
    case Telling::LensSerial: return tr("镜头序列号");
    case Telling::Owner: return tr("相机所有者");
    case Telling::Artist: return tr("作者");
    case Telling::Creator: return tr("创作者 (XMP)");
    case Telling::ByLine: return tr("署名 (IPTC)");
    case Telling::Copyright: return tr("版权");
    case Telling::Rights: return tr("版权 (XMP)");
    case Telling::Location: return tr("地点");
    case Telling::City: return tr("城市");
    case Telling::State: return tr("省/州");
    case Telling::Country: return tr("国家");
    case Telling::Keywords: return tr("关键词");
    case Telling::Software: return tr("软件");
    case Telling::CreatorTool: return tr("创建工具");
    case Telling::Description: return tr("描述");
    case Telling::Prompt: return tr("生成提示词");
    case Telling::Comment: return tr("注释");
    case Telling::Text: return tr("文本块");
    case Telling::ColourProfile: return tr("色彩配置文件");
    case Telling::DownloadedFrom: return tr("下载来源");
    case Telling::LinkedFrom: return tr("来源网页");
    case Telling::OriginNote: return tr("下载记录");
    case Telling::Embedded: return tr("附带内容");
    }
    // A value with no case above falls back to the core's own name for it, so its row still has a
    // label.
    return QString::fromLatin1(vantelle::tellingName(what));
}
