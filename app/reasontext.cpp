/*
 * Turns the result of a failed clean into one sentence for the user. of() picks the detail: the
 * words of refusal() when the result carries a refusal, else the result's own detail string.
 * failure() then chooses the sentence by error and adds the detail where that error has a place
 * for it. refusal() fills its subject into the pattern from refusalPattern(). The functions are
 * static and keep no state between calls; orList() and andList() join format names for such
 * sentences.
 */
#include "reasontext.h"

#include "cleanjob.h"
#include "formattable.h"

using vantelle::CleanError;
using vantelle::RefusalKind;

// Only the cases that go through the local helper show detail; the others drop it. The switch has
// no default, so compilers that check enum switches can point out an error value added without a
// text.
QString ReasonText::failure(CleanError error, const QString &detail)
{
    // Words, then the detail when there is one.
    const auto with = [&detail](const QString &words, const QString &withDetail) {
        // Both forms are whole sentences, so a translation can place the detail where its grammar
        // wants it. The detail goes in last, so a "%1" inside a path or system message stays as it
        // is.
        return detail.isEmpty() ? words : withDetail.arg(detail);
    };
    switch (error) {
    case CleanError::None:
        return QString();
    case CleanError::NotFound:
        return tr("文件不存在。");
    case CleanError::UnsupportedType:
        // The suffixes come from the format table, so the sentence follows the table when a format
        // is added.
        return tr("不支持的文件类型（只清理 %1 文件）。").arg(andList(vantelle::imageSuffixes()));
    case CleanError::CannotRead:
        return with(tr("无法读取文件。"), tr("无法读取文件：%1"));
    case CleanError::NotAnImage: {
        // "JPEG、…、HEIF 图像或 MP4/MOV 视频": the images listed, then one 或.
        QStringList images;
        for (const std::string &name : vantelle::imageFormatNames())
            images << QString::fromStdString(name);
        // Both lists go in with one arg() call, which replaces the two places in a single pass.
        return tr("文件内容不是 %1 图像或 %2 视频。").arg(images.join(tr("、")), orList(vantelle::videoFormatNames()));
    }
    case CleanError::TargetExists:
        return tr("目标文件已存在（勾选“文件存在时覆盖”可替换它）。");
    case CleanError::CannotCreateFolder:
        return with(tr("无法创建目录。"), tr("无法创建目录：%1"));
    case CleanError::CannotWrite:
        return with(tr("无法写入文件。"), tr("无法写入文件：%1"));
    case CleanError::Changed:
        return tr("清理期间文件被改动，原文件未作修改。");
    case CleanError::NotRegularFile:
        return tr("不是普通文件。");
    case CleanError::IsLink:
        return with(tr("目标位置是链接，不会跟随写入。"), tr("目标位置是链接，不会跟随写入：%1"));
    case CleanError::HardLinked:
        return tr("文件还有其他名称（硬链接），原文件未作修改。");
    case CleanError::Damaged:
        return with(tr("文件已损坏，原文件未作修改。"), tr("文件已损坏，原文件未作修改：%1"));
    case CleanError::Unsupported:
        return with(tr("文件结构不在可安全清理之列，原文件未作修改。"), tr("文件结构不在可安全清理之列，原文件未作修改：%1"));
    case CleanError::BeingWritten:
        return tr("文件正被其他程序写入，原文件未作修改。");
    case CleanError::SameOutput:
        return with(tr("与另一个文件的输出文件相同。"), tr("与另一个文件的输出文件相同：%1"));
    case CleanError::BrokenLink:
        return tr("链接指向的文件不存在。");
    case CleanError::InOutputFolder:
        return tr("位于新文件目录中，未作修改。");
    case CleanError::WouldReplaceOriginal:
        return with(tr("新文件会覆盖一个原文件，原文件未作修改。"), tr("新文件会覆盖一个原文件，原文件未作修改：%1"));
    }
    // Reached only by a value that none of the cases names.
    return tr("清理失败。");
}

QString ReasonText::refusal(const vantelle::Refusal &why)
{
    const QString pattern = refusalPattern(why.kind);
    // Qt warns when arg() finds no place to fill, so a pattern without "%1" is returned unchanged
    // and its subject is not shown.
    return pattern.contains(QLatin1String("%1")) ? pattern.arg(QString::fromStdString(why.subject)) : pattern;
}

