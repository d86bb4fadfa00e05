// MP4, MOV, 3GP and M4V: the movie's boxes are cut, never its samples. The
// moov box is made anew without the user data, metadata and uuid boxes and
// the timed-metadata tracks, with its times zeroed; the chunks of those
// tracks go from mdat. Everything else keeps its bytes, and since bytes go,
// every kept chunk's offset in stco/co64 is moved by what went before it.
#include "formats/labeltext.h"
#include "formats/moovedit.h"
#include "formats/moviescan.h"
#include "formats/planners.h"
#include "model/bytesource.h"

#include <algorithm>
#include <map>

namespace vantelle {

namespace {

using movie::FourCC;
using movie::fourcc;

// Where a box is: at the top of the file, in moov, or in a trak.
enum class Level { Top, Movie, Track };

// A track the cleaner looks at: what its handler and first sample entry say.
struct TrackKind {
    FourCC handler = 0;
    FourCC sampleEntry = 0;
};

// The keep policy of movies: the label a box is listed by when it goes,
// or empty when it stays. At the top, only ftyp, moov and mdat stay (a
// chunk elsewhere is refused before this is asked). In moov and in a trak,
// user data, metadata, uuid boxes and padding go; a trak goes when it is a
// timed-metadata track (movie::isTimedMetadata). Timecode, text and every other
// track stay.
std::string removedLabel(Level level, FourCC type, bool xmpUuid, const TrackKind *track)
{
    if (type == fourcc("uuid"))
        return xmpUuid ? "uuid XMP" : "uuid";
    if (level == Level::Top) {
        if (type == fourcc("ftyp") || type == fourcc("moov") || type == fourcc("mdat"))
            return std::string();
        return heif::typeName(type);
    }
    if (type == fourcc("udta") || type == fourcc("meta") || type == fourcc("free") || type == fourcc("skip"))
        return heif::typeName(type);
    if (level == Level::Movie && type == fourcc("trak") && track != nullptr) {
        const FourCC h = track->handler, e = track->sampleEntry;
        if (movie::isTimedMetadata(h, e))
            return "timed metadata track (" + heif::typeName(e != 0 ? e : h) + ")";
    }
    return std::string();
}

void putBe32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

void putBe64(std::vector<std::uint8_t> &out, std::size_t at, std::uint64_t value)
{
    putBe32(out, at, std::uint32_t(value >> 32));
    putBe32(out, at + 4, std::uint32_t(value));
}

} // namespace

void MoovEdit::decide()
{
    decideTracks();
    decideBoxes();
    cutChunks();
    std::sort(m_moovCuts.begin(), m_moovCuts.end(),
              [](const Range &a, const Range &b) { return a.offset < b.offset; });
}

void MoovEdit::decideTracks()
{
    m_trackGoes.assign(m_moov.tracks.size(), false);
    for (std::size_t t = 0; t < m_moov.tracks.size(); ++t) {
        const movie::Track &track = m_moov.tracks[t];
        const TrackKind kind{track.handler, track.sampleEntry};
        std::string label = removedLabel(Level::Movie, fourcc("trak"), false, &kind);
        if (label.empty())
            continue;
        m_trackGoes[t] = true;
        m_removedIds.push_back(track.id);
        m_sampleLabel[t] = "timed metadata samples (" + label.substr(label.find('(') + 1);
        cutNode(track.node, std::move(label));
    }
}

Refusal MoovEdit::unsizedChunks(bool anyTrack) const
{
    if (m_removedIds.empty() && !anyTrack)
        return Refusal();
    for (const movie::Track &track : m_moov.tracks) {
        if (track.unsizedChunks)
            return Refusal(RefusalKind::ChunkSizesUnknown, std::to_string(track.id));
    }
    return Refusal();
}

// A part of moov that goes: listed, cut, and taken from the size of every
// box around it.
void MoovEdit::cutMoov(std::size_t begin, std::size_t size, int around, std::string label)
{
    m_moovCuts.push_back({m_moov.offset + begin, size, std::move(label)});
    for (int n = around; n >= 0; n = m_moov.nodes[std::size_t(n)].parent)
        m_shrink[n] += size;
}

void MoovEdit::cutNode(int index, std::string label)
{
    const movie::Node &node = m_moov.nodes[std::size_t(index)];
    cutMoov(node.begin, node.end - node.begin, node.parent, std::move(label));
}

// What goes from moov besides the tracks: user data, metadata and uuid
// boxes of the movie and its kept tracks, and the references kept tracks
// make to removed ones.
void MoovEdit::decideBoxes()
{
    const movie::Moov &moov = m_moov;
    for (std::size_t i = 1; i < moov.nodes.size(); ++i) {
        const movie::Node &node = moov.nodes[i];
        Level level;
        if (node.parent == 0)
            level = Level::Movie;
        else if (moov.nodes[std::size_t(node.parent)].type == fourcc("trak") && !trackGoes(node.track))
            level = Level::Track;
        else
            continue;
        if (node.type == fourcc("trak"))
            continue; // decided by decideTracks
        const std::size_t payload = node.begin + node.headerSize;
        const bool xmp = node.type == fourcc("uuid")
            && movie::isXmpUuid(moov.bytes.data() + payload, node.end - payload);
        std::string label = removedLabel(level, node.type, xmp, nullptr);
        if (!label.empty())
            cutNode(int(i), std::move(label));
    }
    if (m_removedIds.empty())
        return;
    const auto removed = [&](std::uint32_t id) {
        return std::find(m_removedIds.begin(), m_removedIds.end(), id) != m_removedIds.end();
    };
    const std::string label = "tref to a removed track";
    for (std::size_t t = 0; t < moov.tracks.size(); ++t) {
        const movie::Track &track = moov.tracks[t];
        if (m_trackGoes[t] || track.tref < 0)
            continue;
        bool anyKept = false;
        for (const movie::TrackReference &reference : track.references)
            anyKept = anyKept || !std::all_of(reference.ids.begin(), reference.ids.end(), removed);
        if (!anyKept) {
            cutNode(track.tref, label);
            continue;
        }
        for (const movie::TrackReference &reference : track.references) {
            if (std::all_of(reference.ids.begin(), reference.ids.end(), removed)) {
                cutNode(reference.node, label);
                continue;
            }
            const movie::Node &entry = moov.nodes[std::size_t(reference.node)];
            for (std::size_t k = 0; k < reference.ids.size(); ++k) {
                if (removed(reference.ids[k]))
                    cutMoov(entry.begin + 8 + 4 * k, 4, reference.node, label);
            }
        }
    }
}

void MoovEdit::cutChunks()
{
    struct Cut {
        std::uint64_t offset, size;
        std::size_t track;
    };
    std::vector<Cut> chunks;
    for (std::size_t t = 0; t < m_moov.tracks.size(); ++t) {
        if (!m_trackGoes[t])
            continue;
        for (const movie::Chunk &chunk : m_moov.tracks[t].chunks) {
            if (chunk.size != 0)
                chunks.push_back({chunk.offset, chunk.size, t});
        }
    }
    std::sort(chunks.begin(), chunks.end(), [](const Cut &a, const Cut &b) { return a.offset < b.offset; });
    for (const Cut &chunk : chunks) {
        if (!m_chunkCuts.empty() && m_chunkCuts.back().offset + m_chunkCuts.back().size == chunk.offset)
            m_chunkCuts.back().size += chunk.size;
        else
            m_chunkCuts.push_back({chunk.offset, chunk.size, m_sampleLabel[chunk.track]});
    }
}

void MoovEdit::write(Plan &plan, const std::function<std::uint64_t(std::uint64_t)> &moved)
{
    const movie::Moov &moov = m_moov;
    // Patched in place: moov's bytes are not read again.
    std::vector<std::uint8_t> bytes = std::move(m_moov.bytes);
    const std::uint64_t end = moov.offset + bytes.size();
    for (const auto &[index, lost] : m_shrink) {
        const movie::Node &node = moov.nodes[std::size_t(index)];
        const std::uint64_t size = node.end - node.begin - lost;
        if (node.headerSize == 16)
            putBe64(bytes, node.begin + 8, size);
        else
            putBe32(bytes, node.begin, std::uint32_t(size));
    }
    zeroTimes(plan, bytes);
    for (std::size_t t = 0; t < moov.tracks.size(); ++t) {
        if (m_trackGoes[t])
            continue;
        const movie::Track &track = moov.tracks[t];
        for (const movie::Chunk &chunk : track.chunks) {
            // Offsets only shrink: a 32-bit one stays 32-bit.
            if (track.offsetSize == 8)
                putBe64(bytes, chunk.field, moved(chunk.offset));
            else
                putBe32(bytes, chunk.field, std::uint32_t(moved(chunk.offset)));
        }
    }
    std::uint64_t p = moov.offset;
    const auto make = [&](std::uint64_t until) {
        if (until > p) {
            const auto from = bytes.begin() + std::ptrdiff_t(p - moov.offset);
            plan.make(std::vector<std::uint8_t>(from, from + std::ptrdiff_t(until - p)), p, until - p);
        }
    };
    for (const Range &part : m_moovCuts) {
        make(part.offset);
        plan.remove(part.label, part.offset, part.size);
        p = part.offset + part.size;
    }
    make(end);
}

// The creation and modification times of mvhd, tkhd and mdhd: zero, or
// kept with the date.
void MoovEdit::zeroTimes(Plan &plan, std::vector<std::uint8_t> &bytes)
{
    std::uint64_t size = 0;
    bool any = false;
    std::size_t first = 0;
    for (const movie::TimeField &time : m_moov.times) {
        if (trackGoes(time.track))
            continue;
        first = size == 0 ? time.at : first;
        size += time.size;
        for (std::uint32_t i = 0; i < time.size; ++i)
            any = any || bytes[time.at + i] != 0;
        if (!m_choices.keepDate)
            std::fill_n(bytes.begin() + std::ptrdiff_t(time.at), time.size, std::uint8_t(0));
    }
    if (!any)
        return;
    if (m_choices.keepDate)
        plan.note(KeptPart::How::Kept, "creation/modification times", m_moov.offset + first, size);
    else
        plan.note(KeptPart::How::Written, "creation/modification times zeroed", m_moov.offset + first, size);
}

namespace {

// A range of the input the output leaves out, for moving offsets.
struct Cut {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

class MoviePlanner {
public:
    MoviePlanner(const ByteSource &source, const PlanChoices &choices, Plan &plan)
        : m_choices(choices), m_plan(plan), m_window(source, 1 << 16)
    {
    }

