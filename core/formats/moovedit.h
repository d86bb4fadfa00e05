// The movie keep policy applied to one parsed moov box: which tracks and
// boxes go, which chunks go with them, and the moov written anew. Shared by
// the movie planner and the HEIF planner (an image sequence's moov), each
// of which owns the rest of the file and says where kept bytes land.
#pragma once

#include "formats/moviescan.h"
#include "model/plan.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vantelle {

class MoovEdit {
public:
    // A byte range of the file that goes, and what it is listed as.
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::string label;
    };

    MoovEdit(const PlanChoices &choices, movie::Moov &moov) : m_choices(choices), m_moov(moov) {}

    // Decides what goes: timed-metadata tracks with their chunks, and the
    // user data, metadata and uuid boxes of moov and its kept tracks.
    void decide();
    // Cutting chunks needs every chunk's size; anyTrack: refuse whenever a
    // track's are unknown, not only when chunks are cut.
    Refusal unsizedChunks(bool anyTrack) const;

    bool trackGoes(int track) const { return track >= 0 && m_trackGoes[std::size_t(track)]; }
    // Inside moov, in file offsets, sorted.
    const std::vector<Range> &moovCuts() const { return m_moovCuts; }
    // The removed tracks' chunks, joined where they touch, sorted.
    const std::vector<Range> &chunkCuts() const { return m_chunkCuts; }

    // moov with sizes, times and kept chunk offsets set anew (moved: where
    // an input offset lands in the output), made in the stretches between
    // the parts that go. Takes moov's bytes.
    void write(Plan &plan, const std::function<std::uint64_t(std::uint64_t)> &moved);

private:
    void decideTracks();
    void decideBoxes();
    void cutChunks();
    void cutMoov(std::size_t begin, std::size_t size, int around, std::string label);
    void cutNode(int index, std::string label);
    void zeroTimes(Plan &plan, std::vector<std::uint8_t> &bytes);

    const PlanChoices &m_choices;
    movie::Moov &m_moov;
    std::vector<bool> m_trackGoes;
    std::vector<std::uint32_t> m_removedIds;
    std::map<std::size_t, std::string> m_sampleLabel; // by track
    std::map<int, std::uint64_t> m_shrink;            // moov's boxes that lose bytes, by node
    std::vector<Range> m_moovCuts;
    std::vector<Range> m_chunkCuts;
};

} // namespace vantelle
