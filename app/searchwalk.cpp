#include "searchwalk.h"

#include "nativepath.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

// True when filePath is dir, "/" and a name without separators, so that
// QFileInfo(filePath).path() would give dir again.
bool liesDirectlyIn(const QString &filePath, const QString &dir)
{
    return !dir.isEmpty() && filePath.size() > dir.size() + 1 && filePath.startsWith(dir)
        && filePath.at(dir.size()) == QLatin1Char('/')
        && filePath.indexOf(QLatin1Char('/'), dir.size() + 1) < 0;
}

} // namespace

SearchWalk::SearchWalk(SearchRequest request, bool countByCount)
    : m_request(std::move(request))
    , m_countByCount(countByCount)
    , m_thread([this] { run(); })
{
}

SearchWalk::~SearchWalk()
{
    abandon();
    if (m_thread.joinable())
        m_thread.join();
}

void SearchWalk::stopWalk()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopWalk = true;
    }
    m_wake.notify_all();
}

void SearchWalk::abandon()
{
    m_abandoned = true;
    stopWalk();
}

void SearchWalk::releaseCount()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
    }
    m_wake.notify_all();
}

// Counted walk: waits until the count is released or the walk stopped.
bool SearchWalk::waitForRelease()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_released || m_stopWalk; });
    m_released = false;
    return !m_stopWalk;
}

SearchOutcome SearchWalk::takeOutcome()
{
    if (m_thread.joinable())
        m_thread.join();
    return std::move(m_outcome);
}

void SearchWalk::run()
{
    vantelle::ImageWalk walk;
    walk.setDepthLimit(m_request.depthLimit);
    walk.setProgress([this](std::uint64_t seen) {
        m_seen.store(seen, std::memory_order_relaxed);
        if (m_countByCount)
            return waitForRelease();
        return !m_stopWalk.load(std::memory_order_relaxed);
    });
    if (!m_request.excluded.empty())
        walk.excludeFolder(m_request.excluded);
    std::vector<vantelle::FoundImage> images;
    m_outcome.walkStopped = !walk.walk(m_request.top, images);

    // FIFOs, devices and broken links named like images are listed where
    // the walk met them: the clean marks each failed, with its reason.
    std::vector<vantelle::FoundImage> found;
    found.reserve(images.size());
    std::size_t next = 0;
    for (const vantelle::PassedOver &entry : walk.passedOver()) {
        if (entry.reason == vantelle::CleanError::InOutputFolder) {
            m_outcome.passedOver.push_back(entry);
            continue;
        }
        for (; next < entry.foundBefore && next < images.size(); ++next)
            found.push_back(std::move(images[next]));
        vantelle::FoundImage passed; // its row says why it is passed over
        passed.path = entry.path;
        found.push_back(std::move(passed));
    }
    for (; next < images.size(); ++next)
        found.push_back(std::move(images[next]));
    m_outcome.originalsPassedOver = walk.originalsPassedOver();
    images = {};
    m_found = found.size();
    m_ordering = true;

    if (!m_abandoned)
        makeRows(found);
    if (!m_abandoned)
        orderRows();
    if (m_abandoned)
        m_outcome.rows = {};
    m_done = true;
}

// The searched folder's own files keep the folder as it was typed; the
// files below it show absolute folders. Rows of one folder share its text.
void SearchWalk::makeRows(std::vector<vantelle::FoundImage> &found)
{
    QString typed = m_request.typed;
    while (typed.size() > 1 && typed.endsWith(QLatin1Char('/')) && !typed.endsWith(QLatin1String(":/")))
        typed.chop(1);
    const std::filesystem::path &top = m_request.top;
    const std::filesystem::path topFolder = top.has_filename() ? top : top.parent_path();
    std::vector<FoundRow> &rows = m_outcome.rows;
    rows.reserve(found.size());
    QString folder;
    std::error_code error;
    for (vantelle::FoundImage &image : found) {
        if (m_abandoned.load(std::memory_order_relaxed))
            return;
        QString filePath;
        if (image.path.parent_path() == topFolder) {
            const QString name = fromNativePath(image.path.filename());
            filePath = typed.endsWith(QLatin1Char('/')) ? typed + name : typed + QLatin1Char('/') + name;
        } else {
            filePath = fromNativePath(std::filesystem::absolute(image.path, error).lexically_normal());
        }
        QString name;
        if (liesDirectlyIn(filePath, folder)) {
            name = filePath.mid(folder.size() + 1);
        } else {
            const QFileInfo file(filePath);
            folder = file.path();
            name = file.fileName();
        }
        rows.push_back({folder, std::move(name), FoundPath(image.path)});
        image.path = std::filesystem::path();
    }
}

// The order in which the list, sorted by the requested column and order,
// shows the rows: a stable sort of the found order by the column's text,
// compared as the list compares display texts, so that the list, told it
// is sorted, has nothing to move.
void SearchWalk::orderRows()
{
    std::vector<FoundRow> &rows = m_outcome.rows;
    const int column = m_request.sortColumn;
    if (column != 0 && column != 1)
        return; // the status column is empty in new rows: the found order stays

    // Runs of rows with the same key; a folder's files lie side by side in
    // the found order, so a folder is one run. Sorting the runs stably sorts
    // the rows stably.
    struct Run {
        const QString *key;
        std::size_t begin, end;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString &key = column == 0 ? rows[i].folder : rows[i].name;
        if (column == 0 && !runs.empty() && *runs.back().key == key)
            runs.back().end = i + 1;
        else
            runs.push_back({&key, i, i + 1});
    }
    // Once abandoned every comparison says "not less": each merge of the
    // sort then ends at its first comparison and the sort winds up at once.
    const bool ascending = m_request.sortOrder == Qt::AscendingOrder;
    std::stable_sort(runs.begin(), runs.end(), [this, ascending](const Run &a, const Run &b) {
        if (m_abandoned.load(std::memory_order_relaxed))
            return false;
        return ascending ? a.key->compare(*b.key, Qt::CaseSensitive) < 0
                         : b.key->compare(*a.key, Qt::CaseSensitive) < 0;
    });
    if (m_abandoned)
        return;

    std::vector<FoundRow> ordered;
    ordered.reserve(rows.size());
    for (const Run &run : runs) {
        for (std::size_t i = run.begin; i < run.end; ++i)
            ordered.push_back(std::move(rows[i]));
    }
    rows = std::move(ordered);
}