QString ReasonText::of(const vantelle::CleanResult &result)
{
    // A refusal takes precedence over the detail string. For example, Damaged with
    // ChunkPastEndOfFile and the subject "IDAT" becomes "文件已损坏，原文件未作修改：IDAT 块超出文件末尾".
    if (result.refusal)
        return failure(result.error, refusal(result.refusal));
    // fromStdString() reads the bytes as UTF-8.
    return failure(result.error, QString::fromStdString(result.detail));
}

// The same reasons as the core's table (model/refusal.cpp), one case each;
// "块" is a PNG or WebP chunk, "区块" a GIF block, "盒" a HEIF box.
QString ReasonText::refusalPattern(RefusalKind kind)
{
    // Whether a text contains "%1" decides if the user sees the subject, so a translation must
    // keep the place wherever the source has it.
    switch (kind) {
    case RefusalKind::None:
        // Empty words make failure() use its short sentence, without the colon.
        return QString();
    case RefusalKind::PartPastEndOfFile:
        return tr("%1 超出文件末尾");
    case RefusalKind::ChunkPastEndOfFile:
        return tr("%1 块超出文件末尾");
    case RefusalKind::BoxPastEndOfFile:
        return tr("%1 盒超出文件末尾");
    case RefusalKind::TooManySegments:
        return tr("段的数量过多");
    case RefusalKind::TooManyChunks:
        return tr("块的数量过多");
    case RefusalKind::TooManyBlocks:
        return tr("区块的数量过多");
    case RefusalKind::TooManyBoxes:
        return tr("盒的数量过多");
    case RefusalKind::TooManyPieces:
        return tr("项目过多，清理后的文件片段过多");
    case RefusalKind::PartOverScan:
        return tr("%1 覆盖了图像的扫描数据");
    case RefusalKind::PartOverFrameHeader:
        return tr("%1 覆盖了图像的帧头");
    case RefusalKind::ChunkTypeNotLetters:
        return tr("块类型不是四个字母");
    case RefusalKind::ChunkTypeNotCharacters:
        return tr("块类型不是四个字符");
    case RefusalKind::RiffSizeBelowHeader:
        return tr("RIFF 大小小于其头部");
    case RefusalKind::RiffSizeInsideChunkHeader:
        return tr("RIFF 大小止于某个块的头部之中");
    case RefusalKind::RiffEndsBeforeImage:
        return tr("RIFF 块在图像之前结束");
    case RefusalKind::Vp8xTooShort:
        return tr("VP8X 块太短");
    case RefusalKind::ChunkPastRiffEnd:
        return tr("%1 块超出 RIFF 块末尾");
    case RefusalKind::ChunkPastFrameEnd:
        return tr("%1 块超出其所在帧的末尾");
    case RefusalKind::RiffSizeWouldNotFit:
        return tr("RIFF 大小超出可写范围");
    case RefusalKind::UnknownBlockType:
        // The pattern supplies the "0x", so the subject must be the hexadecimal digits alone.
        return tr("未知的区块类型 0x%1");
    case RefusalKind::GraphicControlTooLong:
        // The subject is the length found: "6" reads "图形控制区块长 6 字节，而非 4 字节". The next case also
        // names the length but reports data that follows.
        return tr("图形控制区块长 %1 字节，而非 4 字节");
    case RefusalKind::GraphicControlContinued:
        return tr("图形控制区块长 %1 字节，其后还有数据");
    case RefusalKind::LoopCountsDiffer:
        return tr("%1 的循环次数前后不一");
    case RefusalKind::DuplicateItemId:
        return tr("两个项目的 ID 都是 %1");
    case RefusalKind::PitmUnknownItem:
        return tr("pitm 指向不存在的项目");
    case RefusalKind::ReferenceUnknownItem:
        return tr("%1 引用指向不存在的项目");
    case RefusalKind::IlocUnknownItem:
        // One text covers two findings, an unknown item and an item listed twice.
        return tr("iloc 指向不存在的项目，或重复列出同一项目");
    case RefusalKind::IpmaUnknownItem:
        return tr("ipma 指向不存在的项目");
    case RefusalKind::IpmaUnknownProperty:
        return tr("ipma 指向不存在的属性");
    case RefusalKind::ItemDataPastEndOfFile:
        return tr("项目数据超出文件末尾");
    case RefusalKind::ItemDataPastIdat:
        return tr("项目数据超出 idat 末尾");
    case RefusalKind::BoxTooShort:
        return tr("%1 盒太短");
    case RefusalKind::CountPastBox:
        return tr("%1 的计数超出其盒");
    case RefusalKind::EntryPastBox:
        return tr("%1 的条目超出其盒");
    case RefusalKind::IlocOffsetOverflows:
        return tr("iloc 偏移量溢出");
    case RefusalKind::ReferencePastBox:
        return tr("%1 引用超出其盒");
    case RefusalKind::GroupPastBox:
        return tr("%1 组超出其盒");
    case RefusalKind::BoxHeaderCutShortInMeta:
        // Has no place for a box type, unlike BoxHeaderCutShort below.
        return tr("meta 中的盒头部不完整");
    case RefusalKind::BoxPastParent:
        return tr("%1 盒超出其父盒");
    case RefusalKind::StrayBytesAtEnd:
        // Here the subject is a number of bytes, not a name.
        return tr("文件末尾有 %1 个多余字节");
    case RefusalKind::BoxHeaderCutShort:
        return tr("%1 盒的头部不完整");
    case RefusalKind::BoxShorterThanHeader:
        return tr("%1 盒比其头部还短");
    case RefusalKind::FtypNotFirst:
        return tr("ftyp 不是第一个盒");
    case RefusalKind::NoMetaBox:
        return tr("没有 meta 盒");
    case RefusalKind::SeveralMetaBoxes:
        return tr("有不止一个 meta 盒");
    case RefusalKind::PrimaryNotPicture:
        return tr("主项目不是图像");
    case RefusalKind::PictureFromRemovedItem:
        return tr("保留的图像由要删除的项目构成");
    case RefusalKind::GroupHoldsRemovedItem:
        return tr("实体组包含要删除的项目");
    case RefusalKind::ExtentWithoutLength:
        return tr("项目数据段没有长度");
    case RefusalKind::DataAfterSecondFtyp:
        return tr("项目数据位于第二个 ftyp 盒之后");
    case RefusalKind::RemovedItemSharesBytes:
        return tr("要删除的项目与其他项目共用字节");
    case RefusalKind::DataAcrossBoxes:
        return tr("项目数据跨越盒的边界");
    case RefusalKind::DataInsideBox:
        return tr("项目数据位于 %1 之内");
    case RefusalKind::OffsetCannotMove:
        return tr("无法移动某个项目的偏移量");
    case RefusalKind::MetaPartsOverlap:
        return tr("meta 盒的各部分相互重叠");
    case RefusalKind::PictureDescribesItem:
        return tr("图像项目 %1 描述另一个项目");
    case RefusalKind::ItemType:
        return tr("项目类型 %1");
    case RefusalKind::MetaVersion:
        // Like several cases below, this only names what was found. It reads as a reason after the
        // words of failure(): Unsupported with the subject "3" ends in "：meta 盒版本 3".
        return tr("meta 盒版本 %1");
    case RefusalKind::TwoBoxesInMeta:
        return tr("meta 中有两个 %1 盒");
    case RefusalKind::BoxInMeta:
        return tr("meta 中有 %1 盒");
    case RefusalKind::MetaWithoutParts:
        // Names the three required boxes together and does not say which one is absent.
        return tr("meta 盒缺少 hdlr、iinf 或 iloc");
    case RefusalKind::HandlerNotPict:
        return tr("meta 处理程序 %1 不是 pict");
    case RefusalKind::IlocVersion:
        return tr("iloc 版本 %1");
    case RefusalKind::IlocFieldSize:
        return tr("iloc 字段长度 %1");
    case RefusalKind::TooManyItems:
        return tr("项目的数量过多");
    case RefusalKind::TooManyExtents:
        return tr("项目数据段的数量过多");
    case RefusalKind::ConstructedItem:
        return tr("项目数据由其他项目构成（构造方法 %1）");
    case RefusalKind::BoxInIinf:
        return tr("iinf 中有 %1 盒");
    case RefusalKind::IinfOverCount:
        return tr("iinf 中的盒多于其计数");
    case RefusalKind::InfeVersion:
        return tr("infe 版本 %1");
    case RefusalKind::ProtectedItem:
        return tr("受保护的项目");
    case RefusalKind::IrefVersion:
        return tr("iref 版本 %1");
    case RefusalKind::TooManyReferences:
        return tr("引用的数量过多");
    case RefusalKind::ReferenceWithTail:
        return tr("%1 引用的列表之后还有字节");
    case RefusalKind::TwoIpcoBoxes:
        return tr("iprp 中有两个 ipco 盒");
    case RefusalKind::BoxInIprp:
        return tr("iprp 中有 %1 盒");
    case RefusalKind::TooManyProperties:
        return tr("属性的数量过多");
    case RefusalKind::TooManyAssociations:
        return tr("属性关联的数量过多");
    case RefusalKind::TwoDrefBoxes:
        return tr("dinf 中有两个 dref 盒");
    case RefusalKind::DataReferenceType:
        return tr("类型为 %1 的数据引用");
    case RefusalKind::DataInOtherFile:
        return tr("项目数据在另一个文件中");
    case RefusalKind::DataReferenceToOtherFile:
        return tr("数据引用指向另一个文件");
    case RefusalKind::LargeBoxInMeta:
        return tr("meta 中有 64 位大小的盒");
    case RefusalKind::BoxWithoutSizeInMeta:
        return tr("meta 中的 %1 盒没有大小");
    case RefusalKind::MetaWithout32BitSize:
        return tr("meta 盒没有 32 位大小");
    case RefusalKind::MetaTooLarge:
        // The limit is written into the words and not passed as a subject, so this text and its
        // translations must change together with the limit that the core applies.
        return tr("meta 盒大于 16 MiB");
    case RefusalKind::NoMoovBox:
        return tr("没有 moov 盒");
    case RefusalKind::ChunkOutsideMdat:
        // In the track texts the subject identifies the track, so the user can tell which one of a
        // video is meant.
        return tr("轨道 %1 的一个数据块不在 mdat 内");
    case RefusalKind::ChunksOverlap:
        return tr("轨道 %1 的数据块相互重叠");
    case RefusalKind::SampleTablesDisagree:
        return tr("轨道 %1 的样本表互相矛盾");
    case RefusalKind::FragmentedMovie:
        return tr("分段视频（moof 盒）");
    case RefusalKind::MoovTooLarge:
        // The size is fixed text here too, and must match the core's limit for moov.
        return tr("moov 盒大于 64 MiB");
    case RefusalKind::SeveralMoovBoxes:
        return tr("不止一个 moov 盒");
    case RefusalKind::CompressedMoov:
        return tr("压缩的 moov 盒");
    case RefusalKind::BoxWithoutSizeInMoov:
        return tr("moov 中的 %1 盒没有大小");
    case RefusalKind::TwoBoxesInTrack:
        return tr("一个轨道中有两个 %1 盒");
    case RefusalKind::ChunkSizesUnknown:
        return tr("轨道 %1 的数据块大小未知（1 字节样本）");
    case RefusalKind::CleanedMovieUnknown:
        return tr("清理后的视频将无法识别（%1 盒）");
    case RefusalKind::OutOfMemory:
        return tr("内存不足");
    }
    // A kind without a case gives the same empty words as None, so the user still gets the general
    // sentence for the error.
    return QString();
}

namespace {

// items joined by the list separator, the last two by lastTwo ("%1 或 %2").
QString listOf(const std::vector<std::string> &items, const QString &separator, const QString &lastTwo)
{
    QString text;
    // "JPEG", "PNG" and "GIF" grow through orList() as "JPEG", "JPEG、PNG", "JPEG、PNG 或 GIF". No
    // items give an empty text.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString item = QString::fromStdString(items[i]);
        // Must be tested before the last-item case: a single item is both first and last, and
        // would otherwise be joined to an empty text with a stray "或".
        if (i == 0)
            text = item;
        else if (i + 1 == items.size())
            text = lastTwo.arg(text, item);
        else
            text += separator + item;
    }
    return text;
}

} // namespace

QString ReasonText::orList(const std::vector<std::string> &items)
{
    // The joining words are translated as a pattern, so a language can choose its own spacing and
    // word order.
    return listOf(items, tr("、"), tr("%1 或 %2"));
}

QString ReasonText::andList(const std::vector<std::string> &items)
{
    // Differs from orList() only in the last joint: two suffixes read ".png 和 .gif".
    return listOf(items, tr("、"), tr("%1 和 %2"));
}
