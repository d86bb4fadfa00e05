/*
 * Turns the command line into a ParsedCommandLine: a CleanRequest to run, a wish for help or
 * version, or an error text. The work has two stages. splitArguments sorts the arguments into
 * options, matched against the Options table, and PATHs; parseCommandLine then asks which options
 * were found, checks how they combine and fills the request. The order of those checks decides
 * which error is given when several apply. The file also holds the usage and help texts, whose
 * list of formats is built from the format table.
 */
#include "commandline.h"

#include "terminaltext.h"

#include "formattable.h"

#include <algorithm>
#include <climits>
#include <string_view>

namespace {

using console::Argument;
using Char = Argument::value_type;

// text as lines of at most HelpWidth characters, broken at spaces, each
// ending in a newline.
constexpr std::size_t HelpWidth = 79;
// Words are collected in line, which moves to lines when the next word would not fit. A word is
// not split, so one longer than HelpWidth gets a line to itself.
std::string wrapped(const std::string &text)
{
    std::string lines, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t space = text.find(' ', at);
        // The last word has no space after it and runs to the end of the text.
        if (space == std::string::npos)
            space = text.size();
        const std::string word = text.substr(at, space - at);
        // The 1 is the space before the word. With 70 characters in line, a word of 8 makes 79 and
        // still fits; one of 9 makes 80 and starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > HelpWidth) {
            lines += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = space + 1;
    }
    // The line still being filled has not been moved to lines yet, so it is added here. Empty text
    // gives a single newline.
    return lines + line + '\n';
}

// Printed alone by usageText and at the head of helpText, so the two cannot differ.
const char *const Usage =
    "usage: vantelle-clean (--in-place | --output DIR) [options] [--] PATH...\n"
    "       vantelle-clean [--dry-run] - < image > cleaned-image\n";

// The formats and suffixes come from the format table, wrapped as the rest is.
std::string formatsHelp()
{
    // Each wrapped paragraph ends in its own newline; the extra one between them makes the blank
    // line.
    return wrapped("Removes metadata (Exif, GPS, thumbnails, XMP, IPTC, ICC profiles, comments, PNG text chunks, "
                   "trailing data) from " + vantelle::listText(vantelle::fileKindNames(), ", ", " and ")
                   + " files without decoding them: every byte of the image that stays is written unchanged.")
        + "\n"
        + wrapped("PATH is an image file or a folder; a folder is searched for files ending in "
                  + vantelle::imageSuffixText() + " (any letter case), hidden entries skipped.");
}