    std::error_code run()
    {
        m_plan.format = Format::Movie;
        movie::Refusal refusal;
        if (const std::error_code error = movie::readMovie(m_window, m_movie, refusal))
            return error;
        if (refusal)
            return m_plan.refuse(refusal);
        for (const movie::Box &box : m_movie.top.boxes) {
            if (box.type == fourcc("mdat"))
                m_mdats.push_back({box.offset + box.headerSize, box.end() - box.offset - box.headerSize});
        }
        MoovEdit edit(m_choices, m_movie.moov);
        edit.decide();
        if (const Refusal why = edit.unsizedChunks(false))
            return m_plan.refuse(why);
        if (const Refusal why = checkChunks())
            return m_plan.refuse(why);
        for (const MoovEdit::Range &cut : edit.moovCuts())
            m_cuts.push_back({cut.offset, cut.size});
        for (const MoovEdit::Range &cut : edit.chunkCuts())
            m_cuts.push_back({cut.offset, cut.size});
        for (const movie::Box &box : m_movie.top.boxes) {
            if (!topLabel(box).empty())
                m_cuts.push_back({box.offset, box.size});
        }
        if (m_window.error())
            return m_window.error();
        // Each cut splits a piece in two.
        if (2 * (edit.chunkCuts().size() + edit.moovCuts().size()) + m_movie.top.boxes.size() > Plan::MaxPieces)
            return m_plan.refuse(RefusalKind::TooManyChunks);
        std::sort(m_cuts.begin(), m_cuts.end(), [](const Cut &a, const Cut &b) { return a.offset < b.offset; });
        m_prefix.assign(m_cuts.size() + 1, 0);
        for (std::size_t i = 0; i < m_cuts.size(); ++i)
            m_prefix[i + 1] = m_prefix[i] + m_cuts[i].size;

        for (std::size_t i = 0; i < m_movie.top.boxes.size(); ++i) {
            const movie::Box &box = m_movie.top.boxes[i];
            if (i == m_movie.moovBox) {
                edit.write(m_plan, [this](std::uint64_t x) { return moved(x); });
                continue;
            }
            if (box.type == fourcc("mdat")) {
                planMdat(box, edit.chunkCuts());
                continue;
            }
            std::string label = topLabel(box);
            if (label.empty())
                m_plan.keep(box.offset, box.size);
            else
                m_plan.remove(std::move(label), box.offset, box.size);
        }
        return startRecognised();
    }

