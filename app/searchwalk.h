#ifndef VANTELLE_SEARCHWALK_H
#define VANTELLE_SEARCHWALK_H

#include "foundpath.h"
#include "imagewalk.h"

#include <QString>
#include <Qt>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One row of the file list as the search hands it over.
struct FoundRow {
    QString folder; // shared by the rows of one folder
    QString name;
    FoundPath path;
};

// What a search looks for and how the list will show it.
struct SearchRequest {
    QString typed;              // the searched folder as typed; its own files show it so
    std::filesystem::path top;  // the same folder as the walk takes it
    int depthLimit = 0;         // ImageWalk::setDepthLimit
    std::filesystem::path excluded; // an output folder inside, passed over; empty: none
    int sortColumn = 0;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
};

struct SearchOutcome {
    std::vector<FoundRow> rows; // in the order the list shows them
    std::vector<vantelle::PassedOver> passedOver; // originals inside the output folder
    std::shared_ptr<const vantelle::FileIdSet> originalsPassedOver;
    bool walkStopped = false; // the walk was stopped before its end
};

// The walk of one search and the ordering of its rows, on a thread of its
// own, so that the window stays responsive however large the tree is. The
// window polls it; the outcome is handed over once done() holds.
class SearchWalk
{
public:
    // countByCount: at each entry the walk waits for releaseCount(), so that
    // every count can be shown before the walk goes on.
    explicit SearchWalk(SearchRequest request, bool countByCount = false);
    ~SearchWalk(); // abandons the work and waits for the thread

    SearchWalk(const SearchWalk &) = delete;
    SearchWalk &operator=(const SearchWalk &) = delete;

    // The walk ends where it is; what it found is still ordered and handed over.
    void stopWalk();
    // Nothing more is wanted: the walk and the ordering end at once.
    void abandon();
    // Counted walk: the count last seen has been shown; the walk goes on.
    void releaseCount();

    // Entries seen by the walk so far.
    std::uint64_t seen() const { return m_seen; }
    // The walk is over and its rows are being made and ordered.
    bool ordering() const { return m_ordering; }
    // Image files found, once ordering() holds.
    std::uint64_t found() const { return m_found; }
    bool done() const { return m_done; }
    // Once done(): the outcome, moved out.
    SearchOutcome takeOutcome();

private:
    void run();
    void makeRows(std::vector<vantelle::FoundImage> &found);
    void orderRows();

    bool waitForRelease();

    SearchRequest m_request;
    const bool m_countByCount;
    SearchOutcome m_outcome;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false; // guarded by m_mutex
    std::atomic<bool> m_stopWalk{false};
    std::atomic<bool> m_abandoned{false};
    std::atomic<std::uint64_t> m_seen{0};
    std::atomic<bool> m_ordering{false};
    std::atomic<std::uint64_t> m_found{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread; // last: started once everything above exists
};

#endif