// Written by hand, apart from the Options table: a new option needs its lines here as well as its
// row there. The lines are broken by hand too, as this text does not pass through wrapped.
const char *const Help =
    "PATH - alone reads one image from standard input and writes the cleaned\n"
    "stream to standard output.\n"
    "\n"
    "  -i, --in-place          replace each file by its cleaned version\n"
    "  -o, --output DIR        write cleaned copies below DIR, keeping the sub-folder\n"
    "                          path below each folder PATH; files named directly go\n"
    "                          straight into DIR; DIR is never a searched folder,\n"
    "                          and inside one it is not searched: its images are\n"
    "                          failures, never written over\n"
    "  -f, --force             with --output, replace files that exist\n"
    "  -j, --jobs N            clean N files at a time (default: one per processor)\n"
    "  -n, --dry-run           write nothing; list what cleaning would remove from\n"
    "                          each file (with --in-place or --output optional)\n"
    "  -v, --verbose           with --dry-run: also list what each file gives away\n"
    "                          (GPS position, date taken, camera, serial numbers,\n"
    "                          owner, creator, location, text chunks, HDR gain\n"
    "                          maps, depth maps, motion photos' videos), one per line\n"
    "      --json              write one JSON object per file on standard output\n"
    "                          (JSON Lines; see vantelle-clean(1)), and nothing\n"
    "                          else there: no summary line\n"
    "  -d, --depth N           search folders N levels deep (1: the folder only)\n"
    "      --keep-orientation  keep how the picture is turned: an Exif orientation\n"
    "                          is written into a new Exif that holds nothing else\n"
    "      --keep-color        keep the colour profile: ICC profiles and PNG colour\n"
    "                          chunks stay, byte for byte; an Adobe RGB declared\n"
    "                          only in Exif is written into a new Exif\n"
    "      --keep-hdr          keep a JPEG's HDR gain map and what an HDR screen\n"
    "                          needs to use it; without it the gain map goes\n"
    "      --keep-date         keep the date taken (with its time zone and fraction\n"
    "                          of a second): written into a new Exif that holds\n"
    "                          nothing else, from the Exif, else the XMP or IPTC\n"
    "      --keep-credit       keep the artist and copyright: written into a new\n"
    "                          Exif, and creator, rights and usage terms into a\n"
    "                          new XMP holding nothing else\n"
    "      --keep-motion       keep a motion photo's video: the MP4 its XMP\n"
    "                          announces stays, cleaned as a video, with a new XMP\n"
    "                          that says where it is; without it the video goes\n"
    "      --no-keep-attributes  do not copy the file attributes (permissions)\n"
    "      --no-keep-mtime     do not keep the modification time\n"
    "      --no-keep-ctime     do not keep the creation time\n"
    "  -q, --quiet             no summary line\n"
    "  -h, --help              this text\n"
    "      --version           the version\n"
    "\n"
    "With --output, two files whose copies would have the same name (cam1/a.jpg\n"
    "and cam2/a.jpg, both folders named) are never both written: the first in\n"
    "the order of the PATHs and of the search is, each later one fails with\n"
    "\"same output as FIRST\", with or without --force and for any --jobs.\n"
    "\n"
    "Failures are listed on standard error as PATH: reason; a folder that cannot\n"
    "be read is one, and counts as one failed entry in the summary, as does a\n"
    "FIFO, socket, device or broken link named like an image. Exit status:\n"
    "0 when every file was cleaned, 1 when any failed, 2 for a usage error.\n"
    "\n"
    "Paths and reasons are printed with control characters and bytes that are not\n"
    "UTF-8 escaped: \\n newline, \\t tab, \\e escape, \\xNN any other (per byte).\n"
    "A backslash is doubled only where it would otherwise read as one of these\n"
    "(before a backslash, n, t, e or x); anywhere else it is itself.\n";

// Links a row of Options to the code in parseCommandLine that asks for it. The values serve only
// as identities, so their order carries no meaning.
enum class Option {
    InPlace, Output, Force, Jobs, DryRun, Verbose, Json, Depth,
    KeepOrientation, KeepColour, KeepHdr, KeepDate, KeepCredit, KeepMotion, NoAttributes, NoWriteTime, NoCreationTime, Quiet, Help, Version
};

// How one option is spelled and whether a value follows it. splitArguments needs no more than
// this; what the option does is decided in parseCommandLine.
struct OptionRule {
    Option option;
    char shortName; // 0: long name only
    const char *longName;
    bool takesValue;
};

// findLong and findShort return the first row that matches, so a name used twice would hide the
// later row. An option missing here is reported as unknown, even if parseCommandLine asks for it.
const OptionRule Options[] = {
    {Option::InPlace, 'i', "in-place", false},
    {Option::Output, 'o', "output", true},
    {Option::Force, 'f', "force", false},
    {Option::Jobs, 'j', "jobs", true},
    {Option::DryRun, 'n', "dry-run", false},
    {Option::Verbose, 'v', "verbose", false},
    {Option::Json, 0, "json", false},
    {Option::Depth, 'd', "depth", true},
    {Option::KeepOrientation, 0, "keep-orientation", false},
    {Option::KeepColour, 0, "keep-color", false},
    {Option::KeepHdr, 0, "keep-hdr", false},
    {Option::KeepDate, 0, "keep-date", false},
    {Option::KeepCredit, 0, "keep-credit", false},
    {Option::KeepMotion, 0, "keep-motion", false},
    {Option::NoAttributes, 0, "no-keep-attributes", false},
    {Option::NoWriteTime, 0, "no-keep-mtime", false},
    {Option::NoCreationTime, 0, "no-keep-ctime", false},
    {Option::Quiet, 'q', "quiet", false},
    {Option::Help, 'h', "help", false},
    {Option::Version, 0, "version", false},
};