    std::error_code readError() const { return m_window.error(); }

private:
    std::string topLabel(const movie::Box &box)
    {
        bool xmp = false;
        if (box.type == fourcc("uuid") && box.size >= box.headerSize + 16) {
            std::size_t available = 0;
            const std::uint8_t *p = m_window.view(box.offset + box.headerSize, 16, available);
            xmp = p != nullptr && movie::isXmpUuid(p, available);
        }
        return removedLabel(Level::Top, box.type, xmp, nullptr);
    }

    // A movie without ftyp is told by its first boxes, and cleaning may cut
    // the ones it was told by (wide, free, a udta at the head of moov): the
    // cleaned movie must still be told a movie, or cleaning it again fails.
    // (An image sequence without a still comes here too, told by its ftyp,
    // which always stays.)
    std::error_code startRecognised()
    {
        constexpr std::size_t Probe = 64; // FormatProbeSize
        std::vector<std::uint8_t> head;
        for (const Piece &piece : m_plan.pieces) {
            if (head.size() >= Probe)
                break;
            const std::size_t want = std::size_t(std::min<std::uint64_t>(piece.size, Probe - head.size()));
            if (piece.made()) {
                head.insert(head.end(), piece.bytes.begin(), piece.bytes.begin() + std::ptrdiff_t(std::min(want, piece.bytes.size())));
                continue;
            }
            std::vector<std::uint8_t> bytes;
            if (const std::error_code error = m_window.copy(piece.offset, want, bytes))
                return error;
            head.insert(head.end(), bytes.begin(), bytes.end());
        }
        if (movie::isMovieStream(head.data(), head.size()) || heif::isHeifStream(head.data(), head.size()))
            return {};
        const std::string first = head.size() >= 16 && head[4] == 'm' && head[5] == 'o' && head[6] == 'o' && head[7] == 'v'
            ? heif::typeName(FourCC(head[12]) << 24 | FourCC(head[13]) << 16 | FourCC(head[14]) << 8 | head[15])
            : head.size() >= 8 ? heif::typeName(FourCC(head[4]) << 24 | FourCC(head[5]) << 16 | FourCC(head[6]) << 8 | head[7])
                               : std::string("short");
        return m_plan.refuse(Refusal(RefusalKind::CleanedMovieUnknown, first));
    }

