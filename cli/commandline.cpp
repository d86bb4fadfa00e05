#include "commandline.h"

#include <QCommandLineParser>

namespace {

const QString Usage = QStringLiteral(
    "usage: vantelle-clean (--in-place | --output DIR) [options] [--] PATH...\n"
    "       vantelle-clean [--dry-run] - < image > cleaned-image\n");

const QString Help = QStringLiteral(
    "Removes metadata (Exif, GPS, thumbnails, XMP, IPTC, ICC profiles, comments,\n"
    "PNG text chunks, trailing data) from JPEG and PNG files without decoding them:\n"
    "every byte of the image that stays is written unchanged.\n"
    "\n"
    "PATH is an image file or a folder; a folder is searched for files ending in\n"
    ".jpg, .jpeg, .jpe, .jfif or .png (any letter case), hidden entries skipped.\n"
    "PATH - alone reads one image from standard input and writes the cleaned\n"
    "stream to standard output.\n"
    "\n"
    "  -i, --in-place          replace each file by its cleaned version\n"
    "  -o, --output DIR        write cleaned copies below DIR, keeping the sub-folder\n"
    "                          path below each folder PATH; files named directly go\n"
    "                          straight into DIR\n"
    "  -f, --force             with --output, replace files that exist\n"
    "  -j, --jobs N            clean N files at a time (default: one per processor)\n"
    "  -n, --dry-run           write nothing; list what cleaning would remove from\n"
    "                          each file (with --in-place or --output optional)\n"
    "  -d, --depth N           search folders N levels deep (1: the folder only)\n"
    "      --no-keep-attributes  do not copy the file attributes (permissions)\n"
    "      --no-keep-mtime     do not keep the modification time\n"
    "      --no-keep-ctime     do not keep the creation time\n"
    "  -q, --quiet             no summary line\n"
    "  -h, --help              this text\n"
    "      --version           the version\n"
    "\n"
    "Failures are listed on standard error as PATH: reason. Exit status: 0 when\n"
    "every file was cleaned, 1 when any failed, 2 for a usage error.\n");

// An option's value as a whole number of 1 or more; left alone when the
// option is not given. False with the error text when the value is no such
// number.
bool readCount(const QCommandLineParser &parser, const QCommandLineOption &option, int &count,
               QString &error)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    count = parser.value(option).toInt(&ok);
    if (ok && count >= 1)
        return true;
    error = QStringLiteral("--%1 needs a whole number of 1 or more").arg(option.names().last());
    return false;
}

} // namespace

QString usageText()
{
    return Usage;
}

QString helpText()
{
    return Usage + QLatin1Char('\n') + Help;
}

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    ParsedCommandLine result;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption inPlace({QStringLiteral("i"), QStringLiteral("in-place")}, QString());
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(),
                                    QStringLiteral("DIR"));
    const QCommandLineOption force({QStringLiteral("f"), QStringLiteral("force")}, QString());
    const QCommandLineOption depth({QStringLiteral("d"), QStringLiteral("depth")}, QString(),
                                   QStringLiteral("N"));
    const QCommandLineOption jobs({QStringLiteral("j"), QStringLiteral("jobs")}, QString(),
                                  QStringLiteral("N"));
    const QCommandLineOption dryRun({QStringLiteral("n"), QStringLiteral("dry-run")}, QString());
    const QCommandLineOption noAttributes(QStringLiteral("no-keep-attributes"), QString());
    const QCommandLineOption noWriteTime(QStringLiteral("no-keep-mtime"), QString());
    const QCommandLineOption noCreationTime(QStringLiteral("no-keep-ctime"), QString());
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")}, QString());
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    parser.addOptions({inPlace, output, force, jobs, dryRun, depth, noAttributes, noWriteTime, noCreationTime,
                       quiet, help, version});

    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.action = ParsedCommandLine::ShowHelp;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = ParsedCommandLine::ShowVersion;
        return result;
    }

    CleanRequest &request = result.request;
    request.inPlace = parser.isSet(inPlace);
    if (parser.isSet(output)) {
        const QStringList values = parser.values(output);
        if (values.size() > 1) {
            result.error = QStringLiteral("--output given more than once");
            return result;
        }
        request.outputDir = values.first();
        if (request.outputDir.isEmpty()) {
            result.error = QStringLiteral("--output needs a folder");
            return result;
        }
    }
    request.dryRun = parser.isSet(dryRun);
    request.paths = parser.positionalArguments();
    const bool pipe = request.paths.contains(QStringLiteral("-"));
    if (pipe && request.paths.size() > 1) {
        result.error = QStringLiteral("- (standard input) cannot be mixed with other paths");
        return result;
    }
    if (request.inPlace && !request.outputDir.isEmpty()) {
        result.error = QStringLiteral("--in-place and --output exclude each other");
        return result;
    }
    if (!request.inPlace && request.outputDir.isEmpty() && !request.dryRun && !pipe) {
        result.error = QStringLiteral("say where the cleaned files go: --in-place or --output DIR");
        return result;
    }
    if (!readCount(parser, jobs, request.jobs, result.error)
        || !readCount(parser, depth, request.depth, result.error))
        return result;
    request.force = parser.isSet(force); // writing over the sources always replaces them
    request.keepAttributes = !parser.isSet(noAttributes);
    request.keepWriteTime = !parser.isSet(noWriteTime);
    request.keepCreationTime = !parser.isSet(noCreationTime);
    request.quiet = parser.isSet(quiet);
    if (request.paths.isEmpty()) {
        result.error = QStringLiteral("no PATH given");
        return result;
    }
    result.action = ParsedCommandLine::Run;
    return result;
}