// One option as found on the command line, with its value if it takes one.
struct Found {
    // Points into the static Options table, so it stays valid when a Found is moved or copied.
    const OptionRule *rule;
    // Empty for a switch, but also for a value given as empty, as in "--output=". Options that
    // need more than that check it themselves.
    Argument value;
};

// The argument is this ASCII text (the argument itself may be wide).
bool sameText(const Argument &argument, std::string_view text)
{
    // The sizes are compared first, since std::equal walks the whole of text and would otherwise
    // read past the end of a shorter argument.
    return argument.size() == text.size()
        && std::equal(text.begin(), text.end(), argument.begin(),
                      [](char a, Char b) { return Char(static_cast<unsigned char>(a)) == b; });
}

const OptionRule *findLong(const Argument &name)
{
    // The whole name has to match: "--out" is not taken as short for "--output".
    for (const OptionRule &rule : Options) {
        if (sameText(name, rule.longName))
            return &rule;
    }
    return nullptr;
}

const OptionRule *findShort(Char c)
{
    for (const OptionRule &rule : Options) {
        // Rows without a short name hold 0 there and are skipped, so that they cannot match a
        // character of value 0.
        if (rule.shortName != 0 && Char(rule.shortName) == c)
            return &rule;
    }
    return nullptr;
}

std::string shown(const Argument &argument)
{
    // Goes through a path so that arguments in error texts are escaped by the same rules as
    // printed paths.
    return shownPath(std::filesystem::path(argument));
}

std::string nameOf(const OptionRule &rule)
{
    // The long name is used in messages even when the short one was typed: "-j x" is answered with
    // "--jobs needs a whole number of 1 or more".
    return std::string("--") + rule.longName;
}

std::string shortNameOf(const OptionRule &rule)
{
    // For rows that have a short name; splitArguments calls it with results of findShort, which
    // are such rows.
    return std::string("-") + rule.shortName;
}

std::string unknownShortOption(const Argument &argument, std::size_t at)
{
    const Char c = argument[at];
    // Only visible ASCII is quoted in the message. A byte of 0x80 or more fails one of the two
    // tests whether Char is signed or not, so no part of a multi-byte character is printed alone.
    const bool printable = c > Char(' ') && c < Char(0x7F);
    std::string error = "unknown option";
    if (printable)
        error += std::string(" '-") + char(c) + "'";
    // In a longer argument the faulty letter may be hard to spot, so the whole is shown: "-nx"
    // gives "unknown option '-x' in '-nx'" and the hint about "--".
    if (argument.size() > 2)
        error += " in '" + shown(argument) + "' (a PATH that starts with - goes after --)";
    return error;
}

// Takes the value of an option out of argument from `from` on (after an
// optional "="), or else out of the next argument.
bool takeValue(const std::vector<Argument> &arguments, std::size_t &i, std::size_t from, Found &found,
               const std::string &typed, std::string &error)
{
    const Argument &argument = arguments[i];
    // Something follows the name in the same argument. For "-j4" from is 2 and the value is "4";
    // for "-j=4" the "=" at 2 is skipped and the value is again "4". For "--output=" nothing is
    // left after the "=", and the value is empty but still counts as given.
    if (from < argument.size()) {
        found.value = argument.substr(argument[from] == Char('=') ? from + 1 : from);
        return true;
    }
    if (i + 1 < arguments.size()) {
        // Moves the caller's index on, so that its loop does not read the value again as an option
        // or PATH. The next argument is taken whatever it looks like: in "-o -n" the folder is
        // "-n".
        found.value = arguments[++i];
        return true;
    }
    error = typed + " needs a value";
    return false;
}