    // Every chunk lies in an mdat, and no two share bytes: anything else is
    // a movie the cleaner would have to guess about.
    Refusal checkChunks()
    {
        struct Span {
            std::uint64_t offset, size;
            std::size_t track;
        };
        std::vector<Span> spans;
        const movie::Moov &moov = m_movie.moov;
        for (std::size_t t = 0; t < moov.tracks.size(); ++t) {
            for (const movie::Chunk &chunk : moov.tracks[t].chunks) {
                if (!inMdat(chunk.offset, chunk.size))
                    return Refusal(RefusalKind::ChunkOutsideMdat, std::to_string(moov.tracks[t].id));
                spans.push_back({chunk.offset, chunk.size, t});
            }
        }
        std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
            return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
        });
        std::uint64_t reach = 0;
        std::size_t reachTrack = 0;
        for (const Span &span : spans) {
            if (span.offset < reach) {
                const std::uint32_t a = moov.tracks[reachTrack].id, b = moov.tracks[span.track].id;
                return Refusal(RefusalKind::ChunksOverlap,
                               a == b ? std::to_string(a) : std::to_string(a) + " and " + std::to_string(b));
            }
            if (span.offset + span.size > reach) {
                reach = span.offset + span.size;
                reachTrack = span.track;
            }
        }
        return Refusal();
    }