// Sorts the arguments into options and PATHs. False with the error text for
// an unknown option, a missing value, or a value given to a switch.
bool splitArguments(const std::vector<Argument> &arguments, std::vector<Found> &options,
                    std::vector<Argument> &paths, std::string &error)
{
    // Set by the first "--". After that each argument is a PATH, a second "--" included.
    bool onlyPaths = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const Argument &argument = arguments[i];
        // A lone "-" is shorter than 2 and so lands among the PATHs, where parseCommandLine
        // recognises it as standard input. An empty argument becomes a PATH too.
        if (onlyPaths || argument.size() < 2 || argument[0] != Char('-')) {
            paths.push_back(argument);
            continue;
        }
        if (argument[1] == Char('-')) {
            if (argument.size() == 2) {
                onlyPaths = true;
                continue;
            }
            const std::size_t equals = argument.find(Char('='));
            // For "--output=DIR" the "=" is at 8, so 6 characters from 2 on give "output". The
            // search stops at the first "=", which leaves later ones in the value: "--output=a=b"
            // names the folder "a=b".
            const Argument name = argument.substr(2, equals == Argument::npos ? Argument::npos : equals - 2);
            Found found{findLong(name), Argument()};
            if (!found.rule) {
                // Cut at the "=", so the message shows the name without its value; without one,
                // equals is npos and the whole argument is shown.
                error = "unknown option '" + shown(argument.substr(0, equals)) + "'";
                return false;
            }
            if (found.rule->takesValue) {
                // Without a "=", from is set to the argument's size. takeValue then finds nothing
                // left in this argument and turns to the next.
                if (!takeValue(arguments, i, equals == Argument::npos ? argument.size() : equals, found,
                               nameOf(*found.rule), error))
                    return false;
            } else if (equals != Argument::npos) {
                error = nameOf(*found.rule) + " takes no value";
                return false;
            }
            options.push_back(std::move(found));
            continue;
        }
        // Short options run together: "-nq". One that takes a value takes the
        // rest of the argument ("-oDIR", "-j4"), or else the next argument.
        for (std::size_t at = 1; at < argument.size(); ++at) {
            Found found{findShort(argument[at]), Argument()};
            if (!found.rule) {
                error = unknownShortOption(argument, at);
                return false;
            }
            if (found.rule->takesValue) {
                if (!takeValue(arguments, i, at + 1, found, shortNameOf(*found.rule), error))
                    return false;
                options.push_back(std::move(found));
                // The value has used up the rest of the argument, or the next one, so no letters
                // are left to read. In "-nj4" the n is stored first, then j with "4".
                break;
            }
            // Caught here so that "-n=1" is answered with "-n takes no value"; the next turn would
            // otherwise call "=" an unknown option.
            if (at + 1 < argument.size() && argument[at + 1] == Char('=')) {
                error = shortNameOf(*found.rule) + " takes no value";
                return false;
            }
            options.push_back(std::move(found));
        }
    }
    return true;
}

// A count option's value as a whole number of 1 or more.
bool readCount(const Found &found, int &count, std::string &error)
{
    // Wider than int, so that one digit too many can be held and then refused. The test in the
    // loop stops before a value above INT_MAX is multiplied again, which keeps it far from
    // overflowing.
    long long value = 0;
    bool ok = !found.value.empty();
    for (const Char c : found.value) {
        if (c < Char('0') || c > Char('9') || value > INT_MAX) {
            ok = false;
            break;
        }
        value = value * 10 + (c - Char('0'));
    }
    // The range is tested again because the last digit can pass the limit after the loop's own
    // test: 2147483648 leaves the loop with ok still true and is refused here. So is 0. On failure
    // count is left as it was.
    if (ok && value >= 1 && value <= INT_MAX) {
        count = int(value);
        return true;
    }
    error = nameOf(*found.rule) + " needs a whole number of 1 or more";
    return false;
}

} // namespace

std::string usageText()
{
    return Usage;
}

std::string helpText()
{
    // formatsHelp ends in a newline, so Help starts right below its last paragraph without a blank
    // line.
    return std::string(Usage) + '\n' + formatsHelp() + Help;
}