    // Whether [offset, offset + size) lies in the data of an mdat.
    bool inMdat(std::uint64_t offset, std::uint64_t size) const
    {
        // The last mdat whose data starts at or before offset (in file order).
        auto it = std::upper_bound(m_mdats.begin(), m_mdats.end(), offset,
                                   [](std::uint64_t value, const Cut &mdat) { return value < mdat.offset; });
        if (it == m_mdats.begin())
            return false;
        --it;
        const std::uint64_t end = it->offset + it->size;
        return offset <= end && size <= end - offset;
    }

    // The input offset x of a kept byte, in the output.
    std::uint64_t moved(std::uint64_t x) const
    {
        const auto it = std::lower_bound(m_cuts.begin(), m_cuts.end(), x,
                                         [](const Cut &cut, std::uint64_t value) { return cut.offset < value; });
        return x - m_prefix[std::size_t(it - m_cuts.begin())];
    }

    // An mdat: kept but for the removed tracks' chunks, its size set anew.
    void planMdat(const movie::Box &box, const std::vector<MoovEdit::Range> &chunkCuts)
    {
        std::uint64_t lost = 0;
        const auto first = std::lower_bound(chunkCuts.begin(), chunkCuts.end(), box.offset,
                                            [](const MoovEdit::Range &cut, std::uint64_t value) { return cut.offset < value; });
        auto last = first;
        while (last != chunkCuts.end() && last->offset < box.end()) {
            lost += last->size;
            ++last;
        }
        if (lost == 0) {
            m_plan.keep(box.offset, box.size);
            return;
        }
        if (box.toEnd) {
            m_plan.keep(box.offset, box.headerSize);
        } else {
            std::vector<std::uint8_t> header(box.headerSize);
            const std::uint64_t size = box.size - lost;
            if (box.headerSize == 16) {
                putBe32(header, 0, 1);
                putBe64(header, 8, size);
            } else {
                putBe32(header, 0, std::uint32_t(size));
            }
            putBe32(header, 4, box.type);
            m_plan.make(std::move(header), box.offset, box.headerSize);
        }
        std::uint64_t p = box.offset + box.headerSize;
        for (auto it = first; it != last; ++it) {
            if (it->offset > p)
                m_plan.keep(p, it->offset - p);
            m_plan.remove(it->label, it->offset, it->size);
            p = it->offset + it->size;
        }
        if (box.end() > p)
            m_plan.keep(p, box.end() - p);
    }

    const PlanChoices &m_choices;
    Plan &m_plan;
    ByteWindow m_window;
    movie::Movie m_movie;
    std::vector<Cut> m_mdats; // the data of each mdat, in file order
    std::vector<Cut> m_cuts;  // every removed range of the input
    std::vector<std::uint64_t> m_prefix;
};

} // namespace

std::error_code planMovie(const ByteSource &source, const PlanChoices &choices, Plan &plan)
{
    MoviePlanner planner(source, choices, plan);
    const std::error_code error = planner.run();
    return error ? error : planner.readError();
}

} // namespace vantelle