ParsedCommandLine parseCommandLine(const std::vector<Argument> &arguments)
{
    ParsedCommandLine result;
    std::vector<Found> options;
    std::vector<Argument> paths;
    // Errors in the arguments themselves come before all else, so "--help --nonsense" reports the
    // unknown option and not the help.
    if (!splitArguments(arguments, options, paths, result.error))
        return result;

    const auto count = [&options](Option option) {
        return std::count_if(options.begin(), options.end(),
                             [option](const Found &found) { return found.rule->option == option; });
    };
    const auto isSet = [&count](Option option) { return count(option) > 0; };
    // The last of an option given more than once; null when not given.
    const auto last = [&options](Option option) -> const Found * {
        // Searched from the back, so "-j 2 -j 4" gives 4. The earlier value is not even read: "-j
        // x -j 4" is accepted. The pointer stays valid because options no longer changes after
        // splitArguments.
        for (auto it = options.rbegin(); it != options.rend(); ++it) {
            if (it->rule->option == option)
                return &*it;
        }
        return nullptr;
    };
    // Answered before the checks on combinations, so "--help" works without a PATH or a place to
    // write to. With both given, help comes before the version.
    if (isSet(Option::Help)) {
        result.action = ParsedCommandLine::ShowHelp;
        return result;
    }
    if (isSet(Option::Version)) {
        result.action = ParsedCommandLine::ShowVersion;
        return result;
    }

    CleanRequest &request = result.request;
    request.inPlace = isSet(Option::InPlace);
    // Unlike --jobs and --depth, where the last one counts, a second output folder is refused.
    if (count(Option::Output) > 1) {
        result.error = "--output given more than once";
        return result;
    }
    if (const Found *output = last(Option::Output)) {
        // An empty outputDir means "not given" in the checks below, so an empty value has to be
        // refused here or it would pass for a missing option.
        if (output->value.empty()) {
            result.error = "--output needs a folder";
            return result;
        }
        request.outputDir = output->value;
    }
    request.dryRun = isSet(Option::DryRun);
    request.verbose = isSet(Option::Verbose);
    if (request.verbose && !request.dryRun) {
        result.error = "--verbose goes with --dry-run";
        return result;
    }
    // A "-" after "--" counts as standard input as well; a file of that name can be given as
    // "./-".
    const bool pipe = std::any_of(paths.begin(), paths.end(),
                                  [](const Argument &path) { return sameText(path, "-"); });
    if (pipe && paths.size() > 1) {
        result.error = "- (standard input) cannot be mixed with other paths";
        return result;
    }
    request.json = isSet(Option::Json);
    if (pipe && request.json && !request.dryRun) {
        result.error = "--json with - goes with --dry-run: standard output is the cleaned image";
        return result;
    }
    if (request.inPlace && !request.outputDir.empty()) {
        result.error = "--in-place and --output exclude each other";
        return result;
    }
    // A dry run writes no files and a pipe writes to standard output, so those two need no place
    // named. A command line with no arguments at all ends here, before the check for a missing
    // PATH.
    if (!request.inPlace && request.outputDir.empty() && !request.dryRun && !pipe) {
        result.error = "say where the cleaned files go: --in-place or --output DIR";
        return result;
    }
    if (const Found *jobs = last(Option::Jobs); jobs && !readCount(*jobs, request.jobs, result.error))
        return result;
    if (const Found *depth = last(Option::Depth); depth && !readCount(*depth, request.depth, result.error))
        return result;
    request.force = isSet(Option::Force); // writing over the sources always replaces them
    request.choices.keepOrientation = isSet(Option::KeepOrientation);
    request.choices.keepColour = isSet(Option::KeepColour);
    request.choices.keepHdr = isSet(Option::KeepHdr);
    request.choices.keepDate = isSet(Option::KeepDate);
    request.choices.keepCredit = isSet(Option::KeepCredit);
    request.choices.keepMotion = isSet(Option::KeepMotion);
    // These three switches turn something off, so the request keeps attributes and times unless
    // told otherwise.
    request.keepAttributes = !isSet(Option::NoAttributes);
    request.keepWriteTime = !isSet(Option::NoWriteTime);
    request.keepCreationTime = !isSet(Option::NoCreationTime);
    request.quiet = isSet(Option::Quiet);
    if (paths.empty()) {
        result.error = "no PATH given";
        return result;
    }
    request.pipe = pipe;
    request.paths.assign(paths.begin(), paths.end());
    // Set only once every check has passed; each return with an error leaves before this line.
    result.action = ParsedCommandLine::Run;
    return result;
}
